// peq_accuracy - what the signal path adds to the audio, in the exact and the
// precise mode: DC offset, noise floor and THD+N of single bands (20 Hz to
// 20 kHz x gains x Q, every type) and of every scene, at 44.1, 48, 96 and
// 192 kHz, 16- and 32-bit. A report, not a test: it prints tables and checks
// nothing; docs/accuracy.md holds its figures.
//
// Each case runs a mono stream through peq_ppp_frame (frames of 1024, all
// bands designed in the first frame) and the same input through a double-
// precision cascade of the instance's own coefficient records, which passes
// the frames the instance passes unfiltered (while it designs) unfiltered
// too. Measured over the second half of the stream:
//
//   DC offset    mean of (output - reference), dBFS
//   noise floor  RMS of (output - reference), dBFS; input white noise
//                (uniform, -30 dBFS RMS, 24 significant bits on 32-bit)
//   THD+N        input a 997 Hz sine at -20 dBFS (faded in over 1/8 s):
//                RMS of what remains of the output after a least-squares
//                fit of the fundamental and a constant, relative to the
//                fundamental, dB
//
// The floor of the output word itself is the reference rounded to it: one
// rounding, 1/sqrt(12) LSB RMS (-197.4 dBFS at 32 bits, -101.1 at 16).
//
//   peq_accuracy            the summary table, then one table a width and
//                           mode with every scene at every rate (markdown)
//   peq_accuracy --csv F    also every case, one line each, into F
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "biquad.h"
#include "para_eq.h"
#include "peq_precise.h"
#include "scene_names.h"

