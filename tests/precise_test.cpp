// The precise mode: its extension's entry points and default, the section's
// arithmetic at its edges, the fast path held to the plain loop, the frame
// path against a double-precision cascade of the same records on a table of
// bands and rates, and its state across frames, redesigns, resets and
// refused calls.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

#include "biquad.h"
#include "biquad_precise.h"
#include "filter_design.h"
#include "para_eq.h"
#include "peq_precise.h"

namespace {

// One instance on a block sized by peq_precise_query_mem (or, with
// `small`, by peq_query_ppp_mem).
struct Host {
    explicit Host(bool small = false) : words(peq::kPreciseBlockSize / 8 + 1) {
        EXPECT_EQ(small ? peq_query_ppp_mem(&cfg) : peq_precise_query_mem(&cfg), PEQ_OK);
        cfg.peq_mem_info.mem_info_sub[0].app_base_ptr = words.data();
        EXPECT_EQ(peq_ppp_init(&cfg), PEQ_OK);
    }
    Global_structure *g() { return reinterpret_cast<Global_structure *>(words.data()); }
    PEQ_I32 mode() {
        PEQ_I32 m = -1;
        EXPECT_EQ(peq_get_precision(&cfg, &m), PEQ_OK);
        return m;
    }
    std::vector<uint64_t> words;
    PEQ_PPP_Config cfg{};
};

// A stream of `channels` interleaved channels through one frame list.
template <typename T>
struct Stream {
    Stream(int32_t rate, int32_t channels, int32_t frame) : in(frame * channels), out(in.size()) {
        list.ppp_inputpara.iptr = in.data();
        list.ppp_inputpara.optr = out.data();
        list.ppp_inputpara.inputsamples = frame;
        list.ppp_inputpara.bitwidth = sizeof(T) == 2 ? 16 : 32;
        list.ppp_inputpara.blockmode = PPP_INTERLEAVE;
        list.ppp_inputpara.samplerate = rate;
        list.channelnumber = channels;
        list.peqenablemask = (1 << channels) - 1;
        list.calbandsperfrm = 10;
        list.bandspergroup[0] = 1;
    }
    // Runs the frames of `x` (interleaved, a whole number of frames) and
    // returns the output.
    std::vector<T> run(Host &h, const std::vector<T> &x) {
        std::vector<T> y;
        PEQ_INFO info{};
        for (size_t at = 0; at < x.size(); at += in.size()) {
            std::copy(x.begin() + static_cast<ptrdiff_t>(at),
                      x.begin() + static_cast<ptrdiff_t>(at + in.size()), in.begin());
            EXPECT_EQ(peq_ppp_frame(&h.cfg, &list, &info), PEQ_OK);
            y.insert(y.end(), out.begin(), out.end());
        }
        return y;
    }
    std::vector<T> in, out;
    PEQ_PL list{};
};

// White noise, uniform over +-amp (in the sample's own units), rounded.
template <typename T>
std::vector<T> noise(size_t n, double amp, uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-amp, amp);
    std::vector<T> v(n);
    for (auto &s : v) s = static_cast<T>(std::lround(u(rng)));
    return v;
}

