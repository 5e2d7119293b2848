// The status record: what every accepted frame writes into PEQ_INFO, what it
// leaves (volumeregi, attenuation), and how the parameters in force are
// reported in manual and scene mode.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "instance_harness.h"

namespace {

using peq_test::band;

constexpr int32_t kHostWord = static_cast<int32_t>(0xC3C3C3C3);

class Report : public ::testing::Test {
protected:
    Report() : buf(8 * 64, peq_test::kCanary16) {
        list = peq_test::manual_list(buf.in.data(), buf.out.data(), 64);
        std::memset(&info, 0xC3, sizeof info);
    }
    PEQ_RET_TYPE frame() { return inst.frame(&list, &info); }

    peq_test::Instance inst;
    peq_test::Buffers<int16_t> buf;
    PEQ_PL list;
    PEQ_INFO info;
};

TEST_F(Report, EveryFieldOfAManualFrame) {
    list.channelnumber = 3;
    list.ppp_inputpara.inputsamples = 50;
    list.ppp_inputpara.channelmask = 0x607;
    list.ppp_inputpara.samplerate = 44100;
    list.ppp_inputpara.decodertype = DecoderTypeUnused;
    list.chennelfilterselect = 0x0A;  // channel 0 -> group 2, channel 1 -> group 1
    list.peqenablemask = 0;           // nothing designed shows in the registers
    for (int k = 0; k < 8; ++k) list.ppp_inputpara.VOR[k] = 1000 + k;
    std::fill_n(list.bandspergroup, 10, 0);
    list.bandspergroup[0] = 2;
    list.bandspergroup[1] = 1;
    list.bandspergroup[2] = 3;
    list.bandspergroup[8] = 7;
    list.group_band[0][1] = band(4000, -25, 14, 0);
    list.group_band[1][0] = band(300, 35, 5, 1);
    list.group_band[2][2] = band(160000, 10, 5, 3);  // unknown type: reported unchanged
    ASSERT_EQ(frame(), PEQ_OK);

    const PPP_INFO &pi = info.ppp_info;
    EXPECT_EQ(pi.channelmask, 0x607);
    EXPECT_EQ(pi.samplerate, 44100);
    EXPECT_EQ(pi.outputsamples, 150);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(pi.VOR[k], 1000 + k);
    for (int k = 3; k < 8; ++k) EXPECT_EQ(pi.VOR[k], 0) << "register " << k << ": never sent";
    EXPECT_EQ(pi.decodertype, DecoderTypeUnused);
    EXPECT_EQ(pi.pppinfosize, 109);
    EXPECT_EQ(info.chennelfilterselect, 0x0A);
    const int32_t counts[10] = {2, 1, 3, 0, 0, 0, 0, 0, 0, 0};
    for (int g = 0; g < 10; ++g) EXPECT_EQ(info.bandspergroup[g], counts[g]) << "group " << g;
    EXPECT_EQ(info.group_band[0][1], band(4000, -25, 14, 0));
    EXPECT_EQ(info.group_band[1][0], band(300, 35, 5, 1));
    EXPECT_EQ(info.group_band[2][2], band(160000, 10, 5, 3));
    ASSERT_EQ(frame(), PEQ_OK);  // the run over the six bands has reached it
    const FILTER_COEF_FIXED &type3 = inst.g()->filter_coef[2][2];
    EXPECT_TRUE(type3.b0 == 1 << 29 && type3.scalefactor == 4 && type3.a1 == 0 && type3.b1 == 0)
        << "a band of type 3 is not designed: it keeps the pass-through section";
    EXPECT_EQ(info.group_band[2][3], band(1280, 0, 5, 0)) << "beyond the bands in use: reset default";
    for (int k = 0; k < 8; ++k) EXPECT_EQ(info.volumeregi[k], kHostWord) << "volumeregi " << k;
    EXPECT_EQ(info.attenuation, kHostWord);
}

// The first frame, no bands in use: every group shows the reset's bands,
// peaking at 32, 64, ... 320 Hz, 0 dB, Q 0.5.
TEST_F(Report, FirstFrameShowsTheResetBands) {
    ASSERT_EQ(frame(), PEQ_OK);
    for (int g = 0; g < 8; ++g) {
        for (int b = 0; b < 10; ++b) {
            EXPECT_EQ(info.group_band[g][b], band(320 * (b + 1), 0, 5, 0)) << g << "," << b;
        }
    }
    for (int g = 0; g < 10; ++g) EXPECT_EQ(info.bandspergroup[g], 0);
}

TEST_F(Report, SceneModeReportsTheSceneInForce) {
    list.premode = 4;  // classical
    list.chennelfilterselect = 0x123;
    list.bandspergroup[0] = 3;
    list.bandspergroup[1] = 4;
    list.bandspergroup[8] = 5;
    list.group_band[1][0] = band(777, 7, 7, 0);
    for (int f = 0; f < 2; ++f) {  // the frame applying it and the next
        SCOPED_TRACE(f);
        ASSERT_EQ(frame(), PEQ_OK);
        EXPECT_EQ(info.chennelfilterselect, 0);
        EXPECT_EQ(info.bandspergroup[0], 10);
        for (int g = 1; g < 10; ++g) EXPECT_EQ(info.bandspergroup[g], 0) << "group " << g;
        for (int b = 0; b < 10; ++b) EXPECT_EQ(info.group_band[0][b], scene[3].filterPara[b]);
        EXPECT_EQ(info.group_band[1][0], band(320, 0, 5, 0)) << "the list's groups are not read";
    }
}

// Registers at and beyond channelnumber hold what the instance last held.
TEST_F(Report, RegistersBeyondTheChannelsKeepTheirLastValues) {
    list.channelnumber = 4;
    for (int k = 0; k < 8; ++k) list.ppp_inputpara.VOR[k] = 10 * (k + 1);
    ASSERT_EQ(frame(), PEQ_OK);
    list.channelnumber = 1;
    for (int k = 0; k < 8; ++k) list.ppp_inputpara.VOR[k] = -7;
    ASSERT_EQ(frame(), PEQ_OK);
    const int32_t expected[8] = {-7, 20, 30, 40, 0, 0, 0, 0};
    for (int k = 0; k < 8; ++k) EXPECT_EQ(info.ppp_info.VOR[k], expected[k]) << "register " << k;
}

TEST_F(Report, ReportsOnlyAndEveryFrame) {
    for (int f = 0; f < 3; ++f) {
        std::memset(&info, 0xC3, sizeof info);
        ASSERT_EQ(frame(), PEQ_OK);
        EXPECT_EQ(info.ppp_info.pppinfosize, PPPINFOSIZE);
        EXPECT_EQ(info.ppp_info.outputsamples, 128);
        EXPECT_EQ(info.attenuation, kHostWord);
        EXPECT_EQ(info.volumeregi[0], kHostWord);
    }
}

// outputsamples = blknum x channelnumber modulo 2^32, reported from the
// instance (sample counts no buffer could hold are set there directly).
TEST(ReportStage, OutputSamplesWrapsModulo2To32) {
    const struct {
        int32_t blknum, channels, reported;
    } cases[] = {
        {1024, 2, 2048},
        {0, 8, 0},
        {7, 1, 7},
        {INT32_MAX, 2, -2},
        {0x40000000, 4, 0},
        {0x20000001, 8, 8},
        {0x10000000, 8, INT32_MIN},
    };
    auto g = std::make_unique<Global_structure>();
    peq_test::clear_instance(g.get());
    reset(g.get());
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.blknum) + " x " + std::to_string(c.channels));
        g->blknum = c.blknum;
        g->channelnumber = c.channels;
        PEQ_INFO info;
        peq_update_info(g.get(), &info);
        EXPECT_EQ(info.ppp_info.outputsamples, c.reported);
    }
}

// grpinfo entries 8 and 9 are never written by the intake; the report
// copies them, so they read 0 whatever the list held there.
TEST_F(Report, BandCountsEightAndNineAreZero) {
    list.bandspergroup[0] = 1;
    list.bandspergroup[8] = 10;
    list.bandspergroup[9] = -3;
    list.group_band[0][0] = band(10000, 30, 10, 0);
    ASSERT_EQ(frame(), PEQ_OK);
    EXPECT_EQ(info.bandspergroup[8], 0);
    EXPECT_EQ(info.bandspergroup[9], 0);
    list.premode = 11;
    ASSERT_EQ(frame(), PEQ_OK);
    EXPECT_EQ(info.bandspergroup[8], 0);
    EXPECT_EQ(info.bandspergroup[9], 0);
}

}  // namespace
