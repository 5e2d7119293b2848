// The attenuation stage and the volume registers. The stage is checked
// against a reference that rebuilds the gain from its decibel rule and
// floors the exact product in double arithmetic (every product here is
// below 2^53), for every frame length from 0 up, with canaries after the
// output; the registers by width, mask and channel count, including the wrap.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "instance_harness.h"

namespace {

using peq_test::band;
using peq_test::Buffers;

// Q11 gain of an attenuation in tenths of a dB: 0.5 dB steps, truncated
// toward zero, from 2048 * 10^(dB / 20).
int32_t reference_gain(int32_t attenuation) {
    const int steps = attenuation / 5;
    return static_cast<int32_t>(std::lround(2048.0 * std::pow(10.0, steps / 40.0)));
}

int16_t reference16(int32_t attenuation, int16_t x) {
    const double y = std::floor(static_cast<double>(reference_gain(attenuation)) * x / 2048.0);
    return static_cast<int16_t>(std::fmin(std::fmax(y, -32768.0), 32767.0));
}

int32_t reference32(int32_t attenuation, int32_t x) {
    const double y = std::floor(static_cast<double>(x) * reference_gain(attenuation) / 65536.0);
    const double lim = 67108864.0;  // 2^26
    return static_cast<int32_t>(std::fmin(std::fmax(y, -lim), lim - 1.0)) * 32;
}

class Stage : public ::testing::Test {
protected:
    Stage() : g_(new Global_structure) {
        peq_test::clear_instance(g_.get());
        reset(g_.get());
    }
    void setup(int32_t attenuation, int32_t bitwidth, int32_t blknum, int32_t channels,
               void *in, void *out) {
        g().attenuation = attenuation;
        g().bitwidth = bitwidth;
        g().blknum = blknum;
        g().channelnumber = channels;
        g().inputptr = in;
        g().outputptr = out;
    }
    Global_structure &g() { return *g_; }

private:
    std::unique_ptr<Global_structure> g_;
};

// The worked values: 0 dB, -6 dB (-6.3 used as -6), +20 dB.
TEST_F(Stage, WorkedSamples) {
    const struct {
        int32_t att;
        int32_t x, y;
    } s16[] = {
        {0, 1000, 1000},    {0, -1000, -1000}, {4, 32767, 32767},    {-4, -32768, -32768},
        {0, 1, 1},          {0, -1, -1},       {-63, 1000, 500},     {-63, -1000, -501},
        {-63, 32767, 16415}, {-63, -32768, -16416}, {-63, 1, 0},     {-63, -1, -1},
        {200, 1000, 10000}, {200, 4000, 32767}, {200, -4000, -32768}, {200, 1, 10},
        {200, -1, -10},     {5, 1000, 1059},   {9, 1000, 1059},      {-5, 1000, 943},
        {-9, 1000, 943},
    };
    for (const auto &c : s16) {
        SCOPED_TRACE("16-bit, attenuation " + std::to_string(c.att) + ", x " + std::to_string(c.x));
        int16_t x = static_cast<int16_t>(c.x), y = 0x5A5A;
        setup(c.att, 16, 1, 1, &x, &y);
        peq_attenuate(&g());
        EXPECT_EQ(y, c.y);
    }
    const struct {
        int32_t att;
        int32_t x, y;
    } s32[] = {
        {0, 305419896, 305419872},   {4, -305419896, -305419904}, {-4, 2147483647, 2147483616},
        {0, 31, 0},                  {-63, 305419896, 153008192}, {200, 268435456, 2147483616},
        {200, -268435456, INT32_MIN}, {200, 31, 288},
    };
    for (const auto &c : s32) {
        SCOPED_TRACE("32-bit, attenuation " + std::to_string(c.att) + ", x " + std::to_string(c.x));
        int32_t x = c.x, y = 0x5A5A5A5A;
        setup(c.att, 32, 1, 1, &x, &y);
        peq_attenuate(&g());
        EXPECT_EQ(y, c.y);
    }
}

// Every attenuation the intake lets through, against the reference, at the
// edge samples of both widths.
TEST_F(Stage, EveryStepAgainstTheReference) {
    const std::vector<int16_t> x16 = {INT16_MIN, -32767, -4000, -1000, -2, -1, 0, 1, 2, 999, 4000, INT16_MAX};
    const std::vector<int32_t> x32 = {INT32_MIN, -268435456, -305419896, -32, -31, -1, 0, 1,
                                      31, 32, 268435456, 305419896, INT32_MAX};
    for (int32_t att = -200; att <= 200; ++att) {
        SCOPED_TRACE("attenuation " + std::to_string(att));
        std::vector<int16_t> y16(x16.size());
        setup(att, 16, static_cast<int32_t>(x16.size()), 1, const_cast<int16_t *>(x16.data()),
              y16.data());
        peq_attenuate(&g());
        for (size_t i = 0; i < x16.size(); ++i) ASSERT_EQ(y16[i], reference16(att, x16[i])) << x16[i];
        std::vector<int32_t> y32(x32.size());
        setup(att, 32, static_cast<int32_t>(x32.size()), 1, const_cast<int32_t *>(x32.data()),
              y32.data());
        peq_attenuate(&g());
        for (size_t i = 0; i < x32.size(); ++i) ASSERT_EQ(y32[i], reference32(att, x32[i])) << x32[i];
    }
}

// Any N = blknum x channelnumber >= 0, multiple of 4 or not: exactly the N
// samples are written, in both widths; N = 0 writes nothing.
TEST_F(Stage, AnyFrameLengthWritesExactlyItsSamples) {
    std::mt19937 rng(20240611u);
    for (int32_t channels : {1, 2, 3, 8}) {
        for (int32_t blknum : {0, 1, 2, 3, 4, 5, 7, 8, 9, 33}) {
            const size_t n = static_cast<size_t>(blknum * channels);
            SCOPED_TRACE(std::to_string(blknum) + " x " + std::to_string(channels) + " (seed 20240611)");
            const int32_t att = static_cast<int32_t>(rng() % 401) - 200;

            Buffers<int16_t> b16(n, peq_test::kCanary16);
            for (size_t i = 0; i < n; ++i) b16.in[i] = static_cast<int16_t>(rng());
            setup(att, 16, blknum, channels, b16.in.data(), b16.out.data());
            peq_attenuate(&g());
            for (size_t i = 0; i < n; ++i) ASSERT_EQ(b16.out[i], reference16(att, b16.in[i])) << i;
            EXPECT_TRUE(b16.guard_intact());

            Buffers<int32_t> b32(n, peq_test::kCanary32);
            for (size_t i = 0; i < n; ++i) b32.in[i] = static_cast<int32_t>(rng());
            setup(att, 24, blknum, channels, b32.in.data(), b32.out.data());
            peq_attenuate(&g());
            for (size_t i = 0; i < n; ++i) ASSERT_EQ(b32.out[i], reference32(att, b32.in[i])) << i;
            EXPECT_TRUE(b32.guard_intact());
        }
    }
}

TEST_F(Stage, NegativeSampleCountWritesNothing) {
    int16_t x[4] = {1, 2, 3, 4}, y[4] = {9, 9, 9, 9};
    setup(0, 16, -4, 1, x, y);
    peq_attenuate(&g());
    for (int16_t v : y) EXPECT_EQ(v, 9);
}

// In place, and with chanmask playing no part: a disabled channel is
// scaled like an enabled one.
TEST_F(Stage, InPlaceAndDisabledChannelsScaled) {
    constexpr int32_t blknum = 6, channels = 3;
    std::vector<int32_t> x(blknum * channels);
    for (size_t i = 0; i < x.size(); ++i) x[i] = static_cast<int32_t>(i * 123456789u);
    std::vector<int32_t> expected(x.size());
    for (size_t i = 0; i < x.size(); ++i) expected[i] = reference32(-37, x[i]);

    for (int32_t mask : {0, 1, 7, 0xFF}) {
        SCOPED_TRACE(mask);
        std::vector<int32_t> buf = x;
        setup(-37, 32, blknum, channels, buf.data(), buf.data());
        g().chanmask = mask;
        peq_attenuate(&g());
        EXPECT_EQ(buf, expected);
    }
}

// ---------------------------------------------------------------------------
// Volume registers.

TEST_F(Stage, VolumeConstantByWidthMaskAndChannels) {
    const struct {
        const char *name;
        int32_t bitwidth, channels, mask;
        int32_t before[8], after[8];
    } cases[] = {
        {"16-bit, channels 0 and 2", 16, 3, 5, {100, 101, 102, 7, 7, 7, 7, 7},
         {10, 101, 12, 7, 7, 7, 7, 7}},
        {"32-bit", 32, 3, 5, {100, 101, 102}, {86, 101, 88}},
        {"24-bit counts as 32", 24, 3, 5, {100, 101, 102}, {86, 101, 88}},
        {"mask bits past channelnumber", 16, 2, 0xFF, {0, 0, 5, 5, 5, 5, 5, 5},
         {-90, -90, 5, 5, 5, 5, 5, 5}},
        {"no channel enabled", 16, 8, 0, {1, 2, 3, 4, 5, 6, 7, 8}, {1, 2, 3, 4, 5, 6, 7, 8}},
        {"all eight", 32, 8, 0xFF, {0}, {-14, -14, -14, -14, -14, -14, -14, -14}},
        {"wraps at the bottom", 16, 2, 3, {INT32_MIN, INT32_MIN + 89},
         {2147483558, INT32_MAX}},
        {"wraps at the bottom, 32-bit", 32, 1, 1, {INT32_MIN}, {2147483634}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        g().bitwidth = c.bitwidth;
        g().channelnumber = c.channels;
        g().chanmask = c.mask;
        std::copy(c.before, c.before + 8, g().volumeregi);
        peq_addvolumeconst(&g());
        for (int k = 0; k < 8; ++k) EXPECT_EQ(g().volumeregi[k], c.after[k]) << "register " << k;
    }
}

// Through the frame entry: while a run designs two or more bands per frame,
// the output is the attenuated input and the enabled channels' registers
// come back lowered, by the same amount every frame (the intake reloads
// them); once the run is over they come back as sent.
TEST(Frames, RegistersLoweredOnlyWhileDesigning) {
    constexpr int32_t n = 32, channels = 3;
    for (int32_t width : {16, 32}) {
        SCOPED_TRACE("width " + std::to_string(width));
        peq_test::Instance inst;
        Buffers<int16_t> b16(n * channels, peq_test::kCanary16);
        Buffers<int32_t> b32(n * channels, peq_test::kCanary32);
        PEQ_PL list = peq_test::manual_list(b16.in.data(), b16.out.data(), n, channels);
        if (width == 32) {
            list.ppp_inputpara.bitwidth = 32;
            list.ppp_inputpara.iptr = b32.in.data();
            list.ppp_inputpara.optr = b32.out.data();
        }
        list.peqenablemask = 5;
        list.attenuation = -63;
        list.bandspergroup[0] = 5;  // two groups of five, budget 4: 4, 4, 2, then idle
        list.bandspergroup[1] = 5;
        for (int b = 0; b < 5; ++b) {
            list.group_band[0][b] = band(1000 * (b + 1), 60, 10, 0);
            list.group_band[1][b] = band(2000 * (b + 1), -40, 10, 0);
        }
        list.chennelfilterselect = 1 << 6;  // channel 2 in group 1
        list.ppp_inputpara.VOR[0] = 100;
        list.ppp_inputpara.VOR[1] = 101;
        list.ppp_inputpara.VOR[2] = 102;
        for (size_t i = 0; i < static_cast<size_t>(n * channels); ++i) {
            const int step = static_cast<int>(i % 7);
            b16.in[i] = static_cast<int16_t>(step * 3000 - 9000);
            b32.in[i] = step * 300000000 - 900000000;
        }
        const int32_t lowered = width == 16 ? -90 : -14;
        for (int f = 0; f < 4; ++f) {
            SCOPED_TRACE("frame " + std::to_string(f + 1));
            PEQ_INFO info;
            ASSERT_EQ(inst.frame(&list, &info), PEQ_OK);
            const bool designing = f < 3;
            EXPECT_EQ(info.ppp_info.VOR[0], 100 + (designing ? lowered : 0));
            EXPECT_EQ(info.ppp_info.VOR[1], 101);
            EXPECT_EQ(info.ppp_info.VOR[2], 102 + (designing ? lowered : 0));
            bool attenuated_only = true;
            for (size_t i = 0; i < static_cast<size_t>(n * channels); ++i) {
                attenuated_only = attenuated_only &&
                                  (width == 16 ? b16.out[i] == reference16(-63, b16.in[i])
                                               : b32.out[i] == reference32(-63, b32.in[i]));
            }
            EXPECT_EQ(attenuated_only, designing);
            EXPECT_TRUE(b16.guard_intact());
            EXPECT_TRUE(b32.guard_intact());
        }
    }
}

// With no channel enabled nothing is filtered and no register lowered, in
// the frames that design and in those that follow.
TEST(Frames, NoChannelEnabledIsAttenuationOnly) {
    constexpr int32_t n = 64;
    peq_test::Instance inst;
    Buffers<int16_t> b(2 * n, peq_test::kCanary16);
    peq_test::fill_sine16(b.in, n, 2, 440.0, 20000.0);
    PEQ_PL list = peq_test::manual_list(b.in.data(), b.out.data(), n);
    list.peqenablemask = 0;
    list.attenuation = 35;
    list.bandspergroup[0] = 6;
    for (int j = 0; j < 6; ++j) list.group_band[0][j] = band(500 * (j + 1), 80, 10, 0);
    list.ppp_inputpara.VOR[0] = -5;
    list.ppp_inputpara.VOR[1] = 5;
    for (int f = 0; f < 4; ++f) {
        SCOPED_TRACE("frame " + std::to_string(f + 1));
        PEQ_INFO info;
        ASSERT_EQ(inst.frame(&list, &info), PEQ_OK);
        EXPECT_EQ(info.ppp_info.VOR[0], -5);
        EXPECT_EQ(info.ppp_info.VOR[1], 5);
        for (size_t i = 0; i < 2 * n; ++i) ASSERT_EQ(b.out[i], reference16(35, b.in[i])) << i;
        EXPECT_TRUE(b.guard_intact());
    }
}

}  // namespace
