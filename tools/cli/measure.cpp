// measure.cpp - steady-sine measurement through the entry points.
//
// An impulse spreads its energy over every frequency, so at low frequencies
// the kernels' truncation noise, which the recursion amplifies there by up to
// 1/|A(1)| (about (fs / f)^2), swamps it: at 192 kHz the measured curve of a
// 20 Hz band was off by tens of dB. A steady sine measured over many periods
// puts all its energy in one frequency and gains that factor back.
#include "measure.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>
#include <stdexcept>

#include "host.h"

namespace peq_tool {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kChannels = 8;
constexpr int kDesignFrames = 100;  // more than 80 bands at a budget of 1 need
constexpr double kPeriods = 16;     // Hann window over 16 periods: leakage far below 0.001 dB
constexpr double kDecay = 1e-7;     // settle until every section's transient is 140 dB down

// Samples until the slowest section's poles (radius sqrt(-a2)) have decayed
// by kDecay; at most 4 s.
long settle_samples(const std::vector<DesignedGroup> &groups, int samplerate) {
    double n = 0.01 * samplerate;
    for (const DesignedGroup &g : groups) {
        for (const DesignedBand &b : g.bands) {
            const Section sec = section_of(b.record);
            const double r2 = -sec.a2;
            if (r2 <= 0 || r2 >= 1) continue;
            n = std::max(n, std::log(kDecay) / (0.5 * std::log(r2)));
        }
    }
    return static_cast<long>(std::min(n, 4.0 * samplerate));
}

struct Run {
    Equaliser eq;
    explicit Run(const peq_settings::Settings &m, int samplerate) {
        const peq_settings::Status st = peq_settings::fill_list(m, kChannels, eq.list());
        if (!st.ok()) throw std::runtime_error(st.error);
        eq.set_stream(samplerate, 32, true);
        for (int i = 0; i < kDesignFrames; ++i) {
            if (eq.frame(nullptr, 0) != PEQ_OK) throw std::runtime_error("the equaliser refused a frame");
        }
    }
};

// Hann-windowed amplitude of y[start, start + m) at angular frequency w.
double amplitude(const int32_t *y, long start, long m, double w) {
    double re = 0, im = 0, sum = 0;
    const double md = static_cast<double>(m);
    for (long n = 0; n < m; ++n) {
        const double nd = static_cast<double>(n), at = static_cast<double>(start + n);
        const double win = 0.5 - 0.5 * std::cos(2.0 * kPi * (nd + 0.5) / md);
        const double v = y[start + n] * win;
        re += v * std::cos(w * at);
        im += v * std::sin(w * at);
        sum += win;
    }
    return 2.0 * std::hypot(re, im) / sum;
}

}  // namespace

