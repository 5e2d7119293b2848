// Every cascade path the CPU runs (not only the one peq_biquad picks) gives
// the bits of the plain loop over biquad / biquad2: frame samples, delay lines
// of every channel and band, and nothing written past the frame.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "biquad.h"
#include "biquad_fast.h"
#include "biquad_serial.h"
#include "filter_design.h"
#include "fixed_ops_dsp.h"
#include "para_eq.h"

namespace {

using peq::CascadePath;

std::vector<CascadePath> fast_paths() {
    std::vector<CascadePath> out;
    for (int32_t p = 1; p < peq::kCascadePaths; ++p) {
        if (peq::cascade_path_available(static_cast<CascadePath>(p))) {
            out.push_back(static_cast<CascadePath>(p));
        }
    }
    return out;
}

constexpr int32_t kCanary = 0x5A5A5A5A;
constexpr size_t kGuard = 16;  // 32-bit words after the frame

// One instance record with its frame buffer, set up for peq_biquad alone.
struct Rig {
    std::vector<uint64_t> words = std::vector<uint64_t>((sizeof(Global_structure) + 7) / 8);
    std::vector<int32_t> buffer;  // the frame, then kGuard canaries

    Global_structure *g() { return reinterpret_cast<Global_structure *>(words.data()); }