namespace {

constexpr int32_t kFrame = 1024;
const int32_t kRates[] = {44100, 48000, 96000, 192000};

struct Section {
    explicit Section(const FILTER_COEF_FIXED &c) {
        const double one = std::ldexp(1.0, 31 - peq::scale_shift(c.scalefactor));
        b0 = c.b0 / one, b1 = c.b1 / one, b2 = c.b2 / one, a1 = c.a1 / one, a2 = c.a2 / one;
    }
    double step(double x) {
        const double y = b0 * x + b1 * x1 + b2 * x2 + a1 * y1 + a2 * y2;
        x2 = x1, x1 = x, y2 = y1, y1 = y;
        return y;
    }
    double b0, b1, b2, a1, a2, x1 = 0, x2 = 0, y1 = 0, y2 = 0;
};

// What one case runs: a scene (premode) or one band.
struct Setup {
    int32_t premode = 0;
    FILTER_PARA band{};
};

struct Run {
    std::vector<double> out, ref;  // in units of the output word's LSB
};

// The stream `x` (in the sample's own units) through an instance and the reference.
Run run_case(const Setup &s, int32_t rate, int bits, bool precise, const std::vector<int32_t> &x) {
    std::vector<uint64_t> block(32768 / 8);
    PEQ_PPP_Config cfg{};
    peq_precise_query_mem(&cfg);
    cfg.peq_mem_info.mem_info_sub[0].app_base_ptr = block.data();
    peq_ppp_init(&cfg);
    if (precise) peq_set_precision(&cfg, PEQ_PRECISION_PRECISE);
    auto *g = static_cast<Global_structure *>(cfg.peq_decode_info_struct_ptr);

    PEQ_PL list{};
    PEQ_INFO info{};
    std::vector<int16_t> in16(kFrame), out16(kFrame);
    std::vector<int32_t> in32(kFrame), out32(kFrame);
    list.ppp_inputpara.iptr = bits == 16 ? static_cast<void *>(in16.data()) : in32.data();
    list.ppp_inputpara.optr = bits == 16 ? static_cast<void *>(out16.data()) : out32.data();
    list.ppp_inputpara.inputsamples = kFrame;
    list.ppp_inputpara.bitwidth = bits;
    list.ppp_inputpara.samplerate = rate;
    list.channelnumber = 1;
    list.peqenablemask = 1;
    list.premode = s.premode;
    list.calbandsperfrm = 10;
    list.bandspergroup[0] = 1;
    list.group_band[0][0] = s.band;

    Run r;
    std::vector<Section> ref;
    const double scale = bits == 16 ? 65536.0 : 1.0;  // reference in 32-bit-word units
    const double top = bits == 16 ? 32767.0 : 2147483647.0, bottom = bits == 16 ? -32768.0 : -2147483648.0;
    for (size_t at = 0; at + kFrame <= x.size(); at += kFrame) {
        for (int32_t i = 0; i < kFrame; ++i) {
            in16[static_cast<size_t>(i)] = static_cast<int16_t>(x[at + static_cast<size_t>(i)]);
            in32[static_cast<size_t>(i)] = x[at + static_cast<size_t>(i)];
        }
        peq_ppp_frame(&cfg, &list, &info);
        const bool filtered = !g->calculate_flag;
        if (filtered && ref.empty()) {
            for (int32_t j = 0; j < g->grpinfo[0]; ++j) ref.emplace_back(g->filter_coef[0][j]);
        }
        for (int32_t i = 0; i < kFrame; ++i) {
            const size_t n = static_cast<size_t>(i);
            double v = x[at + n] * scale;
            if (filtered) {
                for (Section &sec : ref) v = sec.step(v);
            }
            r.ref.push_back(std::fmin(std::fmax(v / scale, bottom), top));
            r.out.push_back(bits == 16 ? out16[n] : out32[n]);
        }
    }
    return r;
}

std::vector<int32_t> noise(size_t n, int bits, uint32_t seed) {
    std::mt19937 rng(seed);
    // Uniform over +-a has RMS a / sqrt(3): -30 dBFS RMS.
    const double a = std::sqrt(3.0) * std::pow(10.0, -30.0 / 20.0);
    std::uniform_real_distribution<double> u(-a, a);
    std::vector<int32_t> v(n);
    for (auto &s : v) {
        const double f = u(rng);
        s = bits == 16 ? static_cast<int32_t>(std::lround(f * 32768.0))
                       : static_cast<int32_t>(std::lround(f * 8388608.0)) * 256;
    }
    return v;
}

// A 997 Hz sine at -20 dBFS, faded in over its first eighth (a raised
// cosine), so that the bands' own ringing has died down when it is measured.
std::vector<int32_t> sine(size_t n, int bits, int32_t rate) {
    std::vector<int32_t> v(n);
    const double a = std::pow(10.0, -20.0 / 20.0);
    const size_t fade = n / 8;
    for (size_t i = 0; i < n; ++i) {
        const double ramp = i < fade ? 0.5 - 0.5 * std::cos(M_PI * static_cast<double>(i) / static_cast<double>(fade)) : 1.0;
        const double f = ramp * a * std::sin(2.0 * M_PI * 997.0 * static_cast<double>(i) / rate);
        v[i] = bits == 16 ? static_cast<int32_t>(std::lround(f * 32768.0))
                          : static_cast<int32_t>(std::lround(f * 8388608.0)) * 256;
    }
    return v;
}

struct Figures {
    double dc_lsb = 0, noise_lsb = 0, thdn_db = 0;
};

// Least-squares fit of c0 + c1 sin + c2 cos at 997 Hz; returns the residual
// RMS relative to the fundamental's RMS, in dB.
double thd_n(const std::vector<double> &y, size_t from, int32_t rate) {
    double m[3][3] = {}, v[3] = {};
    for (size_t i = from; i < y.size(); ++i) {
        const double w = 2.0 * M_PI * 997.0 * static_cast<double>(i) / rate;
        const double b[3] = {1.0, std::sin(w), std::cos(w)};
        for (int p = 0; p < 3; ++p) {
            v[p] += b[p] * y[i];
            for (int q = 0; q < 3; ++q) m[p][q] += b[p] * b[q];
        }
    }
    // Gaussian elimination of the 3x3 normal equations.
    for (int p = 0; p < 3; ++p) {
        for (int q = p + 1; q < 3; ++q) {
            const double f = m[q][p] / m[p][p];
            for (int k = p; k < 3; ++k) m[q][k] -= f * m[p][k];
            v[q] -= f * v[p];
        }
    }
    double c[3];
    for (int p = 2; p >= 0; --p) {
        double s = v[p];
        for (int k = p + 1; k < 3; ++k) s -= m[p][k] * c[k];
        c[p] = s / m[p][p];
    }
    double e2 = 0;
    for (size_t i = from; i < y.size(); ++i) {
        const double w = 2.0 * M_PI * 997.0 * static_cast<double>(i) / rate;
        const double e = y[i] - (c[0] + c[1] * std::sin(w) + c[2] * std::cos(w));
        e2 += e * e;
    }
    const double fund = std::sqrt((c[1] * c[1] + c[2] * c[2]) / 2.0);
    return 20.0 * std::log10(std::sqrt(e2 / static_cast<double>(y.size() - from)) / fund);
}

Figures measure(const Setup &s, int32_t rate, int bits, bool precise) {
    Figures f;
    const size_t n = static_cast<size_t>(rate) / kFrame * kFrame;  // about one second
    const Run a = run_case(s, rate, bits, precise, noise(n, bits, 1));
    double sum = 0, sq = 0;
    for (size_t i = n / 2; i < n; ++i) {
        const double e = a.out[i] - a.ref[i];
        sum += e;
        sq += e * e;
    }
    f.dc_lsb = sum / static_cast<double>(n - n / 2);
    f.noise_lsb = std::sqrt(sq / static_cast<double>(n - n / 2));
    const Run b = run_case(s, rate, bits, precise, sine(n, bits, rate));
    f.thdn_db = thd_n(b.out, n / 2, rate);
    return f;
}

double dbfs(double lsb, int bits) {
    const double fs = bits == 16 ? 32768.0 : 2147483648.0;
    return 20.0 * std::log10(std::max(std::fabs(lsb), 1e-30) / fs);
}

const char *type_name(int32_t t) { return t == 0 ? "peak" : (t == 1 ? "lowshelf" : "highshelf"); }

std::string label(const Setup &s) {
    char buf[64];
    if (s.premode != 0) {
        std::snprintf(buf, sizeof buf, "%s", peq::kSceneNames[s.premode - 1]);
    } else if (s.band.FilterType == 0) {
        std::snprintf(buf, sizeof buf, "%s:%g:%g:%g", type_name(s.band.FilterType), s.band.Fc / 10.0,
                      s.band.Gain / 10.0, s.band.Q_value / 10.0);
    } else {
        std::snprintf(buf, sizeof buf, "%s:%g:%g", type_name(s.band.FilterType), s.band.Fc / 10.0,
                      s.band.Gain / 10.0);
    }
    return buf;
}

// The worst of a set of cases, with the case that gave it.
struct Worst {
    double dc = 0, noise = 0, thdn = -1e9;
    std::string dc_at, noise_at, thdn_at;
    void add(const Figures &f, const std::string &at) {
        if (std::fabs(f.dc_lsb) >= std::fabs(dc)) dc = f.dc_lsb, dc_at = at;
        if (f.noise_lsb >= noise) noise = f.noise_lsb, noise_at = at;
        if (f.thdn_db >= thdn) thdn = f.thdn_db, thdn_at = at;
    }
};

// Every scene at every rate, of one width and mode: DC offset / noise floor /
// THD+N, and for the precise mode whether the scene meets its goals at all
// four rates: DC below -120 dBFS on 32-bit and below 0.5 LSB on 16-bit
// output; on 32-bit, noise within 6 dB of the double cascade rounded once
// to the output word (1/sqrt(12) LSB).
void print_scene_table(const std::vector<std::vector<Figures>> &by_rate, int bits, bool precise) {
    std::printf("\n%d-bit, %s: DC offset (dBFS) / noise floor (dBFS) / THD+N (dB)\n\n", bits,
                precise ? "precise" : "exact");
    std::printf("| scene |");
    for (const int32_t rate : kRates) std::printf(" %g kHz |", rate / 1000.0);
    if (precise) std::printf(" goals |");
    std::printf("\n|---|");
    for (size_t k = 0; k < sizeof kRates / sizeof kRates[0]; ++k) std::printf("---|");
    if (precise) std::printf("---|");
    std::printf("\n");
    const double floor_lsb = 1.0 / std::sqrt(12.0);
    for (int32_t p = 1; p <= SCENESNUM; ++p) {
        const size_t i = static_cast<size_t>(p - 1);
        std::printf("| %s |", peq::kSceneNames[i]);
        double dc = 0, noise = 0;
        for (const auto &scenes : by_rate) {
            const Figures &f = scenes[i];
            std::printf(" %.1f / %.1f / %.1f |", dbfs(f.dc_lsb, bits), dbfs(f.noise_lsb, bits), f.thdn_db);
            dc = std::max(dc, std::fabs(f.dc_lsb));
            noise = std::max(noise, f.noise_lsb);
        }
        if (precise && bits == 32) {
            const double over = 20.0 * std::log10(noise / floor_lsb);
            std::printf(" DC %s (%.1f dBFS); noise %s (%+.1f dB) |", dbfs(dc, bits) < -120.0 ? "met" : "NOT met",
                        dbfs(dc, bits), over <= 6.0 ? "met" : "NOT met", over);
        } else if (precise) {
            std::printf(" DC %s (%.3f LSB) |", dc < 0.5 ? "met" : "NOT met", dc);
        }
        std::printf("\n");
    }
}

}  // namespace