// The double-precision cascade of fixed-point records (one channel), in
// units of one 32-bit LSB: the ideal the precise mode is held to.
struct DoubleSection {
    explicit DoubleSection(const FILTER_COEF_FIXED &c) {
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

TEST(PreciseApi, DefaultIsExactAndQueriesAddTheExtension) {
    PEQ_PPP_Config a{}, b{};
    ASSERT_EQ(peq_query_ppp_mem(&a), PEQ_OK);
    ASSERT_EQ(peq_precise_query_mem(&b), PEQ_OK);
    EXPECT_EQ(b.peq_mem_info.mem_info_sub[0].peq_size,
              static_cast<PEQ_I32>(peq::kPreciseBlockSize));
    EXPECT_GT(b.peq_mem_info.mem_info_sub[0].peq_size, a.peq_mem_info.mem_info_sub[0].peq_size);
    EXPECT_EQ(b.peq_mem_info.mem_info_sub[0].peq_type, a.peq_mem_info.mem_info_sub[0].peq_type);
    EXPECT_EQ(peq_precise_query_mem(nullptr), PEQ_ERROR_INIT);

    // An instance on the larger block that never chooses a mode is exact:
    // the same bits as one on the ordinary block.
    Host big, small(true);
    EXPECT_EQ(big.mode(), PEQ_PRECISION_EXACT);
    Stream<int32_t> s(192000, 2, 256);
    s.list.group_band[0][0] = FILTER_PARA{320, 60, 7, 1};
    const auto x = noise<int32_t>(256 * 2 * 8, 1e7, 1);
    EXPECT_EQ(s.run(big, x), s.run(small, x));
}

TEST(PreciseApi, RefusalsChangeNothing) {
    Host h, small(true);
    PEQ_PPP_Config never{};
    EXPECT_EQ(peq_set_precision(nullptr, PEQ_PRECISION_PRECISE), PEQ_ERROR_INVALID_PARAM);
    EXPECT_EQ(peq_set_precision(&never, PEQ_PRECISION_PRECISE), PEQ_ERROR_INVALID_PARAM);
    EXPECT_EQ(peq_set_precision(&h.cfg, 2), PEQ_ERROR_INVALID_PARAM);
    EXPECT_EQ(peq_set_precision(&h.cfg, -1), PEQ_ERROR_INVALID_PARAM);
    EXPECT_EQ(h.mode(), PEQ_PRECISION_EXACT);
    // The ordinary block has no room for the residuals.
    EXPECT_EQ(peq_set_precision(&small.cfg, PEQ_PRECISION_PRECISE), PEQ_ERROR_INIT);
    EXPECT_EQ(small.mode(), PEQ_PRECISION_EXACT);
    // A copied record has no instance, as for peq_ppp_frame.
    PEQ_PPP_Config copy = h.cfg;
    EXPECT_EQ(peq_set_precision(&copy, PEQ_PRECISION_PRECISE), PEQ_ERROR_INVALID_PARAM);
    PEQ_I32 m = 7;
    EXPECT_EQ(peq_get_precision(&copy, &m), PEQ_ERROR_INVALID_PARAM);
    EXPECT_EQ(peq_get_precision(&h.cfg, nullptr), PEQ_ERROR_INVALID_PARAM);
    EXPECT_EQ(m, 7);

    EXPECT_EQ(peq_set_precision(&h.cfg, PEQ_PRECISION_PRECISE), PEQ_OK);
    EXPECT_EQ(h.mode(), PEQ_PRECISION_PRECISE);
    EXPECT_EQ(peq_set_precision(&h.cfg, PEQ_PRECISION_EXACT), PEQ_OK);
    EXPECT_EQ(h.mode(), PEQ_PRECISION_EXACT);
    EXPECT_EQ(peq_set_precision(&h.cfg, PEQ_PRECISION_PRECISE), PEQ_OK);
    EXPECT_EQ(peq_ppp_init(&h.cfg), PEQ_OK);  // a restart is exact again
    EXPECT_EQ(h.mode(), PEQ_PRECISION_EXACT);
}

// The section at its edges: unity passes every value, saturation clamps
// with no residual, and the residual is what the rounding dropped.
TEST(PreciseSection, UnitySaturationAndResidual) {
    const FILTER_COEF_FIXED unity2 = {0, 1 << 29, 0, PEAKSCALE, 0, 0};
    const FILTER_COEF_FIXED unity5 = {0, 1 << 26, 0, SHEVSCALE, 0, 0};
    for (const int32_t x : {INT32_MIN, -305419896, -7, -1, 0, 1, 7, 305419896, INT32_MAX}) {
        SCOPED_TRACE(x);
        for (const auto &c : {unity2, unity5}) {
            const auto o = peq::precise_step(c, peq::scale_shift(c.scalefactor), x, 0, 0, 0, 0, 0, 0);
            EXPECT_EQ(o.y, x);
            EXPECT_EQ(o.r, 0);
        }
    }
    const FILTER_COEF_FIXED twice = {0, 1 << 30, 0, PEAKSCALE, 0, 0};  // 2.0
    EXPECT_EQ(peq::precise_step(twice, 2, 1 << 30, 0, 0, 0, 0, 0, 0).y, INT32_MAX);
    EXPECT_EQ(peq::precise_step(twice, 2, 1 << 30, 0, 0, 0, 0, 0, 0).r, 0);
    EXPECT_EQ(peq::precise_step(twice, 2, -(1 << 30) - 1, 0, 0, 0, 0, 0, 0).y, INT32_MIN);
    EXPECT_EQ(peq::precise_step(twice, 2, -(1 << 30) - 1, 0, 0, 0, 0, 0, 0).r, 0);
    // Every coefficient and state at its extreme: the wide sum saturates, no wrap.
    const FILTER_COEF_FIXED big = {INT32_MAX, INT32_MAX, INT32_MAX, PEAKSCALE, INT32_MAX, INT32_MAX};
    EXPECT_EQ(peq::precise_step(big, 2, INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX,
                                1 << 29, 1 << 29).y, INT32_MAX);
    EXPECT_EQ(peq::precise_step(big, 2, INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN,
                                -(1 << 30), -(1 << 30)).y, INT32_MIN);
    // 0.75 * 5 = 3.75: y = 4, residual -0.25 LSB = -2^29; half rounds up.
    const FILTER_COEF_FIXED q75 = {0, 3 << 27, 0, PEAKSCALE, 0, 0};
    EXPECT_EQ(peq::precise_step(q75, 2, 5, 0, 0, 0, 0, 0, 0).y, 4);
    EXPECT_EQ(peq::precise_step(q75, 2, 5, 0, 0, 0, 0, 0, 0).r, -(1 << 29));
    const FILTER_COEF_FIXED h = {0, 1 << 28, 0, PEAKSCALE, 0, 0};  // 0.5
    EXPECT_EQ(peq::precise_step(h, 2, 1, 0, 0, 0, 0, 0, 0).y, 1);
    EXPECT_EQ(peq::precise_step(h, 2, -1, 0, 0, 0, 0, 0, 0).y, 0);
    // A residual feeds back through a1: a1 = 1.0 and r1 = +0.5 LSB on a
    // zero input give P = 0.5 LSB, which rounds up.
    const FILTER_COEF_FIXED fb = {1 << 29, 0, 0, PEAKSCALE, 0, 0};
    EXPECT_EQ(peq::precise_step(fb, 2, 0, 0, 0, 0, 0, 1 << 30, 0).y, 1);
    EXPECT_EQ(peq::precise_step(fb, 2, 0, 0, 0, 0, 0, (1 << 30) - 4, 0).y, 0);
    // 16-bit outputs: the rounded upper half, saturated.
    EXPECT_EQ(peq::precise_out16(0x7FFFFFFF), 32767);
    EXPECT_EQ(peq::precise_out16(0x7FFF7FFF), 32767);
    EXPECT_EQ(peq::precise_out16(INT32_MIN), -32768);
    EXPECT_EQ(peq::precise_out16(0x00017FFF), 1);
    EXPECT_EQ(peq::precise_out16(0x00018000), 2);
    EXPECT_EQ(peq::precise_out16(-0x8000), 0);
    EXPECT_EQ(peq::precise_out16(-0x8001), -1);
}

// The plain precise arithmetic's bits, pinned on every target: the section
// step on random full-range coefficients, delay lines and residuals (those
// the kernels leave, |r| <= 2^30), and both kernels on designed bands at four
// rates over noise, full-scale square waves and impulses, in a two-channel
// interleaved buffer, ending states included. The digests were computed on
// x86-64; a change of them is a change of the precise mode's output.
struct Fnv {
    uint64_t h = 0xCBF29CE484222325ull;
    void i32(int32_t v) {
        const auto u = static_cast<uint32_t>(v);
        for (int s = 0; s < 32; s += 8) {
            h ^= static_cast<uint8_t>(u >> s);
            h *= 0x100000001B3ull;
        }
    }
};

TEST(PreciseSection, PlainArithmeticDigests) {
    std::mt19937 rng(1414);
    std::uniform_int_distribution<int32_t> any(INT32_MIN, INT32_MAX);
    std::uniform_int_distribution<int32_t> resid(-(1 << 30), 1 << 30);
    const int32_t edges[] = {INT32_MIN, INT32_MIN + 1, -1, 0, 1, INT32_MAX};
    Fnv step;
    for (int trial = 0; trial < 200000; ++trial) {
        // One trial in eight takes every value from the edges; the others
        // scale them down by 0-6 bits, from sums that saturate to in range.
        const bool edge = trial % 8 == 0;
        const int down = (trial / 2) % 7;
        auto v = [&] { return edge ? edges[rng() % 6] : any(rng) >> down; };
        auto r = [&] { return edge ? (rng() & 1 ? 1 << 30 : -(1 << 30)) : resid(rng); };
        const FILTER_COEF_FIXED c = {v(), v(), v(), (trial & 1) ? SHEVSCALE : PEAKSCALE, v(), v()};
        const int32_t x0 = v(), x1 = v(), x2 = v(), y1 = v(), y2 = v(), r1 = r(), r2 = r();
        const auto o = peq::precise_step(c, peq::scale_shift(c.scalefactor), x0, x1, x2, y1, y2, r1, r2);
        step.i32(o.y);
        step.i32(o.r);
    }
    EXPECT_EQ(step.h, 0xdbb41849ca880e1eull) << std::hex << step.h;

    const FILTER_PARA bands[] = {{200, 120, 7, 1},   {320, 0, 7, 1},      {1000, -120, 7, 0},
                                 {10000, 60, 20, 0}, {30000, -60, 100, 0}, {150000, 120, 7, 2},
                                 {190000, -90, 5, 0}, {50, 120, 7, 1}};
    const int32_t rates[] = {44100, 48000, 96000, 192000};
    const size_t n = 1500;
    std::vector<int32_t> in32(2 * n);
    std::vector<PEQ_I16> in16(2 * n);
    Fnv kernels;
    for (const FILTER_PARA &band : bands) {
        for (const int32_t rate : rates) {
            FILTER_COEF_FIXED c{};
            peq_design_band(rate, &band, &c);
            for (int input = 0; input < 3; ++input) {
                for (size_t i = 0; i < 2 * n; ++i) {
                    const int32_t w = input == 0   ? any(rng) >> (i % 2 ? 1 : 6)
                                      : input == 1 ? ((i / 2) % 300 < 150 ? INT32_MAX : INT32_MIN)
                                                   : ((i / 2) % 500 == 0 ? INT32_MAX : 0);
                    in32[i] = w;
                    in16[i] = static_cast<PEQ_I16>(w >> 16);
                }
                FILTER_VARS v32[2] = {};
                FILTER_VARS_16 v16[2] = {};
                FILTER_RESIDUAL r32[2] = {}, r16[2] = {};
                std::vector<int32_t> out32(2 * n);
                std::vector<PEQ_I16> out16(2 * n);
                for (int ch = 0; ch < 2; ++ch) {
                    // In two calls, out of place: the state carries over.
                    for (const size_t at : {size_t{0}, size_t{611}}) {
                        const auto len = static_cast<PEQ_I32>(at ? n - at : 611);
                        peq::biquad_precise32(&in32[2 * at + ch], &out32[2 * at + ch], &c, &v32[ch],
                                              &r32[ch], 2, len);
                        peq::biquad_precise16(&in16[2 * at + ch], &out16[2 * at + ch], &c, &v16[ch],
                                              &r16[ch], 2, len);
                    }
                    kernels.i32(v32[ch].x1), kernels.i32(v32[ch].x2);
                    kernels.i32(v32[ch].y1), kernels.i32(v32[ch].y2);
                    kernels.i32(v16[ch].x1), kernels.i32(v16[ch].x2);
                    kernels.i32(v16[ch].y1), kernels.i32(v16[ch].y2);
                    kernels.i32(r32[ch].r1), kernels.i32(r32[ch].r2);
                    kernels.i32(r16[ch].r1), kernels.i32(r16[ch].r2);
                }
                for (const int32_t y : out32) kernels.i32(y);
                for (const PEQ_I16 y : out16) kernels.i32(y);
            }
        }
    }
    EXPECT_EQ(kernels.h, 0x36733e861e404e94ull) << std::hex << kernels.h;
}

TEST(PreciseSection, AttenuationRoundsAndKeepsLowBits) {
    for (const int16_t x : {int16_t{-32768}, int16_t{-1000}, int16_t{-1}, int16_t{0}, int16_t{1},
                            int16_t{32767}}) {
        EXPECT_EQ(peq::precise_attenuate16_one(x, 2048), x);
    }
    EXPECT_EQ(peq::precise_attenuate16_one(-1000, 1026), -501);  // -501.0 exactly
    EXPECT_EQ(peq::precise_attenuate16_one(1, 1026), 1);         // 0.501
    EXPECT_EQ(peq::precise_attenuate16_one(-1, 1026), -1);       // -0.501
    EXPECT_EQ(peq::precise_attenuate16_one(4000, 20480), 32767);
    EXPECT_EQ(peq::precise_attenuate16_one(-4000, 20480), -32768);
    EXPECT_EQ(peq::precise_attenuate32_one(305419896, 2048), 305419896);
    EXPECT_EQ(peq::precise_attenuate32_one(31, 2048), 31);
    EXPECT_EQ(peq::precise_attenuate32_one(INT32_MAX, 20480), INT32_MAX);
    EXPECT_EQ(peq::precise_attenuate32_one(INT32_MIN, 20480), INT32_MIN);
    EXPECT_EQ(peq::precise_attenuate32_one(305419896, 1026), 153008210);  // 153008209.6; exact: 153008192
}

// The attenuation's AVX2 bodies against the one-sample definition: every
// gain of the table, extreme and random samples, separate buffers, in place
// and overlapping.
TEST(PreciseFastPath, AttenuationBitExact) {
    if (!peq::precise_path_available(peq::PrecisePath::avx2)) GTEST_SKIP() << "no AVX2";
    std::mt19937 rng(3);
    std::uniform_int_distribution<int32_t> any(INT32_MIN, INT32_MAX);
    const size_t n = 203;  // whole vectors and a rest
    for (int q = 0; q <= 80; ++q) {
        SCOPED_TRACE(q);
        const int16_t g = CONVERTDB2DCTABLE[q];
        std::vector<int32_t> x32(n + 8);
        std::vector<int16_t> x16(n + 8);
        for (size_t i = 0; i < x32.size(); ++i) {
            x32[i] = i < 4 ? (i % 2 ? INT32_MAX : INT32_MIN) : any(rng);
            x16[i] = static_cast<int16_t>(i < 4 ? (i % 2 ? 32767 : -32768) : any(rng));
        }
        for (const int shift : {-1, 0, 1, 5}) {  // out = in + shift: overlap, in place, apart
            SCOPED_TRACE(shift);
            std::vector<int32_t> a32 = x32, b32 = x32;
            std::vector<int16_t> a16 = x16, b16 = x16;
            const size_t from = shift < 0 ? 1 : 0, to = shift < 0 ? 0 : static_cast<size_t>(shift);
            peq::precise_attenuate32(a32.data() + from, a32.data() + to, n, g, peq::PrecisePath::avx2);
            for (size_t i = 0; i < n; ++i) b32[to + i] = peq::precise_attenuate32_one(b32[from + i], g);
            EXPECT_EQ(a32, b32);
            peq::precise_attenuate16(a16.data() + from, a16.data() + to, n, g, peq::PrecisePath::avx2);
            for (size_t i = 0; i < n; ++i) b16[to + i] = peq::precise_attenuate16_one(b16[from + i], g);
            EXPECT_EQ(a16, b16);
        }
        std::vector<int32_t> y32(n);
        std::vector<int16_t> y16(n);
        peq::precise_attenuate32(x32.data(), y32.data(), n, g, peq::PrecisePath::avx2);
        peq::precise_attenuate16(x16.data(), y16.data(), n, g, peq::PrecisePath::avx2);
        for (size_t i = 0; i < n; ++i) {
            ASSERT_EQ(y32[i], peq::precise_attenuate32_one(x32[i], g)) << i;
            ASSERT_EQ(y16[i], peq::precise_attenuate16_one(x16[i], g)) << i;
        }
    }
}

// One frame through the plain precise loop (block wa) and a vector path
// (block wb, a copy of wa): the samples x in the blocks' order and width,
// the words beyond the frame set to pad; the outputs and the whole blocks
// must come out the same.
testing::AssertionResult path_matches_plain(std::vector<uint64_t> &wa, std::vector<uint64_t> &wb,
                                            const std::vector<int32_t> &x, int32_t pad,
                                            peq::PrecisePath path) {
    auto *a = reinterpret_cast<Global_structure *>(wa.data());
    auto *b = reinterpret_cast<Global_structure *>(wb.data());
    std::vector<int32_t> fa(x.size() + 16, pad);
    auto *s16 = reinterpret_cast<int16_t *>(fa.data());
    for (size_t n = 0; n < x.size(); ++n) {
        if (a->bitwidth == 16) {
            s16[n] = static_cast<int16_t>(x[n]);
        } else {
            fa[n] = x[n];
        }
    }
    std::vector<int32_t> fb = fa;
    a->outputptr = fa.data();
    b->outputptr = fb.data();
    peq::precise_cascade_run(a, peq::PrecisePath::reference);
    peq::precise_cascade_run(b, path);
    a->outputptr = b->outputptr = nullptr;
    for (size_t n = 0; n < fa.size(); ++n) {
        if (fa[n] != fb[n]) {
            return testing::AssertionFailure() << "output word " << n << ": plain " << fa[n] << ", path " << fb[n];
        }
    }
    if (std::memcmp(wa.data(), wb.data(), wa.size() * 8) != 0) {
        return testing::AssertionFailure() << "the blocks differ after the frame";
    }
    return testing::AssertionSuccess();
}

// The AVX2 cascade against the plain loop: samples, delay lines and
// residuals of every channel and band, on random records and states.
// Each fast path against the plain loop on random jobs: 1-8 channels of
// groups of 0-10 bands, both layouts and widths, coefficients anywhere (a
// job with one beyond the 64-bit sum's bound runs plain), any delay line,
// residuals the kernels leave and, rarely, ones they never leave; three
// frames in a row (0-64 samples, odd ones, or a few hundred), the output and
// the whole block compared after each.
TEST(PreciseFastPath, BitExactToPlain) {
    const std::pair<peq::PrecisePath, const char *> paths[] = {{peq::PrecisePath::avx512, "avx512"},
                                                               {peq::PrecisePath::avx2, "avx2"},
                                                               {peq::PrecisePath::sse41, "sse41"}};
    for (const auto &[path, name] : paths) {
        SCOPED_TRACE(name);
        if (!peq::precise_path_available(path)) {
            std::printf("precise path %s: not on this CPU, skipped\n", name);
            continue;
        }
        std::mt19937 rng(17);
        std::uniform_int_distribution<int32_t> any(INT32_MIN, INT32_MAX);
        std::uniform_int_distribution<int32_t> fifth(-858993456, 858993456);
        std::uniform_int_distribution<int32_t> resid(-(1 << 30), (1 << 30) - 1);
        for (int trial = 0; trial < 400; ++trial) {
            SCOPED_TRACE(trial);
            std::vector<uint64_t> wa(peq::kPreciseBlockSize / 8 + 1), wb(wa.size());
            auto *a = reinterpret_cast<Global_structure *>(wa.data());
            const int32_t channels = 1 + trial % 8;
            a->channelnumber = channels;
            a->blkmode = (trial / 8) % 2 ? PPP_BLOCK : PPP_INTERLEAVE;
            a->bitwidth = (trial / 16) % 2 ? 16 : 32;
            a->chanmask = trial % 7 == 3 ? 0x55 : 0xFF;
            a->chanfilsel = 0;
            a->totalgrpnum = 3;
            for (int32_t c = 0; c < channels; ++c) a->chanfilsel |= (c % 3) << (3 * c);
            for (int32_t m = 0; m < 3; ++m) {
                a->grpinfo[m] = trial % 3 == 0 ? 10 : (trial + m) % 11;
                for (int32_t j = 0; j < BANDSINGRP; ++j) {
                    const bool wide = trial % 11 == 5 && j == 2;  // a job for the plain loop
                    auto pick = [&] { return wide ? any(rng) : fifth(rng); };
                    a->filter_coef[m][j] = {pick(), pick(), pick(),
                                            (rng() & 1) ? SHEVSCALE : PEAKSCALE, pick(), pick()};
                }
            }
            PRECISE_STATE *ps = peq::precise_state(a);
            for (int32_t i = 0; i < NPCMCHANS; ++i) {
                for (int32_t j = 0; j < BANDSINGRP; ++j) {
                    a->filter_vars[i][j] = {any(rng), any(rng), any(rng), any(rng)};
                    a->filter_vars_16[i][j] = {any(rng) & 0xFFFF, any(rng), any(rng) & 0xFFFF,
                                               any(rng)};
                    ps->res32[i][j] = {resid(rng), resid(rng)};
                    ps->res16[i][j] = {resid(rng), resid(rng)};
                }
            }
            if (trial % 13 == 7) {  // residuals no kernel leaves: a job for the plain loop
                ps->res32[trial % 8][1].r2 = INT32_MIN;
                ps->res16[trial % 8][1].r1 = INT32_MAX;
            }
            std::memcpy(wb.data(), wa.data(), wa.size() * 8);
            auto *b = reinterpret_cast<Global_structure *>(wb.data());
            for (int frame = 0; frame < 3; ++frame) {
                SCOPED_TRACE(frame);
                const int32_t count =
                    trial % 5 == 0 ? (trial / 5 + 11 * frame) % 65 : 32 + (trial * 37 + frame) % 300;
                a->blknum = b->blknum = count;
                std::vector<int32_t> x(static_cast<size_t>(count * channels));
                for (auto &v : x) v = any(rng);
                ASSERT_TRUE(path_matches_plain(wa, wb, x, 0x5A5A5A5A, path));
            }
        }
    }
}

// The vector paths at the edges of what they run: coefficients whose sum of
// magnitudes is the most the lanes take, unity and zero sections, poles
// close to the unit circle, and full-scale samples (16-bit -32768 / 32767,
// 32-bit INT32_MIN / INT32_MAX, alternating, so that the sections clip),
// for every band count 0-10 on 1-8 channels in both layouts, through frames
// of changing size, most of them long enough for chunks in which no band
// starts or ends (those take a pass of their own).
TEST(PreciseFastPath, EdgesBitExactToPlain) {
    constexpr int32_t kEdge = 858993456;  // five of these: 2^32 - 16
    auto coef = [](int32_t b0, int32_t b1, int32_t b2, int32_t a1, int32_t a2, int32_t scale) {
        FILTER_COEF_FIXED c{};
        c.b0 = b0, c.b1 = b1, c.b2 = b2, c.a1 = a1, c.a2 = a2, c.scalefactor = scale;
        return c;
    };
    const FILTER_COEF_FIXED kSets[] = {
        coef(kEdge, -kEdge, kEdge, kEdge, -kEdge, PEAKSCALE),
        coef(-kEdge, -kEdge, -kEdge, -kEdge, -kEdge, SHEVSCALE),
        coef(INT32_MIN, 0, 0, INT32_MAX - 15, 0, PEAKSCALE),
        coef(INT32_MAX, -(INT32_MAX - 16), 0, 0, 0, SHEVSCALE),
        coef(1 << 26, 0, 0, 0, 0, SHEVSCALE),  // unity
        coef(1 << 29, 0, 0, 0, 0, PEAKSCALE),  // unity
        coef(0, 0, 0, 0, 0, PEAKSCALE),        // silence
        // Poles close to the unit circle (a1 near 2, a2 near -1).
        coef(1 << 20, 1 << 21, 1 << 20, (1 << 30) - 4096, -((1 << 29) - 2048), PEAKSCALE),
        coef(1 << 23, -(1 << 24), 1 << 23, (1 << 27) - 512, -((1 << 26) - 256), SHEVSCALE),
    };
    constexpr int kSets_n = sizeof(kSets) / sizeof(kSets[0]);
    const int32_t kFrames[] = {33, 1, 64, 31, 200, 32, 65, 97};
    for (const auto &[path, name] :
         {std::pair{peq::PrecisePath::avx512, "avx512"}, std::pair{peq::PrecisePath::avx2, "avx2"},
          std::pair{peq::PrecisePath::sse41, "sse41"}}) {
        SCOPED_TRACE(name);
        if (!peq::precise_path_available(path)) continue;
        std::mt19937 rng(29);
        for (int32_t channels = 1; channels <= NPCMCHANS; ++channels) {
            for (int32_t bands = 0; bands <= BANDSINGRP; ++bands) {
                for (int layout = 0; layout < 4; ++layout) {
                    SCOPED_TRACE(testing::Message() << channels << " channels, " << bands
                                                    << " bands, layout " << layout);
                    std::vector<uint64_t> wa(peq::kPreciseBlockSize / 8 + 1), wb(wa.size());
                    auto *a = reinterpret_cast<Global_structure *>(wa.data());
                    a->channelnumber = channels;
                    a->blkmode = layout & 1 ? PPP_BLOCK : PPP_INTERLEAVE;
                    a->bitwidth = layout & 2 ? 16 : 32;
                    a->chanmask = 0xFF;
                    a->chanfilsel = 0;
                    a->totalgrpnum = 2;
                    // Channel 1 and every third one on a second group with
                    // one band fewer: two jobs in one frame.
                    for (int32_t c = 0; c < channels; ++c) a->chanfilsel |= (c % 3 == 1 ? 1 : 0) << (3 * c);
                    a->grpinfo[0] = bands;
                    a->grpinfo[1] = bands > 0 ? bands - 1 : 0;
                    for (int32_t m = 0; m < 2; ++m) {
                        for (int32_t j = 0; j < BANDSINGRP; ++j) {
                            a->filter_coef[m][j] = kSets[(j * 5 + m * 3 + channels + bands + layout) % kSets_n];
                        }
                    }
                    std::memcpy(wb.data(), wa.data(), wa.size() * 8);
                    auto *b = reinterpret_cast<Global_structure *>(wb.data());
                    for (size_t f = 0; f < sizeof(kFrames) / sizeof(kFrames[0]); ++f) {
                        SCOPED_TRACE(f);
                        const int32_t count = kFrames[f];
                        a->blknum = b->blknum = count;
                        std::vector<int32_t> x(static_cast<size_t>(count * channels));
                        for (size_t n = 0; n < x.size(); ++n) {
                            // Full scale, alternating in runs, then noise at full scale
                            // (16-bit frames take the low half of each).
                            const bool top = ((n / (1 + f)) & 1) != 0;
                            const bool noisy = f >= 5;
                            const int32_t lo = a->bitwidth == 16 ? -32768 : INT32_MIN;
                            const int32_t hi = a->bitwidth == 16 ? 32767 : INT32_MAX;
                            x[n] = noisy ? static_cast<int32_t>(rng()) : (top ? hi : lo);
                        }
                        ASSERT_TRUE(path_matches_plain(wa, wb, x, 0, path));
                    }
                }
            }
        }
    }
}

// The vector paths on a signal that clips rarely, as music does: quiet noise
// through unity, half-gain and gentle sections and one band boosted 6 dB
// (unity sections before it),
// and full-scale samples in one channel only, so that the boosted band's
// section of that channel is the one lane that clamps. The kinds of spike:
// 0 single ones at the first and last step of the first chunk without band
// edges (steps 32 and 63), 1 the same in the frame's last such chunk, 2 a
// run across several chunks and then none (the chunks after it carry on
// from a clipping one), 3 one a chunk, at the clamp point or an LSB or two
// from it, beyond it by less than an LSB of the output or short of it (the
// test that picks the clamped pass flags those whether or not they clamp). Both signs, both widths, both layouts, frames of changing
// size; the output and the whole block against the plain loop after each.
TEST(PreciseFastPath, RareClipsBitExactToPlain) {
    auto coef = [](int32_t b0, int32_t b1, int32_t b2, int32_t a1, int32_t a2, int32_t scale) {
        FILTER_COEF_FIXED c{};
        c.b0 = b0, c.b1 = b1, c.b2 = b2, c.a1 = a1, c.a2 = a2, c.scalefactor = scale;
        return c;
    };
    const FILTER_COEF_FIXED kQuiet[] = {
        coef(1 << 29, 0, 0, 0, 0, PEAKSCALE),  // unity
        coef(1 << 26, 0, 0, 0, 0, SHEVSCALE),  // unity
        coef(1 << 28, 0, 0, 0, 0, PEAKSCALE),  // -6 dB
        // A gentle low pass: (x0 + 2 x1 + x2) / 8 + y1 / 2 - y2 / 4.
        coef(1 << 26, 1 << 27, 1 << 26, 1 << 28, -(1 << 27), PEAKSCALE),
    };
    // 6 dB; and a hair more, 2 + 2^-29, which takes 2^30 - 1 to less than
    // an LSB beyond the clamp point; and 1 + 3 2^-17, which takes 16-bit
    // full scale to 2^31 - 2^14 or so, short of the clamp point but within
    // 2^15 of it, where the next band's input saturates.
    const FILTER_COEF_FIXED kBoost[] = {coef(1 << 30, 0, 0, 0, 0, PEAKSCALE),
                                        coef(1 << 27, 0, 0, 0, 0, SHEVSCALE),
                                        coef((1 << 30) + 1, 0, 0, 0, 0, PEAKSCALE),
                                        coef((1 << 29) + (3 << 12), 0, 0, 0, 0, PEAKSCALE)};
    const int32_t kFrames[] = {300, 97, 1024, 64, 161};
    const int32_t kChannels[] = {1, 2, 5, 8};
    const int32_t kBands[] = {10, 3, 7, 1};
    for (const auto &[path, name] :
         {std::pair{peq::PrecisePath::avx512, "avx512"}, std::pair{peq::PrecisePath::avx2, "avx2"},
          std::pair{peq::PrecisePath::sse41, "sse41"}}) {
        SCOPED_TRACE(name);
        if (!peq::precise_path_available(path)) continue;
        std::mt19937 rng(41);
        int row = 0;
        for (const int32_t channels : kChannels) {
            for (const int32_t bits : {16, 32}) {
                for (int kind = 0; kind < 4; ++kind) {
                    for (const int sign : {1, -1}) {
                        ++row;
                        const int32_t bands = kBands[row % 4];
                        const int32_t boost = (row * 3) % bands;      // the boosted band
                        const int32_t hot = row % 2 ? channels - 1 : 0;  // the channel that clips
                        SCOPED_TRACE(testing::Message() << channels << " channels, " << bits << " bits, kind "
                                                        << kind << ", sign " << sign << ", " << bands
                                                        << " bands, band " << boost << " boosted, channel "
                                                        << hot << " clips");
                        std::vector<uint64_t> wa(peq::kPreciseBlockSize / 8 + 1), wb(wa.size());
                        auto *a = reinterpret_cast<Global_structure *>(wa.data());
                        a->channelnumber = channels;
                        a->blkmode = row % 3 == 0 ? PPP_BLOCK : PPP_INTERLEAVE;
                        a->bitwidth = bits;
                        a->chanmask = 0xFF;
                        a->chanfilsel = 0;
                        a->totalgrpnum = 1;
                        a->grpinfo[0] = bands;
                        // The last boost on the 16-bit rows of full-scale
                        // spikes above zero on 2 and 8 channels.
                        const bool near_top =
                            bits == 16 && kind < 3 && sign > 0 && channels % 2 == 0;
                        for (int32_t j = 0; j < BANDSINGRP; ++j) {
                            // Unity before the boost, so that it sees the spikes as they are.
                            a->filter_coef[0][j] = j == boost  ? kBoost[near_top ? 3 : row % 3]
                                                   : j < boost ? kQuiet[(j + row) % 2]
                                                               : kQuiet[(j + row) % 4];
                        }
                        std::memcpy(wb.data(), wa.data(), wa.size() * 8);
                        auto *b = reinterpret_cast<Global_structure *>(wb.data());
                        // Full scale, the clamp point of the boost (half of
                        // full scale, which the boost takes to 2^31), or
                        // one LSB either side of that.
                        const int32_t full = bits == 16 ? 32767 : INT32_MAX;
                        const int32_t half = bits == 16 ? 16384 : 1 << 30;
                        for (const int32_t count : kFrames) {
                            SCOPED_TRACE(count);
                            a->blknum = b->blknum = count;
                            const int32_t quiet = bits == 16 ? 4096 : 1 << 28;  // 18 dB below full scale
                            std::uniform_int_distribution<int32_t> noise(-quiet, quiet);
                            std::vector<int32_t> x(static_cast<size_t>(count * channels));
                            for (auto &v : x) v = noise(rng);
                            // The steps t whose sample at the boosted band is a spike.
                            const int32_t last = count / 32 * 32 - 32;  // the last chunk within the frame
                            std::vector<int32_t> steps;
                            if (kind == 0) steps = {32, 63};
                            if (kind == 1) steps = {last, last + 31};
                            if (kind == 2) {
                                for (int32_t t = 40; t < 150; ++t) steps.push_back(t);
                            }
                            if (kind == 3) {  // one a chunk, so that each decides its chunk's pass
                                for (int32_t t = 33; t < 300; t += 33) steps.push_back(t);
                            }
                            for (const int32_t t : steps) {
                                const int32_t n = t - boost;
                                if (n < 0 || n >= count) continue;
                                int32_t v = full;
                                if (kind == 3) v = half + (t / 33) % 4 - 2;
                                if (kind == 2 && t % 5 == 0) v = half;
                                x[static_cast<size_t>(a->blkmode == PPP_BLOCK ? hot * count + n
                                                                              : n * channels + hot)] =
                                    sign > 0 ? v : -v - (t % 2);  // the negative ones down to -full - 1
                            }
                            ASSERT_TRUE(path_matches_plain(wa, wb, x, 0, path));
                        }
                    }
                }
            }
        }
    }
}

// One band through the frame path against the double cascade of its record.
struct Case {
    FILTER_PARA band;
    int32_t rate;
};

const Case kCases[] = {
    {{200, 120, 7, 1}, 192000},   {{320, 60, 7, 1}, 192000},   {{320, 0, 7, 1}, 192000},
    {{320, 60, 7, 1}, 44100},     {{200, -120, 7, 1}, 96000},  {{1000, 120, 7, 0}, 192000},
    {{200, 120, 5, 0}, 48000},    {{10000, -60, 20, 0}, 44100}, {{200000, 120, 7, 2}, 48000},
    {{150000, -120, 7, 2}, 192000}, {{30000, 60, 100, 0}, 96000}, {{190000, 120, 10, 0}, 44100},
};

TEST(PreciseFrame, WithinBoundOfTheDoubleCascade) {
    for (const Case &k : kCases) {
        SCOPED_TRACE(testing::Message() << "band " << k.band.Fc << "/" << k.band.Gain << "/"
                                        << k.band.Q_value << "/" << k.band.FilterType << " at "
                                        << k.rate);
        // 32-bit: noise at -20 dBFS with 24 significant bits; 16-bit: full 16 bits.
        for (const bool sixteen : {false, true}) {
            Host h;
            ASSERT_EQ(peq_set_precision(&h.cfg, PEQ_PRECISION_PRECISE), PEQ_OK);
            const size_t n = 1024 * 96;
            double err_sum = 0, err_sq = 0, amp = 0;
            std::vector<double> x, y;
            if (sixteen) {
                Stream<int16_t> s(k.rate, 1, 1024);
                s.list.group_band[0][0] = k.band;
                const auto in = noise<int16_t>(n, 3276, 3);
                const auto out = s.run(h, in);
                for (size_t i = 0; i < n; ++i) x.push_back(in[i] * 65536.0), y.push_back(out[i] * 65536.0);
                amp = 65536.0;
            } else {
                Stream<int32_t> s(k.rate, 1, 1024);
                s.list.group_band[0][0] = k.band;
                auto in = noise<int32_t>(n, 214748364.0, 3);
                for (auto &v : in) v &= ~0xFF;
                const auto out = s.run(h, in);
                for (size_t i = 0; i < n; ++i) x.push_back(in[i]), y.push_back(out[i]);
                amp = 1.0;
            }
            DoubleSection ref(h.g()->filter_coef[0][0]);
            const size_t skip = n / 4;  // the reference's own start-up is the same, but skip it anyway
            for (size_t i = 0; i < n; ++i) {
                double r = ref.step(x[i]);
                if (sixteen) r = std::fmax(std::fmin(r, 32767 * 65536.0), -32768 * 65536.0);
                else r = std::fmax(std::fmin(r, 2147483647.0), -2147483648.0);
                if (i < skip) continue;
                const double e = (y[i] - r) / amp;  // in output LSB
                err_sum += e;
                err_sq += e * e;
            }
            const double m = static_cast<double>(n - skip);
            const double dc = err_sum / m, rms = std::sqrt(err_sq / m);
            // 32-bit: DC far below -120 dBFS (2147 LSB) and the noise within
            // 6 dB of one rounding to the output word (2 / sqrt(12) LSB);
            // 16-bit: DC below 0.5 LSB, noise within 6 dB of one rounding.
            EXPECT_LT(std::fabs(dc), sixteen ? 0.05 : 0.05) << "DC offset, LSB";
            EXPECT_LT(rms, 2.0 / std::sqrt(12.0)) << "noise floor, LSB";
        }
    }
}

// Frames of any size give one stream; a refused call in between changes
// nothing; choosing the mode again keeps the residuals.
TEST(PreciseState, FramesRefusalsAndRepeatedChoice) {
    const auto x = noise<int32_t>(4096, 1e8, 5);
    auto run = [&](bool split, bool refuse, bool again) {
        Host h;
        EXPECT_EQ(peq_set_precision(&h.cfg, PEQ_PRECISION_PRECISE), PEQ_OK);
        Stream<int32_t> s(192000, 1, 4096);
        s.list.group_band[0][0] = FILTER_PARA{320, 60, 7, 1};
        s.in = x;
        std::vector<int32_t> out;
        PEQ_INFO info{};
        for (int32_t at = 0; at < 4096;) {
            const int32_t len = split ? std::min<int32_t>(1 + (at * 7) % 333, 4096 - at) : 4096;
            s.list.ppp_inputpara.iptr = s.in.data() + at;
            s.list.ppp_inputpara.optr = s.out.data() + at;
            s.list.ppp_inputpara.inputsamples = len;
            EXPECT_EQ(peq_ppp_frame(&h.cfg, &s.list, &info), PEQ_OK);
            if (refuse) {
                PEQ_PL bad = s.list;
                bad.channelnumber = 9;
                EXPECT_EQ(peq_ppp_frame(&h.cfg, &bad, &info), PEQ_ERROR_INVALID_PARAM);
            }
            if (again) {
                EXPECT_EQ(peq_set_precision(&h.cfg, PEQ_PRECISION_PRECISE), PEQ_OK);
            }
            at += len;
        }
        return s.out;
    };
    const auto whole = run(false, false, false);
    EXPECT_EQ(run(true, false, false), whole);
    EXPECT_EQ(run(true, true, false), whole);
    EXPECT_EQ(run(true, false, true), whole);
}

// A band redesigned mid-stream (one band changed while idle: designed in
// the frame that brings it) and a restart by peq_ppp_init: the output
// follows the double cascade that switches records at the same sample.
TEST(PreciseState, RedesignAndRestart) {
    Host h;
    ASSERT_EQ(peq_set_precision(&h.cfg, PEQ_PRECISION_PRECISE), PEQ_OK);
    Stream<int32_t> s(96000, 1, 1024);
    s.list.group_band[0][0] = FILTER_PARA{300, 90, 7, 1};
    auto x = noise<int32_t>(1024 * 40, 1e8, 9);
    std::vector<int32_t> first(x.begin(), x.begin() + 1024 * 20), second(x.begin() + 1024 * 20, x.end());
    const auto y1 = s.run(h, first);
    const FILTER_COEF_FIXED c1 = h.g()->filter_coef[0][0];
    s.list.group_band[0][0] = FILTER_PARA{600, -60, 7, 0};
    const auto y2 = s.run(h, second);
    const FILTER_COEF_FIXED c2 = h.g()->filter_coef[0][0];
    ASSERT_NE(std::memcmp(&c1, &c2, sizeof c1), 0);
    DoubleSection ref(c1);
    double worst = 0;
    for (size_t i = 0; i < x.size(); ++i) {
        if (i == first.size()) {
            DoubleSection next(c2);
            next.x1 = ref.x1, next.x2 = ref.x2, next.y1 = ref.y1, next.y2 = ref.y2;
            ref = next;
        }
        const double r = ref.step(x[i]);
        const double y = i < first.size() ? y1[i] : y2[i - first.size()];
        worst = std::fmax(worst, std::fabs(y - r));
    }
    EXPECT_LT(worst, 8.0) << "LSB";

    // peq_ppp_init: exact again, and chosen anew the precise mode starts
    // from cleared state, like a fresh instance.
    ASSERT_EQ(peq_ppp_init(&h.cfg), PEQ_OK);
    ASSERT_EQ(peq_set_precision(&h.cfg, PEQ_PRECISION_PRECISE), PEQ_OK);
    Host fresh;
    ASSERT_EQ(peq_set_precision(&fresh.cfg, PEQ_PRECISION_PRECISE), PEQ_OK);
    Stream<int32_t> t(96000, 1, 1024);
    t.list.group_band[0][0] = FILTER_PARA{300, 90, 7, 1};
    EXPECT_EQ(t.run(h, first), t.run(fresh, first));
}

}  // namespace
