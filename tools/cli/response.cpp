// response.cpp - designed and measured magnitude responses.
#include "response.h"

#include <cmath>
#include <algorithm>
#include <complex>
#include <cstdio>
#include <stdexcept>

#include "host.h"

namespace peq_tool {

namespace {

constexpr double kPi = 3.14159265358979323846;

peq_settings::Settings measurable(const peq_settings::Settings &s,
                                  const std::vector<DesignedGroup> &groups) {
    peq_settings::Settings m = s;
    m.attenuation = 0;
    m.enabled.clear();
    m.route.clear();
    if (s.scene == 0) {
        for (const DesignedGroup &g : groups) m.route.push_back(g.group);
    }
    return m;
}

// The hosts' priming rule: every band designed on frames of 0 samples.
void run_design(Equaliser &eq) {
    const PEQ_HOST_PRIME_RESULT r = eq.prime();
    if (r.ret != PEQ_OK) throw std::runtime_error("the equaliser refused a frame");
    if (r.pending) throw std::runtime_error("the equaliser did not finish designing the bands");
}

}  // namespace

double magnitude_db(const Section &s, double freq_hz, double samplerate) {
    const double w = 2.0 * kPi * freq_hz / samplerate;
    const std::complex<double> z1 = std::polar(1.0, -w), z2 = std::polar(1.0, -2.0 * w);
    const std::complex<double> num = s.b0 + s.b1 * z1 + s.b2 * z2;
    const std::complex<double> den = 1.0 - s.a1 * z1 - s.a2 * z2;
    return 20.0 * std::log10(std::abs(num) / std::abs(den));
}

std::vector<DesignedGroup> designed_groups(const peq_settings::Settings &s, int samplerate) {
    Equaliser eq;
    const int channels = 1;
    peq_settings::Status st = peq_settings::fill_list(measurable(s, {}), channels, eq.list());
    if (!st.ok()) throw std::runtime_error(st.error);
    eq.set_stream(samplerate, 32, false);
    run_design(eq);
    std::vector<DesignedGroup> out;
    // fill_list packs the used groups to the front, in order.
    int packed = 0;
    for (int g = 0; g < peq_settings::kGroups; ++g) {
        const bool used = s.scene ? g == 0 : !s.groups[g].empty();
        if (!used) continue;
        DesignedGroup dg;
        dg.group = g;
        const int n = s.scene ? peq_inspect_group_bands(eq.config(), 0)
                              : static_cast<int>(s.groups[g].size());
        for (int b = 0; b < n; ++b) {
            DesignedBand band{};
            if (!peq_inspect_band_in_force(eq.config(), packed, b, &band.para, &band.record)) {
                throw std::runtime_error("the equaliser's instance cannot be read");
            }
            dg.bands.push_back(band);
        }
        out.push_back(dg);
        ++packed;
    }
    return out;
}

std::vector<double> log_grid(double lo, double hi, int points) {
    std::vector<double> f;
    for (int i = 0; i < points; ++i) {
        f.push_back(lo * std::pow(hi / lo, points > 1 ? static_cast<double>(i) / (points - 1) : 0.0));
    }
    return f;
}

std::string describe(const FILTER_PARA &p) {
    const char *type = p.FilterType == 0 ? "peak" : p.FilterType == 1 ? "lowshelf"
                     : p.FilterType == 2 ? "highshelf" : "type?";
    char buf[96];
    if (p.FilterType == 0) {
        std::snprintf(buf, sizeof buf, "%s %g Hz %+.1f dB Q %.1f", type, p.Fc / 10.0, p.Gain / 10.0,
                      p.Q_value / 10.0);
    } else {
        std::snprintf(buf, sizeof buf, "%s %g Hz %+.1f dB", type, p.Fc / 10.0, p.Gain / 10.0);
    }
    return buf;
}

}  // namespace peq_tool