std::vector<std::vector<double>> measured_sines_db(const peq_settings::Settings &s, int samplerate,
                                                   const std::vector<DesignedGroup> &groups,
                                                   const std::vector<double> &freqs) {
    if (groups.empty()) return {};
    const long settle = settle_samples(groups, samplerate);
    // The largest sine no section overloads: 2^30 over the peak gain of any
    // partial cascade (a section's output never exceeds it for a sine).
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
    // The attenuation stage runs first: a boost raises every section's input.
    const double boost_db = std::max(0.0, s.attenuation / 10.0);
    const double amp = std::ldexp(1.0, 30) / std::pow(10.0, (peak_db + boost_db + 1.0) / 20.0);

    std::vector<std::vector<double>> out(groups.size(), std::vector<double>(freqs.size(), 0.0));
    std::vector<size_t> order(freqs.size());
    std::iota(order.begin(), order.end(), size_t{0});
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return freqs[a] < freqs[b]; });
    for (size_t gi = 0; gi < groups.size(); ++gi) {
        // Every channel through this group; the rest as the user set it.
        peq_settings::Settings m = s;
        m.enabled.clear();
        m.route.assign(kChannels, s.scene ? 0 : groups[gi].group);
        m.route_covers_all = false;
        Run up(m, samplerate), down(m, samplerate);
        for (size_t first = 0; first < order.size(); first += kChannels) {
            const size_t count = std::min<size_t>(kChannels, order.size() - first);
            // At least 16 periods of the lowest frequency of the eight, and
            // 16 window widths between each frequency and its image
            // fs - f (which meet at half the rate, where the ratio of two
            // real sequences is exact again).
            double span = std::max(kPeriods * samplerate / freqs[order[first]], 0.02 * samplerate);
            for (size_t c = 0; c < count; ++c) {
                const double gap = samplerate - 2.0 * freqs[order[first + c]];
                if (gap > 1e-6 * samplerate) span = std::max(span, kPeriods * samplerate / gap);
            }
            long meas = static_cast<long>(std::ceil(std::min(span, 4.0 * samplerate)));
            long n = settle + meas;
            n += n & 1;  // the kernels take an even count
            std::vector<int32_t> a(static_cast<size_t>(n) * kChannels, 0), b(a.size(), 0);
            for (size_t c = 0; c < count; ++c) {
                const double w = 2.0 * kPi * freqs[order[first + c]] / samplerate;
                int32_t *pa = &a[c * static_cast<size_t>(n)], *pb = &b[c * static_cast<size_t>(n)];
                for (long i = 0; i < n; ++i) {
                    // A phase of pi/4: a sine at half the rate is not all zeros.
                    const double x = amp * std::sin(w * static_cast<double>(i) + kPi / 4.0);
                    pa[i] = static_cast<int32_t>(std::lround(x));
                    pb[i] = -pa[i];
                }
            }
            std::vector<int32_t> x(a.begin(), a.begin() + n * static_cast<long>(kChannels));
            if (up.eq.frame(a.data(), static_cast<int32_t>(n)) != PEQ_OK ||
                down.eq.frame(b.data(), static_cast<int32_t>(n)) != PEQ_OK) {
                throw std::runtime_error("the equaliser refused a measuring frame");
            }
            for (size_t c = 0; c < count; ++c) {
                const double w = 2.0 * kPi * freqs[order[first + c]] / samplerate;
                const size_t base = c * static_cast<size_t>(n);
                // Half the difference of the two signs cancels the offset that
                // the kernels' floor shifts leave behind low bands.
                std::vector<int32_t> y(static_cast<size_t>(n));
                for (long i = 0; i < n; ++i) {
                    y[static_cast<size_t>(i)] = static_cast<int32_t>(
                        (static_cast<int64_t>(a[base + static_cast<size_t>(i)]) - b[base + static_cast<size_t>(i)]) / 2);
                }
                const long start = n - meas;
                const double in = amplitude(&x[base], start, meas, w);
                const double got = amplitude(y.data(), start, meas, w);
                out[gi][order[first + c]] = 20.0 * std::log10(std::max(got / in, 1e-12));
            }
        }
    }
    return out;
}

std::string band_name(int group, size_t band, bool many_groups) {
    return (many_groups ? "g" + std::to_string(group) + ".b" : std::string("b")) + std::to_string(band + 1);
}

std::string group_prefix(int group, bool many_groups) {
    return many_groups ? "g" + std::to_string(group) + " " : std::string();
}

std::string describe_level(int32_t tenths_db) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%+.1f dB", tenths_db / 10.0);
    return buf;
}

double accuracy_limit_hz(const FILTER_PARA &p, int samplerate) {
    if (p.Gain == 0) return 0;
    double ratio = 3.6e-4;
    if (p.FilterType == 0) {
        ratio = p.Q_value <= 40 ? 1.7e-4 : 2.5e-4;
    } else if (p.FilterType == 2 && p.Gain < 0) {
        ratio = 3.6e-4 * std::pow(10.0, -p.Gain / 400.0);
    }
    return ratio * samplerate;
}

std::string below_accuracy_limits(const std::vector<DesignedGroup> &groups, int samplerate) {
    std::string list;
    const bool many = groups.size() > 1;
    for (const DesignedGroup &g : groups) {
        for (size_t b = 0; b < g.bands.size(); ++b) {
            const FILTER_PARA &p = g.bands[b].para;
            const double limit = accuracy_limit_hz(p, samplerate);
            if (p.Fc / 10.0 >= limit) continue;
            char buf[160];
            std::snprintf(buf, sizeof buf, "%s%s (%s, below its %.1f Hz limit)", list.empty() ? "" : ", ",
                          band_name(g.group, b, many).c_str(), describe(p).c_str(), limit);
            list += buf;
        }
    }
    return list;
}

}  // namespace peq_tool
