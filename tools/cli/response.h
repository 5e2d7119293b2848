// response.h - magnitude responses of the sections the library designs.
#ifndef PEQ_TOOLS_RESPONSE_H
#define PEQ_TOOLS_RESPONSE_H

#include <string>
#include <vector>

#include "peq_readout.h"
#include "settings.h"

namespace peq_tool {

// A section's real coefficients as the kernels apply them:
// H(z) = (b0 + b1 z^-1 + b2 z^-2) / (1 - a1 z^-1 - a2 z^-2).
using Section = PEQ_SECTION_REAL;
inline Section section_of(const PEQ_COEF_RECORD &c) { return peq_inspect_section_real(&c); }

double magnitude_db(const Section &s, double freq_hz, double samplerate);

struct DesignedBand {
    FILTER_PARA para;          // as the instance holds it
    PEQ_COEF_RECORD record;    // as the instance designed it
};
struct DesignedGroup {
    int group;  // the user's group number (0 for a scene)
    std::vector<DesignedBand> bands;
};

// Runs an instance through the entry points until its design run has ended
// and reads the records in force through the inspection interface. Only
// groups with bands are returned.
std::vector<DesignedGroup> designed_groups(const peq_settings::Settings &s, int samplerate);

// Log-spaced frequencies from lo to hi inclusive.
std::vector<double> log_grid(double lo, double hi, int points);

// The measured response: measure.h.

// "peak 1000 Hz +3.0 dB Q 1.4" from a band's parameters.
std::string describe(const FILTER_PARA &p);

}  // namespace peq_tool

#endif  // PEQ_TOOLS_RESPONSE_H
