// measure.h - the response of the signal path measured through the entry
// points with steady sines, and where the fixed-point records are known to
// hold their designed response.
#ifndef PEQ_TOOLS_MEASURE_H
#define PEQ_TOOLS_MEASURE_H

#include <string>
#include <vector>

#include "response.h"
#include "settings.h"

namespace peq_tool {

// Names of a band and a group in tables, legends and messages: "b3" (one
// group) or "g1.b3", "total" or "g1 total".
std::string band_name(int group, size_t band, bool many_groups);
std::string group_prefix(int group, bool many_groups);  // "" or "g1 "
std::string describe_level(int32_t tenths_db);          // "-6.5 dB"

// Each group's cascade at each frequency, in dB: a sine of either sign per
// frequency, eight frequencies at a time on eight channels routed to the
// group, 32-bit block frames, with the attenuation. Every sine runs until the
// slowest section has decayed by 140 dB, then is measured over at least 16
// periods with a Hann window against the input sine itself. Result [group
// index in `groups`][frequency index].
std::vector<std::vector<double>> measured_sines_db(const peq_settings::Settings &s, int samplerate,
                                                   const std::vector<DesignedGroup> &groups,
                                                   const std::vector<double> &freqs);

// The lowest frequency of a band at which its record holds its designed
// response within 0.1 dB (docs/accuracy.md): f/fs of 1.7e-4 for peaks of Q up
// to 4, 2.5e-4 above, 3.6e-4 for shelves, times 10^(|G|/40) for a high-shelf
// cut. 0 when the band is a pass-through (gain 0).
double accuracy_limit_hz(const FILTER_PARA &p, int samplerate);

// "b9 (peak 19.5 Hz +1.9 dB Q 0.9, below its 32.6 Hz limit), ..." for the bands of `groups` under
// their limit, or "" when none is.
std::string below_accuracy_limits(const std::vector<DesignedGroup> &groups, int samplerate);

}  // namespace peq_tool

#endif  // PEQ_TOOLS_MEASURE_H