int main(int argc, char **argv) {
    FILE *csv = nullptr;
    if (argc == 3 && std::strcmp(argv[1], "--csv") == 0) {
        csv = std::fopen(argv[2], "w");
        if (csv == nullptr) {
            std::fprintf(stderr, "peq_accuracy: %s: cannot write\n", argv[2]);
            return 1;
        }
        std::fprintf(csv, "case,rate,bits,mode,dc_lsb,dc_dbfs,noise_lsb,noise_dbfs,thdn_db\n");
    } else if (argc != 1) {
        std::fprintf(stderr, "usage: peq_accuracy [--csv FILE]\n");
        return 2;
    }

    std::vector<Setup> bands, scenes;
    const int32_t freqs[] = {200, 500, 1000, 2000, 5000, 10000, 20000, 50000, 100000, 200000};
    const int32_t gains[] = {-120, -60, 60, 120};
    const int32_t qs[] = {5, 10, 40};
    for (const int32_t fc : freqs) {
        for (const int32_t gain : gains) {
            for (const int32_t q : qs) bands.push_back(Setup{0, FILTER_PARA{fc, gain, q, 0}});
            for (int32_t t = 1; t <= 2; ++t) bands.push_back(Setup{0, FILTER_PARA{fc, gain, 7, t}});
        }
    }
    for (int32_t p = 1; p <= SCENESNUM; ++p) scenes.push_back(Setup{p, FILTER_PARA{}});

    // Scene figures by width, mode and rate, for the per-scene tables.
    std::vector<std::vector<Figures>> scene_figs[2][2];
    for (auto &w : scene_figs) {
        for (auto &m : w) m.assign(sizeof kRates / sizeof kRates[0], std::vector<Figures>(scenes.size()));
    }

    std::printf("| cases | rate | bits | mode | worst DC offset | worst noise floor | worst THD+N |\n");
    std::printf("|---|---|---|---|---|---|---|\n");
    for (const auto *set : {&bands, &scenes}) {
        for (const int bits : {32, 16}) {
            for (size_t ri = 0; ri < sizeof kRates / sizeof kRates[0]; ++ri) {
                const int32_t rate = kRates[ri];
                for (const bool precise : {false, true}) {
                    Worst w;
                    for (size_t si = 0; si < set->size(); ++si) {
                        const Setup &s = (*set)[si];
                        const Figures f = measure(s, rate, bits, precise);
                        if (set == &scenes) scene_figs[bits == 16][precise][ri][si] = f;
                        w.add(f, label(s));
                        if (csv != nullptr) {
                            std::fprintf(csv, "%s,%d,%d,%s,%.4g,%.1f,%.4g,%.1f,%.1f\n", label(s).c_str(),
                                         rate, bits, precise ? "precise" : "exact", f.dc_lsb,
                                         dbfs(f.dc_lsb, bits), f.noise_lsb, dbfs(f.noise_lsb, bits),
                                         f.thdn_db);
                        }
                    }
                    std::printf("| %s | %g kHz | %d | %s | %.1f dBFS (%.3g LSB, %s) | %.1f dBFS (%.3g LSB, %s) | %.1f dB (%s) |\n",
                                set == &bands ? "single bands" : "scenes", rate / 1000.0, bits,
                                precise ? "precise" : "exact", dbfs(w.dc, bits), w.dc, w.dc_at.c_str(),
                                dbfs(w.noise, bits), w.noise, w.noise_at.c_str(), w.thdn,
                                w.thdn_at.c_str());
                    std::fflush(stdout);
                }
            }
        }
    }
    for (const int bits : {32, 16}) {
        for (const bool precise : {true, false}) print_scene_table(scene_figs[bits == 16][precise], bits, precise);
    }
    if (csv != nullptr) std::fclose(csv);
    return 0;
}
