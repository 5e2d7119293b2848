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

namespace {

// Impulse responses of every group's cascade through the entry points: one
// channel per group, `n` samples of 32-bit block frames after the design run.
std::vector<int32_t> impulse_responses(const peq_settings::Settings &s, int samplerate,
                                       const std::vector<DesignedGroup> &groups, int channels,
                                       int n, int32_t amplitude) {
    Equaliser eq;
    const peq_settings::Status st = peq_settings::fill_list(measurable(s, groups), channels, eq.list());
    if (!st.ok()) throw std::runtime_error(st.error);
    eq.set_stream(samplerate, 32, true);
    run_design(eq);
    std::vector<int32_t> buf(static_cast<size_t>(n) * static_cast<size_t>(channels), 0);
    for (int c = 0; c < channels; ++c) buf[static_cast<size_t>(c) * static_cast<size_t>(n)] = amplitude;
    if (eq.frame(buf.data(), n) != PEQ_OK) throw std::runtime_error("the equaliser refused the impulse");
    return buf;
}

}  // namespace

std::vector<std::vector<double>> measured_db(const peq_settings::Settings &s, int samplerate,
                                             const std::vector<DesignedGroup> &groups,
                                             const std::vector<double> &freqs) {
    const int channels = s.scene ? 1 : static_cast<int>(groups.size());
    if (channels == 0) return {};
    // One second: the slowest bands (low Q near 10 Hz) have decayed far below
    // the 32-bit floor by then.
    const int n = samplerate;
    // The largest impulse that no section can overload: a section's impulse
    // response never exceeds the peak of its cascade's magnitude, so divide
    // 2^30 (half of full scale) by the largest gain of any partial cascade.
    double peak_db = 0;
    const std::vector<double> probe = log_grid(1.0, samplerate / 2.0, 2000);
    for (const DesignedGroup &g : groups) {
        std::vector<double> partial(probe.size(), 0.0);
        for (const DesignedBand &b : g.bands) {
            const Section sec = section_of(b.record);
            for (size_t k = 0; k < probe.size(); ++k) {
                partial[k] += magnitude_db(sec, probe[k], samplerate);
                peak_db = std::max(peak_db, partial[k]);
            }
        }
    }
    const double a = std::ldexp(1.0, 30) / std::pow(10.0, (peak_db + 1.0) / 20.0);
    const int32_t amplitude = static_cast<int32_t>(std::clamp(a, std::ldexp(1.0, 16), std::ldexp(1.0, 30)));
    // The kernels' shifts are floors, which bias every output sample towards
    // minus infinity; through a low band's high DC gain that bias becomes an
    // offset whose spectrum would swamp the low end. It has the same sign for
    // an impulse of either sign, so half the difference of the two responses
    // is the linear response alone.
    const std::vector<int32_t> up = impulse_responses(s, samplerate, groups, channels, n, amplitude);
    const std::vector<int32_t> down = impulse_responses(s, samplerate, groups, channels, n, -amplitude);
    std::vector<std::vector<double>> out(static_cast<size_t>(channels), std::vector<double>(freqs.size()));
    std::vector<double> h(static_cast<size_t>(n));
    for (int c = 0; c < channels; ++c) {
        const size_t base = static_cast<size_t>(c) * static_cast<size_t>(n);
        for (size_t i = 0; i < h.size(); ++i) {
            h[i] = (static_cast<double>(up[base + i]) - static_cast<double>(down[base + i])) / 2.0;
        }
        for (size_t k = 0; k < freqs.size(); ++k) {
            // Goertzel: the impulse response's spectrum at one frequency.
            const double w = 2.0 * kPi * freqs[k] / samplerate;
            const double coeff = 2.0 * std::cos(w);
            double s1 = 0, s2 = 0;
            for (double x : h) {
                const double s0 = x + coeff * s1 - s2;
                s2 = s1;
                s1 = s0;
            }
            const double re = s1 - s2 * std::cos(w), im = s2 * std::sin(w);
            const double mag = std::sqrt(re * re + im * im) / amplitude;
            out[static_cast<size_t>(c)][k] = 20.0 * std::log10(std::max(mag, 1e-12));
        }
    }
    return out;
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