    void set_frame(const std::vector<int32_t> &samples) {
        buffer = samples;
        buffer.resize(samples.size() + kGuard, kCanary);
        g()->outputptr = buffer.data();
    }
};

enum class Coefs { fits_32, any, edge, designed, words, bound };

// Coefficients of the chosen kind; fits_32 and designed stay on the SIMD paths.
FILTER_COEF_FIXED make_coef(std::mt19937 &rng, Coefs kind) {
    std::uniform_int_distribution<int32_t> any(INT32_MIN, INT32_MAX);
    FILTER_COEF_FIXED k{};
    k.scalefactor = (rng() & 1) ? SHEVSCALE : PEAKSCALE;
    switch (kind) {
        case Coefs::any:
            k = {any(rng), any(rng), any(rng), k.scalefactor, any(rng), any(rng)};
            break;
        case Coefs::fits_32: {
            // Five values with sum |c| <= 2^32 - 16: each within 2^32 / 5.
            std::uniform_int_distribution<int32_t> fifth(-858993456, 858993456);
            k = {fifth(rng), fifth(rng), fifth(rng), k.scalefactor, fifth(rng), fifth(rng)};
            break;
        }
        case Coefs::edge: {
            // sum |c| exactly 2^32 - 16, the largest the 32-bit sums accept.
            const int32_t big = (rng() & 1) ? INT32_MIN : -INT32_MAX;
            const int32_t rest = static_cast<int32_t>((int64_t{1} << 32) - 16 + big);
            const int32_t sign = (rng() & 1) ? 1 : -1;
            switch (rng() % 3) {
                case 0: k = {sign * rest, big, 0, k.scalefactor, 0, 0}; break;
                case 1: k = {0, sign * rest, 0, k.scalefactor, big, 0}; break;
                default: k = {big, 0, 0, k.scalefactor, 0, sign * rest}; break;
            }
            break;
        }
        case Coefs::words: {
            // Within the 32-bit sums, upper and lower words at their edges
            // (the AVX2 lanes split 16-bit inputs' terms by words): low word
            // 0x8000, 0x7FFF, 0xFFFF, 0 or any, upper word within 2^32 / 5.
            // One section in twelve has a b at or above 0x7FFF8000, whose
            // upper word with the low word's carry is 2^15: no word holds it;
            // or, as often, one just below, the largest the words take.
            std::uniform_int_distribution<int32_t> upper(-0x3332, 0x3332);
            const uint32_t lows[] = {0x8000, 0x7FFF, 0xFFFF, 0, static_cast<uint32_t>(rng() & 0xFFFF)};
            auto word_edge = [&] {
                const uint32_t lo = lows[rng() % 5];
                return static_cast<int32_t>(static_cast<uint32_t>(upper(rng)) << 16 | lo);
            };
            k = {word_edge(), word_edge(), word_edge(), k.scalefactor, word_edge(), word_edge()};
            if (rng() % 12 == 0) {
                const uint32_t r = rng() & 0xFFFF;
                const int32_t top = static_cast<int32_t>(
                    r & 0x8000 ? (r & 1 ? 0x7FFF7FFFu : 0x7FFE8000u) : 0x7FFF8000u | (r & 0x7FFF));
                const int32_t which = static_cast<int32_t>(rng() % 3);
                k = {which == 0 ? top : 0, which == 1 ? top : 0, which == 2 ? top : 0,
                     k.scalefactor, word_edge(), 0};
            }
            break;
        }
        case Coefs::bound:
            // b0 = 2^30 alone: the sum is floor(x / 4) (style 4's samples).
            k = {1 << 30, 0, 0, k.scalefactor, 0, 0};
            break;
        case Coefs::designed: {
            const int32_t rates[] = {8000, 32000, 44100, 48000, 96000, 192000};
            const int32_t rate = rates[rng() % 6];
            FILTER_PARA p{};
            p.FilterType = static_cast<PEQ_I32>(rng() % 3);
            p.Fc = static_cast<PEQ_I32>(200 + rng() % (static_cast<uint32_t>(rate) * 5 - 200));
            p.Gain = static_cast<PEQ_I32>(rng() % 241) - 120;
            p.Q_value = static_cast<PEQ_I32>(1 + rng() % 100);
            peq_design_band(rate, &p, &k);
            break;
        }
    }
    return k;
}

std::vector<int32_t> make_samples(std::mt19937 &rng, size_t n, bool sixteen, int style) {
    std::vector<int32_t> out(n);
    const int32_t lo = sixteen ? INT16_MIN : INT32_MIN, hi = sixteen ? INT16_MAX : INT32_MAX;
    std::uniform_int_distribution<int32_t> full(lo, hi), small(-300, 300);
    for (size_t i = 0; i < n; ++i) {
        switch (style) {
            case 0: out[i] = full(rng); break;
            case 1: out[i] = (i & 1) ? lo : hi; break;               // full-scale square
            case 2: out[i] = (rng() % 4 == 0) ? lo : full(rng); break;  // many minima
            case 4: {
                // With Coefs::bound, sums at and beside the saturation bounds
                // -2^(30 - k) and 2^(30 - k) - 1 of both shifts (32-bit: sum
                // x / 4; 16-bit: x * 2^14, only multiples of 2^14).
                static const int32_t wide[] = {
                    -(1 << 30) - 4, -(1 << 30),    -(1 << 30) + 3, (1 << 30) - 8,
                    (1 << 30) - 4,  (1 << 30) - 1, (1 << 30),      (1 << 30) + 4,
                    -(1 << 27) - 4, -(1 << 27),    -(1 << 27) + 3, (1 << 27) - 8,
                    (1 << 27) - 4,  (1 << 27) - 1, (1 << 27),      (1 << 27) + 4};
                static const int32_t narrow[] = {-(1 << 14) - 1, -(1 << 14),     (1 << 14) - 1,
                                                 1 << 14,        -(1 << 11) - 1, -(1 << 11),
                                                 (1 << 11) - 1,  1 << 11};
                out[i] = sixteen ? narrow[rng() % 8] : wide[rng() % 16];
                break;
            }
            default: out[i] = small(rng); break;
        }
    }
    return out;
}

// The 16-bit path packs two samples a word in the rig's buffer.
std::vector<int32_t> pack(const std::vector<int32_t> &samples, bool sixteen) {
    if (!sixteen) return samples;
    std::vector<int32_t> words((samples.size() + 1) / 2, 0);
    auto *p = reinterpret_cast<int16_t *>(words.data());
    for (size_t i = 0; i < samples.size(); ++i) p[i] = static_cast<int16_t>(samples[i]);
    return words;
}

struct Frame {
    int32_t channels, count, bitwidth, blkmode, chanmask, chanfilsel;
    int32_t grpinfo[NGROUPS];
};

// A section whose sums leave 32 bits on three minima in a row (3 * 2^30):
// the vector paths must give its channel the 64-bit sums.
constexpr FILTER_COEF_FIXED kOffPath = {INT32_MIN, INT32_MIN, INT32_MIN, PEAKSCALE, 0, 0};

struct Extra {
    int32_t off_group = -1, off_band = 0;  // one section set to kOffPath
    std::vector<int32_t> counts;           // per call, in place of f.count
    bool odd_outputs = false;              // delay lines with odd y1, y2 as well
};

// Runs consecutive frames through the reference and through `path` on two
// copies of one record and compares everything the cascade writes.
void expect_same(CascadePath path, const Frame &f, Coefs kind, uint32_t seed, int calls,
                 int style, const Extra &extra = Extra{}) {
    SCOPED_TRACE(testing::Message()
                 << peq::cascade_path_name(path) << " seed " << seed << " channels "
                 << f.channels << " count " << f.count << " width " << f.bitwidth
                 << " layout " << f.blkmode << " mask " << f.chanmask << " sel " << f.chanfilsel
                 << " kind " << static_cast<int>(kind) << " style " << style);
    std::mt19937 rng(seed);
    Rig ref, fast;
    Global_structure *g = ref.g();
    std::memset(g, 0, sizeof(Global_structure));
    g->channelnumber = f.channels;
    g->blknum = f.count;
    g->bitwidth = f.bitwidth;
    g->blkmode = f.blkmode;
    g->chanmask = f.chanmask;
    g->chanfilsel = f.chanfilsel;
    for (int32_t m = 0; m < NGROUPS; ++m) g->grpinfo[m] = f.grpinfo[m];
    for (auto &group : g->filter_coef) {
        for (auto &k : group) k = make_coef(rng, kind);
    }
    if (extra.off_group >= 0) g->filter_coef[extra.off_group][extra.off_band] = kOffPath;
    std::uniform_int_distribution<int32_t> any(INT32_MIN, INT32_MAX);
    // The kernels only ever store even outputs (2s); a record written some
    // other way may hold odd ones, and every path must still match.
    const int32_t even = extra.odd_outputs ? -1 : ~1;
    for (auto &chan : g->filter_vars) {
        for (auto &v : chan) v = {any(rng), any(rng), any(rng) & even, any(rng) & even};
    }
    for (auto &chan : g->filter_vars_16) {
        for (auto &v : chan) {
            v = {any(rng) & 0xFFFF, any(rng) & even, any(rng) & 0xFFFF, any(rng) & even};
        }
    }
    fast.words = ref.words;
    const bool sixteen = f.bitwidth == INPUTBITS;
    if (!extra.counts.empty()) calls = static_cast<int>(extra.counts.size());
    for (int call = 0; call < calls; ++call) {
        const int32_t count = extra.counts.empty() ? f.count : extra.counts[size_t(call)];
        SCOPED_TRACE(testing::Message() << "call " << call << " count " << count);
        ref.g()->blknum = fast.g()->blknum = count;
        const auto words = pack(make_samples(rng, size_t(count) * size_t(f.channels), sixteen,
                                             style), sixteen);
        ref.set_frame(words);
        fast.set_frame(words);
        peq::cascade_run(ref.g(), CascadePath::reference);
        peq::cascade_run(fast.g(), path);
        ASSERT_EQ(ref.buffer, fast.buffer);
        ASSERT_EQ(0, std::memcmp(ref.g()->filter_vars, fast.g()->filter_vars,
                                 sizeof(ref.g()->filter_vars)));
        ASSERT_EQ(0, std::memcmp(ref.g()->filter_vars_16, fast.g()->filter_vars_16,
                                 sizeof(ref.g()->filter_vars_16)));
    }
}

Frame all_channels(int32_t channels, int32_t count, int32_t bitwidth, int32_t blkmode,
                   int32_t bands) {
    Frame f{channels, count, bitwidth, blkmode, 0xFF, 0, {bands, 0, 0, 0, 0, 0, 0, 0}};
    return f;
}

TEST(FastPath, TheWidestAvailableLanesWin) {
    ASSERT_FALSE(fast_paths().empty());
    const CascadePath best = peq::cascade_path_best();
    EXPECT_TRUE(peq::cascade_path_available(best));
    if (peq::cascade_path_available(CascadePath::avx2)) {
        EXPECT_EQ(best, CascadePath::avx2);
    } else if (peq::cascade_path_available(CascadePath::sse41)) {
        EXPECT_EQ(best, CascadePath::sse41);
    } else if (peq::cascade_path_available(CascadePath::neon)) {
        EXPECT_EQ(best, CascadePath::neon);
    } else if (PEQ_DSP_INSTRUCTIONS) {
        // The plain loop with the section kernels on DSP instructions.
        EXPECT_EQ(best, CascadePath::dsp);
    } else {
        // Without SIMD the plain loop beats the scalar band pipeline.
        EXPECT_EQ(best, CascadePath::reference);
    }
}

TEST(FastPath, SumTestAcceptsExactlyThe32BitRange) {
    struct Row {
        FILTER_COEF_FIXED k;
        bool fits;
    };
    const int32_t edge = static_cast<int32_t>((int64_t{1} << 32) - 16 - (int64_t{1} << 31));
    const Row rows[] = {
        {{0, 1 << 29, 0, 4, 0, 0}, true},
        {{INT32_MIN, edge, 0, 4, 0, 0}, true},            // 2^32 - 16
        {{INT32_MIN, edge + 1, 0, 4, 0, 0}, false},       // 2^32 - 15
        {{0, INT32_MIN, 0, 32, 0, -edge}, true},
        {{INT32_MIN, INT32_MIN, 0, 4, 0, 0}, false},
        {{1 << 30, 1 << 30, 1 << 30, 4, 1 << 30, 0}, false},  // 2^32
        {{1 << 30, 1 << 30, 1 << 30, 4, (1 << 30) - 16, 0}, true},
    };
    for (size_t i = 0; i < sizeof(rows) / sizeof(rows[0]); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(peq::section_sum_fits_32(rows[i].k), rows[i].fits);
    }
}

// Designed bands take the SIMD paths: the scenes, every shelving band, and
// peaking bands up to +12 dB or with Q of at least 1 (wider boosts can make
// b0 large enough to need the 64-bit sums), on a grid of rates.
TEST(FastPath, DesignedBandsSumInside32Bits) {
    const int32_t rates[] = {8000, 16000, 22050, 32000, 44100, 48000, 96000, 192000};
    for (int32_t rate : rates) {
        for (const PREDETEMIED_SCENES &s : scene) {
            for (int32_t b = 0; b < s.bandsnumber; ++b) {
                FILTER_COEF_FIXED k{};
                peq_design_band(rate, &s.filterPara[b], &k);
                EXPECT_TRUE(peq::section_sum_fits_32(k)) << rate << " " << s.filterPara[b].Fc;
            }
        }
        for (int32_t type = 0; type < 3; ++type) {
            for (int32_t fc = 100; fc < rate * 5; fc = fc * 5 / 4) {
                for (int32_t gain = -200; gain <= 200; gain += 20) {
                    for (int32_t q : {1, 3, 7, 10, 14, 30, 70, 100, 200}) {
                        if (type == 0 && gain > 120 && q < 10) continue;
                        const FILTER_PARA p{fc, gain, q, type};
                        FILTER_COEF_FIXED k{};
                        peq_design_band(rate, &p, &k);
                        ASSERT_TRUE(peq::section_sum_fits_32(k))
                            << rate << " Hz, type " << type << " Fc " << fc << " gain " << gain
                            << " Q " << q;
                    }
                }
            }
        }
    }
}

// Every count from 0 to 64 and a few long odd ones, every channel count,
// both layouts and widths, ten bands, state carried over three calls.
// 76-78 and 86-88: ten bands' pipeline of one or two columns (96-step
// chunks) ends either side of a chunk's end (mono at skew 2 runs count + 19
// steps, stereo at skew 1 count + 9).
TEST(FastPath, EveryCountChannelsLayoutsAndWidths) {
    uint32_t seed = 1;
    std::vector<int32_t> counts;
    for (int32_t n = 0; n <= 64; ++n) counts.push_back(n);
    for (int32_t n : {76, 77, 78, 86, 87, 88, 97, 255, 1023, 1024, 1025, 1031}) counts.push_back(n);
    for (CascadePath path : fast_paths()) {
        for (int32_t channels = 1; channels <= NPCMCHANS; ++channels) {
            for (int32_t count : counts) {
                for (int32_t width : {16, 32}) {
                    for (int32_t layout : {0, 1}) {
                        const Coefs kind = seed % 3 == 0 ? Coefs::designed : Coefs::fits_32;
                        expect_same(path, all_channels(channels, count, width, layout, 10), kind,
                                    seed, 3, static_cast<int>(seed % 4));
                        ++seed;
                        if (HasFatalFailure()) return;
                    }
                }
            }
        }
    }
}

// 0 to 10 bands, and channels whose groups differ in size (one job per band
// count), routing through chanfilsel and disabled channels.
TEST(FastPath, BandCountsRoutingAndMasks) {
    uint32_t seed = 1000;
    for (CascadePath path : fast_paths()) {
        for (int32_t bands = 0; bands <= BANDSINGRP; ++bands) {
            for (int32_t channels : {1, 2, 3, 8}) {
                expect_same(path, all_channels(channels, 37, 16, 0, bands), Coefs::fits_32, seed++,
                            2, 0);
                expect_same(path, all_channels(channels, 64, 32, 1, bands), Coefs::fits_32, seed++,
                            2, 0);
            }
        }
        std::mt19937 rng(7);
        for (int trial = 0; trial < 60; ++trial) {
            Frame f{};
            f.channels = static_cast<int32_t>(1 + rng() % NPCMCHANS);
            f.count = static_cast<int32_t>(rng() % 80);
            f.bitwidth = (rng() & 1) ? 16 : 24;
            f.blkmode = static_cast<int32_t>(rng() & 1);
            f.chanmask = static_cast<int32_t>(rng());
            f.chanfilsel = static_cast<int32_t>(rng());
            for (int32_t &b : f.grpinfo) b = static_cast<int32_t>(rng() % 14) - 2;  // -2..11
            expect_same(path, f, Coefs::fits_32, seed++, 3, static_cast<int>(trial % 4));
            if (HasFatalFailure()) return;
        }
    }
}

// Every band count on every channel count, at the pipeline's short and long
// frames (fewer samples than bands, one chunk, many chunks and an odd tail;
// 27 and 9: a drain that spans two chunks of steps, and a frame whose fill
// is most of it, where the vectors of rows not started and of rows finished
// drop out of the steps).
TEST(FastPath, EveryBandCountOnEveryChannelCount) {
    uint32_t seed = 2000;
    for (CascadePath path : fast_paths()) {
        for (int32_t bands = 0; bands <= BANDSINGRP; ++bands) {
            for (int32_t channels = 1; channels <= NPCMCHANS; ++channels) {
                for (int32_t count : {1, 5, 9, 27, 33, 1031}) {
                    const int32_t width = seed % 2 ? 16 : 32;
                    expect_same(path, all_channels(channels, count, width, int32_t(seed % 3 == 0),
                                                   bands),
                                Coefs::fits_32, seed, 2, static_cast<int>(seed % 4));
                    ++seed;
                    if (HasFatalFailure()) return;
                }
            }
        }
    }
}

// Jobs of one vector, and on AVX2 of two on 16-bit frames or with a half
// second vector, take skew 2 only on frames long enough to pay for its
// fill: frames just below and above that length, in turn on one record, so
// that delay lines pass between the two skews. Two-vector jobs also with
// coefficients at the words' edges (some keep the 32x32 form).
TEST(FastPath, FewVectorJobsAcrossTheSkewChoice) {
    uint32_t seed = 2500;
    for (CascadePath path : fast_paths()) {
        for (int32_t channels : {1, 2, 3, 4, 5, 8}) {
            for (int32_t bands = 1; bands <= BANDSINGRP && bands * channels <= 16; ++bands) {
                const int32_t edge = (5 * bands + 32) / 2;  // the longest skew-1 frame
                Extra extra;
                extra.counts = {edge + 1, edge, edge + 2, edge - 1, 1, edge + 1, 64, edge, 1031};
                const bool two = bands * channels > 8;
                const bool half = bands * channels <= 12;
                const int32_t width = (two && !half) || seed % 2 ? 16 : 32;
                for (const Coefs kind : {Coefs::fits_32, Coefs::words}) {
                    if (kind == Coefs::words && !two) continue;
                    expect_same(path,
                                all_channels(channels, 0, width, int32_t(seed % 3 == 0), bands),
                                kind, seed, 0, static_cast<int>(seed % 4), extra);
                    ++seed;
                    if (HasFatalFailure()) return;
                }
            }
        }
    }
}

// Channels routed to groups of different sizes share one job (in columns of
// their own or stacked in shared ones); a channel with a section off the
// 32-bit sums takes the plain kernels while the rest stay on the lanes;
// frames of changing size carry the delay lines on.
TEST(FastPath, MixedGroupsOffPathSectionsAndChangingFrames) {
    struct Row {
        int32_t channels, chanmask, chanfilsel;
        int32_t grpinfo[NGROUPS];
        int32_t off_group, off_band;
    };
    // chanfilsel: three bits a channel, channel 0 lowest.
    const Row rows[] = {
        {8, 0xFF, 0xFAC688, {1, 2, 3, 4, 5, 6, 7, 8}, -1, 0},        // 8 channels, 8 sizes
        {8, 0xFF, 0xFAC688, {10, 1, 10, 2, 9, 3, 8, 4}, -1, 0},
        {6, 0x3F, 0x000249, {10, 3, 0, 0, 0, 0, 0, 0}, -1, 0},       // 10 and 3 bands
        {8, 0xFF, 0x000000, {10, 0, 0, 0, 0, 0, 0, 0}, 0, 4},        // every channel off the lanes
        {8, 0xFF, 0x000008, {10, 6, 0, 0, 0, 0, 0, 0}, 1, 5},        // channel 1 alone, last band
        {8, 0xFF, 0x000008, {10, 6, 0, 0, 0, 0, 0, 0}, 1, 0},        // channel 1 alone, first band
        {3, 0x05, 0x000048, {2, 10, 7, 0, 0, 0, 0, 0}, 1, 9},        // a disabled channel between
        {2, 0x03, 0x000008, {10, 10, 0, 0, 0, 0, 0, 0}, 0, 9},       // stereo, one channel plain
        {1, 0x01, 0x000000, {10, 0, 0, 0, 0, 0, 0, 0}, 0, 0},        // mono plain
        {1, 0x01, 0x000000, {10, 0, 0, 0, 0, 0, 0, 0}, 0, 9},        // its last block of four
        {1, 0x01, 0x000000, {7, 0, 0, 0, 0, 0, 0, 0}, 0, 5},
        // Channels stacked in shared columns, one above the other:
        {2, 0x03, 0x000008, {10, 3, 0, 0, 0, 0, 0, 0}, -1, 0},       // 13 sections in one column
        {8, 0xFF, 0x208208, {10, 3, 0, 0, 0, 0, 0, 0}, -1, 0},       // 10 and 3 alternating
        {8, 0xFF, 0xFAC688, {10, 9, 8, 7, 6, 5, 4, 3}, -1, 0},
        {4, 0x0F, 0x000688, {1, 2, 3, 4, 0, 0, 0, 0}, 2, 1},         // and one channel plain
        // Channel 0 alone short: stacked under the long one, or beside it.
        {2, 0x03, 0x000008, {3, 10, 0, 0, 0, 0, 0, 0}, -1, 0},
        {8, 0xFF, 0x249248, {3, 10, 0, 0, 0, 0, 0, 0}, -1, 0},
        {4, 0x0F, 0x000248, {1, 9, 0, 0, 0, 0, 0, 0}, -1, 0},
        {3, 0x07, 0x000048, {0, 6, 0, 0, 0, 0, 0, 0}, -1, 0},        // channel 0 no bands
        // Two band counts alternating, as two jobs of one band count each:
        {8, 0xFF, 0x208208, {8, 4, 0, 0, 0, 0, 0, 0}, -1, 0},
        {4, 0x0F, 0x000208, {10, 3, 0, 0, 0, 0, 0, 0}, -1, 0},
        {8, 0xFF, 0x208208, {6, 3, 0, 0, 0, 0, 0, 0}, 1, 2},         // and one group plain
        // Jobs of one vector, whose rows run two steps apart:
        {1, 0x01, 0x000000, {4, 0, 0, 0, 0, 0, 0, 0}, -1, 0},
        {2, 0x03, 0x000008, {6, 1, 0, 0, 0, 0, 0, 0}, -1, 0},        // stacked too
        {3, 0x07, 0x000000, {2, 0, 0, 0, 0, 0, 0, 0}, -1, 0},
        // Jobs of two vectors (on 16-bit frames two steps apart as well):
        {1, 0x01, 0x000000, {9, 0, 0, 0, 0, 0, 0, 0}, -1, 0},
        {3, 0x07, 0x000088, {5, 4, 3, 0, 0, 0, 0, 0}, -1, 0},        // stacked or not
        {3, 0x07, 0x000088, {6, 6, 2, 0, 0, 0, 0, 0}, 1, 2},         // and one channel plain
    };
    // 48/49 and 92/93: stereo 10 and 3 bands change plan there (stacked at
    // skew 1, side by side, stacked at skew 2).
    const std::vector<int32_t> counts = {64, 1, 0, 2, 256, 7, 1031, 27, 3, 40, 64, 48, 49, 92, 93, 92};
    uint32_t seed = 3000;
    for (CascadePath path : fast_paths()) {
        for (const Row &r : rows) {
            for (int32_t width : {16, 32}) {
                for (int32_t layout : {0, 1}) {
                    Frame f{r.channels, 0, width, layout, r.chanmask, r.chanfilsel, {}};
                    for (int32_t m = 0; m < NGROUPS; ++m) f.grpinfo[m] = r.grpinfo[m];
                    Extra extra;
                    extra.off_group = r.off_group;
                    extra.off_band = r.off_band;
                    extra.counts = counts;
                    expect_same(path, f, Coefs::designed, seed++, 0, 2, extra);
                    if (HasFatalFailure()) return;
                }
            }
        }
    }
}

// Delay lines with odd outputs, which no kernel writes: a path that keeps
// halves of y must leave such sections to the plain kernels.
TEST(FastPath, DelayLinesWithOddOutputs) {
    uint32_t seed = 4000;
    Extra extra;
    extra.odd_outputs = true;
    for (CascadePath path : fast_paths()) {
        for (int32_t channels : {1, 2, 3, 8}) {
            for (int32_t width : {16, 32}) {
                expect_same(path, all_channels(channels, 37, width, 0, 10), Coefs::designed, seed++,
                            2, 0, extra);
                if (HasFatalFailure()) return;
            }
        }
    }
}

// Extreme data: full-scale and saturating inputs, coefficients at the edge of
// the 32-bit sum test, and any coefficients at all (the 64-bit fallback).
// Two bands as well as ten: jobs whose last vector is a half vector (one
// section a 64-bit lane) on both vector paths; mono 7, stereo 4 and eight
// channels' one band: one-vector jobs that AVX2 runs as two half vectors at
// skew 2.
TEST(FastPath, ExtremeInputsAndCoefficients) {
    uint32_t seed = 5000;
    for (CascadePath path : fast_paths()) {
        for (Coefs kind : {Coefs::edge, Coefs::any}) {
            for (int32_t channels : {1, 2, 5, 8}) {
                for (int32_t count : {1, 2, 9, 10, 11, 64, 301}) {
                    for (int32_t width : {16, 32}) {
                        for (int32_t bands : {1, 2, 4, 7, 10}) {
                            for (int style = 0; style < 3; ++style) {
                                expect_same(path, all_channels(channels, count, width, 0, bands),
                                            kind, seed++, 2, style);
                                if (HasFatalFailure()) return;
                            }
                        }
                    }
                }
            }
        }
    }
}

// Sums at the saturation bounds, beside them and past them, for both scale
// shifts: band 0 takes them from the samples, the bands above the saturated
// outputs (mono 7, stereo 4 and four channels' 2 bands: two half vectors).
TEST(FastPath, SumsAtTheSaturationBounds) {
    uint32_t seed = 5500;
    for (CascadePath path : fast_paths()) {
        for (int32_t channels : {1, 2, 3, 4, 8}) {
            for (int32_t width : {16, 32}) {
                for (int32_t bands : {2, 4, 7, 10}) {
                    expect_same(path, all_channels(channels, 300, width, 0, bands), Coefs::bound,
                                seed++, 2, 4);
                    if (HasFatalFailure()) return;
                }
            }
        }
    }
}

// Forbids AVX2's zmm form for one scope (lane_zmm_allow), so that the same
// data runs on the two half vectors.
struct ZmmForbidden {
    ZmmForbidden() { peq::lane_zmm_allow(false); }
    ~ZmmForbidden() { peq::lane_zmm_allow(true); }
    ZmmForbidden(const ZmmForbidden &) = delete;
    ZmmForbidden &operator=(const ZmmForbidden &) = delete;
};

// AVX2's one-vector jobs at skew 2 run where the CPU has AVX-512 as one zmm
// of 64-bit lanes (five to eight sections: mono 5-8 bands, stereo 3-4, four
// channels' two bands, eight channels' one band) or one ymm of them (four or
// fewer), where it has not as two half vectors or one: both forms on the
// same data against the plain kernels, with
// frames that span several staged chunks (the state kept in the bank
// between them) and short frames that take skew 1 between them, random,
// edge and any coefficients, extreme inputs and the sums at the saturation
// bounds.
TEST(FastPath, OneZmmAndTwoHalfVectorsMatchThePlainKernels) {
    if (!peq::cascade_path_available(CascadePath::avx2)) GTEST_SKIP() << "no AVX2";
#if defined(__i386__) || defined(__x86_64__)
    const bool avx512 = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
                        __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512bw");
#else
    const bool avx512 = false;
#endif
    EXPECT_EQ(avx512, peq::lane_zmm_available());
    struct Data {
        Coefs kind;
        int style;
    };
    const Data data[] = {{Coefs::fits_32, 0}, {Coefs::designed, 3}, {Coefs::edge, 1},
                         {Coefs::edge, 2},    {Coefs::any, 0},      {Coefs::bound, 4}};
    const int32_t shapes[][2] = {{1, 5}, {1, 6}, {1, 7}, {1, 8}, {2, 3}, {2, 4}, {4, 2}, {8, 1},
                                 {1, 1}, {1, 2}, {1, 3}, {1, 4}, {2, 1}, {2, 2}, {3, 1}, {4, 1}};
    Extra extra;
    extra.counts = {300, 1, 33, 64, 2, 31, 1031, 40};
    for (const bool zmm : {true, false}) {
        if (zmm && !avx512) continue;
        std::unique_ptr<ZmmForbidden> off(zmm ? nullptr : new ZmmForbidden);
        SCOPED_TRACE(zmm ? "64-bit lanes" : "half vectors");
        uint32_t seed = 7000;
        for (const auto &shape : shapes) {
            for (const Data &d : data) {
                for (int32_t width : {16, 32}) {
                    expect_same(CascadePath::avx2,
                                all_channels(shape[0], 0, width, int32_t(seed % 2), shape[1]),
                                d.kind, seed, 0, d.style, extra);
                    ++seed;
                    if (HasFatalFailure()) return;
                }
            }
        }
    }
}

// 16-bit frames whose coefficients sit at the edges of their words, every
// band count on 1 to 8 channels, frames of changing size carrying the state
// on, full-scale and minimum inputs; some jobs hold a b no word split takes.
TEST(FastPath, WordEdgeCoefficientsOn16BitFrames) {
    uint32_t seed = 6000;
    Extra extra;
    extra.counts = {64, 1, 0, 2, 256, 7, 1031, 27, 3};
    for (CascadePath path : fast_paths()) {
        for (int32_t bands = 1; bands <= BANDSINGRP; ++bands) {
            for (int32_t channels = 1; channels <= NPCMCHANS; ++channels) {
                expect_same(path, all_channels(channels, 0, 16, int32_t(seed % 2), bands),
                            Coefs::words, seed, 0, static_cast<int>(seed % 3), extra);
                ++seed;
                if (HasFatalFailure()) return;
            }
        }
    }
}

// The scalar pipelines of short cascades, called directly (every target
// builds them), against the plain kernels channel by channel: outputs, delay
// lines, and the frame's other channel untouched. Frames of 0 to 64 samples
// and long odd ones carry the state on; the coefficients include any values
// at all (64-bit sums) and a section that saturates on every sample.
template <typename S, typename V>
void expect_serial_same(int32_t channels, int32_t bands, Coefs kind, bool saturating,
                        bool interleaved, uint32_t seed) {
    const bool sixteen = sizeof(S) == 2;
    SCOPED_TRACE(testing::Message() << "channels " << channels << " bands " << bands << " width "
                                    << (sixteen ? 16 : 32) << " kind " << static_cast<int>(kind)
                                    << " saturating " << saturating << " interleaved "
                                    << interleaved << " seed " << seed);
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int32_t> any(INT32_MIN, INT32_MAX);
    FILTER_COEF_FIXED coef[2][peq::kSerialBands];
    V ref[2][peq::kSerialBands], got[2][peq::kSerialBands];
    for (int32_t c = 0; c < 2; ++c) {
        for (int32_t j = 0; j < peq::kSerialBands; ++j) {
            coef[c][j] = make_coef(rng, kind);
            // Q5.26 b0 near 2: with full-scale inputs every sum leaves the range.
            if (saturating && j == 0) coef[c][j] = {INT32_MAX, 0, 0, SHEVSCALE, 0, 0};
            // Odd outputs only with any coefficients: the kernels write even ones.
            const int32_t even = kind == Coefs::any ? -1 : ~1;
            const int32_t xmask = sixteen ? 0xFFFF : -1;
            ref[c][j].x1 = any(rng) & xmask;
            ref[c][j].x2 = any(rng) & xmask;
            ref[c][j].y1 = any(rng) & even;
            ref[c][j].y2 = any(rng) & even;
            got[c][j] = ref[c][j];
        }
    }
    // One spare channel the kernels must leave alone.
    const int32_t width = channels + 1;
    std::vector<int32_t> counts;
    for (int32_t n = 0; n <= 64; ++n) counts.push_back(n);
    for (int32_t n : {1031, 3, 255, 1}) counts.push_back(n);
    for (int32_t count : counts) {
        SCOPED_TRACE(count);
        const auto samples = make_samples(rng, size_t(count) * size_t(width), sixteen,
                                          saturating ? 1 : static_cast<int>(seed % 4));
        std::vector<S> a(samples.begin(), samples.end()), b = a;
        const ptrdiff_t stride = interleaved ? width : 1;
        auto start = [&](int32_t c) { return interleaved ? c : ptrdiff_t{c} * count; };
        for (int32_t c = 0; c < channels; ++c) {
            for (int32_t j = 0; j < bands; ++j) {
                if constexpr (sixteen) {
                    biquad(a.data() + start(c), a.data() + start(c), &coef[c][j], &ref[c][j],
                           int32_t(stride), count);
                } else {
                    biquad2(a.data() + start(c), a.data() + start(c), &coef[c][j], &ref[c][j],
                            int32_t(stride), count);
                }
            }
        }
        if (channels == 1) {
            if constexpr (sixteen) {
                peq::serial_chain16(b.data(), stride, count, coef[0], got[0], bands);
            } else {
                peq::serial_chain32(b.data(), stride, count, coef[0], got[0], bands);
            }
        } else {
            S *const x[2] = {b.data() + start(0), b.data() + start(1)};
            const FILTER_COEF_FIXED *const k[2] = {coef[0], coef[1]};
            V *const v[2] = {got[0], got[1]};
            if constexpr (sixteen) {
                peq::serial_pair16(x, stride, count, k, v, bands);
            } else {
                peq::serial_pair32(x, stride, count, k, v, bands);
            }
        }
        ASSERT_EQ(a, b);
        ASSERT_EQ(0, std::memcmp(ref, got, sizeof(ref)));
    }
}

TEST(FastPath, SerialPipelinesMatchThePlainKernels) {
    struct Row {
        int32_t channels, bands;
    };
    const Row rows[] = {{1, 1}, {1, 2}, {1, 3}, {1, 4}, {2, 1}, {2, 2}};
    uint32_t seed = 6000;
    for (const Row &r : rows) {
        for (Coefs kind : {Coefs::designed, Coefs::any, Coefs::edge}) {
            for (bool saturating : {false, true}) {
                for (bool interleaved : {true, false}) {
                    expect_serial_same<PEQ_I16, FILTER_VARS_16>(r.channels, r.bands, kind,
                                                                saturating, interleaved, seed++);
                    if (HasFatalFailure()) return;
                    expect_serial_same<PEQ_I32, FILTER_VARS>(r.channels, r.bands, kind,
                                                             saturating, interleaved, seed++);
                    if (HasFatalFailure()) return;
                }
            }
        }
    }
}

}  // namespace
