// biquad_loop_test.cpp - the channel and band loop: routing of channels to
// groups, the cascade in band order, interleaved and block layouts, both
// sample widths with their own delay lines.
//
// The instance is zeroed and reset here, then given its frame fields by hand.
// Sections with an obvious effect make the routing visible: group m scales by
// (m + 1) / 8, a negated one-sample delay shows which elements a channel runs
// over and in which order.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "biquad.h"
#include "filter_design.h"
#include "para_eq.h"

namespace {

constexpr FILTER_COEF_FIXED kNegatedDelay = {0, 0, 0, 4, 0, -(1 << 29)};  // y[n] = -x[n-1]

// Gain (m + 1) / 8 at shift 2, exact on multiples of 8.
FILTER_COEF_FIXED group_gain(int m) { return {0, (m + 1) << 26, 0, 4, 0, 0}; }

struct Width {
    PEQ_I32 bitwidth;
    int bytes;
    int64_t unit;  // a 16-bit value v is held as v * unit
};
const Width kWidths[] = {{16, 2, 1}, {32, 4, 65536}, {24, 4, 65536}};

std::unique_ptr<Global_structure> fresh_instance() {
    auto g = std::make_unique<Global_structure>();
    reset(g.get());
    return g;
}

// A frame buffer of either width, with room for a canary region after it.
class Buffer {
public:
    Buffer(const Width &w, size_t n, size_t tail = 8) : w_(w), n_(n) {
        if (w.bytes == 2) s16_.assign(n + tail, static_cast<int16_t>(0x5A5A));
        else s32_.assign(n + tail, 0x5A5A5A5A);
    }
    void set(size_t e, int64_t v16) {
        if (w_.bytes == 2) s16_[e] = static_cast<int16_t>(v16);
        else s32_[e] = static_cast<int32_t>(v16 * w_.unit);
    }
    // Element e on the 16-bit scale (exact for the values used here).
    int64_t get(size_t e) const {
        return w_.bytes == 2 ? int64_t{s16_[e]} : int64_t{s32_[e]} / w_.unit;
    }
    int64_t raw(size_t e) const { return w_.bytes == 2 ? int64_t{s16_[e]} : int64_t{s32_[e]}; }
    void *data() { return w_.bytes == 2 ? static_cast<void *>(s16_.data()) : s32_.data(); }
    bool tail_intact() const {
        for (size_t e = n_; e < (w_.bytes == 2 ? s16_.size() : s32_.size()); ++e) {
            if (raw(e) != (w_.bytes == 2 ? 0x5A5A : 0x5A5A5A5A)) return false;
        }
        return true;
    }

private:
    Width w_;
    size_t n_;
    std::vector<int16_t> s16_;
    std::vector<int32_t> s32_;
};

void set_frame(Global_structure *g, const Width &w, PEQ_I32 channels, PEQ_I32 blknum,
               PEQ_I32 blkmode, Buffer &buf) {
    g->bitwidth = w.bitwidth;
    g->channelnumber = channels;
    g->blknum = blknum;
    g->blkmode = blkmode;
    g->outputptr = buf.data();
    g->inputptr = nullptr;  // the loop works on the output buffer alone
}

bool state_untouched(const Global_structure *g, bool wide, int i, int j) {
    if (wide) {
        const FILTER_VARS &v = g->filter_vars[i][j];
        return v.x1 == 0 && v.x2 == 0 && v.y1 == 0 && v.y2 == 0;
    }
    const FILTER_VARS_16 &v = g->filter_vars_16[i][j];
    return v.x1 == 0 && v.x2 == 0 && v.y1 == 0 && v.y2 == 0;
}

// ---------------------------------------------------------------------------
// Routing: which group each channel runs through, if any.

struct RoutingCase {
    const char *what;
    PEQ_I32 channelnumber, chanmask, chanfilsel;
    std::vector<std::pair<int, PEQ_I32>> grpinfo_changes;  // (group, count); others 1
    std::vector<int> group;  // per channel of the buffer: its group, or -1 untouched
};

TEST(BiquadLoop, RoutesChannelsToGroups) {
    const int octal_by_channel = 076543210;  // channel i in group i
    const std::vector<RoutingCase> cases = {
        {"chanfilsel 0: every channel in group 0", 8, 0xFF, 0, {}, {0, 0, 0, 0, 0, 0, 0, 0}},
        {"chanfilsel 0x29", 8, 0xFF, 0x29, {}, {1, 5, 0, 0, 0, 0, 0, 0}},
        {"each channel its own group", 8, 0xFF, octal_by_channel, {}, {0, 1, 2, 3, 4, 5, 6, 7}},
        {"chanfilsel -1: group 7 everywhere", 8, 0xFF, -1, {}, {7, 7, 7, 7, 7, 7, 7, 7}},
        {"disabled channels are untouched", 8, 0xA5, 0x29, {}, {1, -1, 0, -1, -1, 0, -1, 0}},
        {"empty group leaves its channel untouched", 8, 0xFF, 0x29, {{5, 0}},
         {1, -1, 0, 0, 0, 0, 0, 0}},
        {"negative group count likewise", 8, 0xFF, 0x29, {{1, -3}}, {-1, 5, 0, 0, 0, 0, 0, 0}},
        {"mask and routing above channelnumber ignored", 2, 0xFF, 0x29 | 077777 << 6, {},
         {1, 5}},
        {"mask bits above channelnumber only: nothing", 3, 0xF8, 0, {}, {-1, -1, -1}},
        {"channelnumber 0", 0, 0xFF, 0, {}, {}},
        {"channelnumber -1", -1, 0xFF, 0, {}, {}},
    };
    const PEQ_I32 blknum = 4;
    for (const Width &w : kWidths) {
        for (PEQ_I32 blkmode : {0, 1}) {
            for (const RoutingCase &c : cases) {
                SCOPED_TRACE(testing::Message() << c.what << ", bitwidth " << w.bitwidth
                                                << (blkmode ? ", block" : ", interleaved"));
                auto g = fresh_instance();
                for (int m = 0; m < NGROUPS; ++m) {
                    g->grpinfo[m] = 1;
                    g->filter_coef[m][0] = group_gain(m);
                }
                for (auto [m, count] : c.grpinfo_changes) g->grpinfo[m] = count;
                g->chanmask = c.chanmask;
                g->chanfilsel = c.chanfilsel;
                const size_t chans = c.group.size();
                Buffer buf(w, chans * blknum);
                for (size_t e = 0; e < chans * blknum; ++e) buf.set(e, 8000);
                set_frame(g.get(), w, c.channelnumber, blknum, blkmode, buf);

                peq_biquad(g.get());

                EXPECT_TRUE(buf.tail_intact()) << "wrote past the frame";
                const bool wide = w.bitwidth != 16;
                for (size_t i = 0; i < chans; ++i) {
                    const int m = c.group[i];
                    for (size_t n = 0; n < blknum; ++n) {
                        const size_t e = blkmode ? i * blknum + n : n * chans + i;
                        EXPECT_EQ(buf.get(e), m < 0 ? 8000 : 1000 * (m + 1))
                            << "channel " << i << ", sample " << n;
                    }
                    EXPECT_EQ(state_untouched(g.get(), wide, static_cast<int>(i), 0), m < 0)
                        << "delay line of channel " << i;
                }
                for (int i = 0; i < NPCMCHANS; ++i) {
                    EXPECT_TRUE(state_untouched(g.get(), !wide, i, 0))
                        << "other width, channel " << i;
                    if (static_cast<size_t>(i) >= chans) {
                        EXPECT_TRUE(state_untouched(g.get(), wide, i, 0)) << "channel " << i;
                    }
                }
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Layouts: the elements a channel runs over, in order.

TEST(BiquadLoop, InterleavedAndBlockElementSets) {
    struct Case {
        PEQ_I32 blkmode;
        int channel;
        std::vector<size_t> elements;
    };
    const Case cases[] = {
        {0, 0, {0, 2, 4, 6}},
        {0, 1, {1, 3, 5, 7}},
        {1, 0, {0, 1, 2, 3}},
        {1, 1, {4, 5, 6, 7}},
    };
    for (const Width &w : kWidths) {
        for (const Case &c : cases) {
            SCOPED_TRACE(testing::Message() << "bitwidth " << w.bitwidth
                                            << (c.blkmode ? ", block" : ", interleaved")
                                            << ", channel " << c.channel);
            auto g = fresh_instance();
            g->grpinfo[0] = 1;
            g->filter_coef[0][0] = kNegatedDelay;
            g->chanmask = 1 << c.channel;
            g->chanfilsel = 0;
            Buffer buf(w, 8);
            for (size_t e = 0; e < 8; ++e) buf.set(e, 1000 * static_cast<int64_t>(e + 1));
            set_frame(g.get(), w, 2, 4, c.blkmode, buf);

            peq_biquad(g.get());

            EXPECT_TRUE(buf.tail_intact());
            std::vector<int64_t> expected(8);
            for (size_t e = 0; e < 8; ++e) expected[e] = 1000 * static_cast<int64_t>(e + 1);
            for (size_t k = 0; k < 4; ++k) {
                expected[c.elements[k]] =
                    k == 0 ? 0 : -1000 * static_cast<int64_t>(c.elements[k - 1] + 1);
            }
            for (size_t e = 0; e < 8; ++e) EXPECT_EQ(buf.get(e), expected[e]) << "element " << e;
        }
    }
}

// Band j + 1 filters the output of band j: x2 saturates, then x0.5.
TEST(BiquadLoop, BandsFormACascadeInBandOrder) {
    for (const Width &w : kWidths) {
        SCOPED_TRACE(testing::Message() << "bitwidth " << w.bitwidth);
        auto g = fresh_instance();
        g->grpinfo[0] = 2;
        g->filter_coef[0][0] = {0, 1 << 30, 0, 4, 0, 0};
        g->filter_coef[0][1] = {0, 1 << 28, 0, 4, 0, 0};
        g->chanmask = 1;
        g->chanfilsel = 0;
        Buffer buf(w, 4);
        for (size_t e = 0; e < 4; ++e) buf.set(e, 30000);
        set_frame(g.get(), w, 1, 4, 1, buf);
        peq_biquad(g.get());
        for (size_t e = 0; e < 4; ++e) {
            EXPECT_EQ(buf.raw(e), w.bitwidth == 16 ? 16383 : 1073741816) << "sample " << e;
        }
    }
}

// Each width keeps its own delay lines: switching width resumes the other
// array where the last frame of that width left it.
TEST(BiquadLoop, EachWidthKeepsItsOwnDelayLines) {
    auto g = fresh_instance();
    g->grpinfo[0] = 1;
    g->filter_coef[0][0] = {0, 0, 0, 4, 0, 1 << 29};  // y[n] = x[n-1]
    g->chanmask = 1;
    g->chanfilsel = 0;
    struct Frame {
        const Width &w;
        std::vector<int64_t> in, out;
    };
    const Frame frames[] = {
        {kWidths[0], {1, 2, 3, 4}, {0, 1, 2, 3}},
        {kWidths[1], {10, 20, 30, 40}, {0, 10, 20, 30}},
        {kWidths[0], {5, 6, 7, 8}, {4, 5, 6, 7}},
        {kWidths[2], {50, 60, 70, 80}, {40, 50, 60, 70}},
    };
    int number = 0;
    for (const Frame &f : frames) {
        SCOPED_TRACE(testing::Message() << "frame " << ++number << ", bitwidth " << f.w.bitwidth);
        Buffer buf(f.w, 4);
        for (size_t e = 0; e < 4; ++e) buf.set(e, f.in[e]);
        set_frame(g.get(), f.w, 1, 4, 0, buf);
        peq_biquad(g.get());
        for (size_t e = 0; e < 4; ++e) EXPECT_EQ(buf.get(e), f.out[e]) << "sample " << e;
    }
}

// Channels share a group's coefficients but not its delay lines: two channels
// fed the same samples give the same output, and each channel's output is its
// own cascade, whatever the other channels carry.
TEST(BiquadLoop, ChannelsOnOneGroupAreIndependent) {
    const FILTER_PARA bands[] = {{1000, 90, 7, 1}, {25000, -60, 14, 0}, {80000, 45, 10, 2}};
    FILTER_COEF_FIXED coef[3];
    for (int j = 0; j < 3; ++j) generate_coef(48000, &bands[j], &coef[j]);
    for (const Width &w : kWidths) {
        for (PEQ_I32 blkmode : {0, 1}) {
            SCOPED_TRACE(testing::Message() << "bitwidth " << w.bitwidth
                                            << (blkmode ? ", block" : ", interleaved"));
            auto g = fresh_instance();
            g->grpinfo[0] = 3;
            for (int j = 0; j < 3; ++j) g->filter_coef[0][j] = coef[j];
            g->chanmask = 7;
            g->chanfilsel = 0;
            FILTER_VARS_16 v16[3] = {};
            FILTER_VARS v32[3] = {};
            std::mt19937 gen(2024);
            const size_t blknum = 64;
            const PEQ_I32 count = static_cast<PEQ_I32>(blknum);
            for (int frame = 0; frame < 3; ++frame) {
                SCOPED_TRACE(testing::Message() << "frame " << frame);
                std::vector<int16_t> a(blknum), b(blknum);
                for (size_t n = 0; n < blknum; ++n) {
                    a[n] = static_cast<int16_t>(static_cast<int32_t>(gen()) >> 17);
                    b[n] = static_cast<int16_t>(static_cast<int32_t>(gen()) >> 17);
                }
                Buffer buf(w, 3 * blknum);
                auto at = [&](size_t ch, size_t n) {
                    return blkmode ? ch * blknum + n : n * 3 + ch;
                };
                for (size_t n = 0; n < blknum; ++n) {
                    buf.set(at(0, n), a[n]);
                    buf.set(at(1, n), a[n]);
                    buf.set(at(2, n), b[n]);
                }
                set_frame(g.get(), w, 3, count, blkmode, buf);
                peq_biquad(g.get());
                EXPECT_TRUE(buf.tail_intact());

                // Channel 0 alone through the three bands, in the test's own delay lines.
                std::vector<int64_t> own(blknum);
                if (w.bytes == 2) {
                    std::vector<PEQ_I16> x(a.begin(), a.end());
                    for (int j = 0; j < 3; ++j) {
                        biquad(x.data(), x.data(), &coef[j], &v16[j], 1, count);
                    }
                    for (size_t n = 0; n < blknum; ++n) own[n] = x[n];
                } else {
                    std::vector<PEQ_I32> x(blknum);
                    for (size_t n = 0; n < blknum; ++n) x[n] = static_cast<PEQ_I32>(a[n] * w.unit);
                    for (int j = 0; j < 3; ++j) {
                        biquad2(x.data(), x.data(), &coef[j], &v32[j], 1, count);
                    }
                    for (size_t n = 0; n < blknum; ++n) own[n] = x[n];
                }
                for (size_t n = 0; n < blknum; ++n) {
                    ASSERT_EQ(buf.raw(at(0, n)), buf.raw(at(1, n))) << "sample " << n;
                    ASSERT_EQ(buf.raw(at(0, n)), own[n]) << "sample " << n;
                }
            }
        }
    }
}

}  // namespace
