// The parameter intake: what updadte takes from the list into the instance,
// the clamped attenuation, rate and scene changes, the manual band layout and
// the runs it begins, the first changed band, and the volume registers.
//
// The stages are driven directly (peq_init, which resets on its first call
// and then runs updadte), so that the run state is seen as the intake leaves
// it, before the scheduler works on it.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "instance_harness.h"

namespace {

using peq_test::band;

class Intake : public ::testing::Test {
protected:
    Intake() : g_(new Global_structure) {
        peq_test::clear_instance(g_.get());
        list = peq_test::manual_list(&in_word, &out_word, 256);
    }

    // One frame's intake (the reset first, on the first call).
    void take() { ASSERT_EQ(peq_init(g_.get(), &list), PEQ_OK); }

    // What the scheduler leaves at the end of a run.
    void finish_run() {
        g().coef_ready = PEQ_TRUE;
        g().band_left = 0;
        g().calgrpindex = 0;
        g().calbandindex = 0;
    }

    // What a run leaves in filter_para_pre: every band as designed.
    void mark_all_designed() {
        std::memcpy(g().filter_para_pre, g().filter_para, sizeof g().filter_para);
    }

    void set_layout(std::initializer_list<int32_t> counts) {
        std::fill_n(list.bandspergroup, BANDSINGRP, 0);
        int32_t i = 0;
        for (int32_t c : counts) list.bandspergroup[i++] = c;
    }

    Global_structure &g() { return *g_; }

    PEQ_PL list;
    int32_t in_word = 0, out_word = 0;

private:
    std::unique_ptr<Global_structure> g_;
};

TEST_F(Intake, CopiesTheFrameDescription) {
    list.ppp_inputpara.bitwidth = 24;
    list.peqenablemask = 0x2D;
    list.chennelfilterselect = 0x00FAC688;
    list.calbandsperfrm = -3;
    list.ppp_inputpara.samplerate = 44100;
    list.ppp_inputpara.inputsamples = 333;
    list.ppp_inputpara.blockmode = 2;
    list.channelnumber = 6;
    list.ppp_inputpara.decodertype = DecoderTypeDTSHD;
    list.ppp_inputpara.channelmask = 0x3F;
    take();
    EXPECT_EQ(g().bitwidth, 24);
    EXPECT_EQ(g().chanmask, 0x2D);
    EXPECT_EQ(g().chanfilsel, 0x00FAC688);
    EXPECT_EQ(g().calbandsperfrm, -3);
    EXPECT_EQ(g().samplerate, 44100);
    EXPECT_EQ(g().inputptr, &in_word);
    EXPECT_EQ(g().outputptr, &out_word);
    EXPECT_EQ(g().blknum, 333);
    EXPECT_EQ(g().blkmode, 2);
    EXPECT_EQ(g().channelnumber, 6);
    EXPECT_EQ(g().decodertype, DecoderTypeDTSHD);
    EXPECT_EQ(g().channelmask, 0x3F);
}

TEST_F(Intake, AttenuationIsClampedToPlusMinus20Db) {
    const struct {
        int32_t given, kept;
    } cases[] = {{250, 200},  {-201, -200}, {200, 200},       {-200, -200},      {0, 0},
                 {-63, -63},  {199, 199},   {INT32_MAX, 200}, {INT32_MIN, -200}, {201, 200}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.given);
        list.attenuation = c.given;
        take();
        EXPECT_EQ(g().attenuation, c.kept);
    }
}

TEST_F(Intake, RateChangeBeginsARun) {
    take();  // first frame: 0 -> 48000
    EXPECT_EQ(g().sampleratechange, PEQ_TRUE);
    EXPECT_EQ(g().coef_ready, PEQ_FALSE);
    EXPECT_EQ(g().samprate_pre, 48000);

    finish_run();
    take();
    EXPECT_EQ(g().sampleratechange, PEQ_FALSE);
    EXPECT_EQ(g().coef_ready, PEQ_TRUE);

    list.ppp_inputpara.samplerate = 44100;
    take();
    EXPECT_EQ(g().sampleratechange, PEQ_TRUE);
    EXPECT_EQ(g().coef_ready, PEQ_FALSE);
    EXPECT_EQ(g().samprate_pre, 44100);
}

TEST_F(Intake, FirstFrameAtRateZeroIsNoChange) {
    list.ppp_inputpara.samplerate = 0;
    take();
    EXPECT_EQ(g().sampleratechange, PEQ_FALSE);
    EXPECT_EQ(g().samprate_pre, 0);
}

// Anything but 1..22 is manual mode: the bands come from the list.
TEST_F(Intake, PremodeOutsideTheScenesIsManual) {
    for (int32_t p : {0, 23, -1, 1000, INT32_MAX, INT32_MIN}) {
        SCOPED_TRACE(p);
        peq_test::clear_instance(&g());
        list.premode = p;
        list.chennelfilterselect = 0x49;
        set_layout({3, 2});
        list.group_band[0][2] = band(12340, -55, 17, 1);
        list.group_band[1][1] = band(77770, 25, 9, 2);
        take();
        EXPECT_EQ(g().premode, 0);
        EXPECT_EQ(g().totalgrpnum, 2);
        EXPECT_EQ(g().grpinfo[0], 3);
        EXPECT_EQ(g().grpinfo[1], 2);
        EXPECT_EQ(g().chanfilsel, 0x49);
        EXPECT_EQ(g().filter_para[0][2], band(12340, -55, 17, 1));
        EXPECT_EQ(g().filter_para[1][1], band(77770, 25, 9, 2));
    }
}

TEST_F(Intake, SceneIsAppliedOnceIntoGroupZero) {
    take();  // manual first frame, then a marker past the scene's five bands
    g().filter_para[0][7] = band(1, 2, 3, 0);
    finish_run();
    list.premode = 2;  // bass_booster: five bands
    list.chennelfilterselect = 0x1FF;
    set_layout({11, 3});  // not read in scene mode
    take();
    EXPECT_EQ(g().premode, 2);
    EXPECT_EQ(g().premode_flag, PEQ_TRUE);
    EXPECT_EQ(g().coef_ready, PEQ_FALSE);
    EXPECT_EQ(g().band_left, 5);
    EXPECT_EQ(g().calgrpindex, 0);
    EXPECT_EQ(g().calbandindex, 0);
    EXPECT_EQ(g().totalgrpnum, 1);
    EXPECT_EQ(g().chanfilsel, 0);
    const int32_t grpinfo[10] = {5, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    for (int i = 0; i < 10; ++i) EXPECT_EQ(g().grpinfo[i], grpinfo[i]) << "group " << i;
    for (int b = 0; b < 5; ++b) EXPECT_EQ(g().filter_para[0][b], scene[1].filterPara[b]);
    EXPECT_EQ(g().filter_para[0][5], band(320 * 6, 0, 5, 0)) << "reset default kept";
    EXPECT_EQ(g().filter_para[0][7], band(1, 2, 3, 0)) << "earlier contents kept";

    // The same scene again, in the middle of its run: nothing is re-applied.
    g().band_left = 3;
    g().calbandindex = 2;
    g().filter_para[0][0] = band(9, 9, 9, 9);
    take();
    EXPECT_EQ(g().premode_flag, PEQ_FALSE);
    EXPECT_EQ(g().band_left, 3);
    EXPECT_EQ(g().calbandindex, 2);
    EXPECT_EQ(g().filter_para[0][0], band(9, 9, 9, 9));
    EXPECT_EQ(g().grpinfo[0], 5);
    EXPECT_EQ(g().chanfilsel, 0);
}

TEST_F(Intake, AnotherSceneDuringARunRestartsIt) {
    list.premode = 1;  // acoustic, ten bands
    take();
    g().band_left = 4;
    g().calbandindex = 6;
    list.premode = 3;  // bass_reducer, five bands
    take();
    EXPECT_EQ(g().premode_flag, PEQ_TRUE);
    EXPECT_EQ(g().band_left, 5);
    EXPECT_EQ(g().calgrpindex, 0);
    EXPECT_EQ(g().calbandindex, 0);
    EXPECT_EQ(g().grpinfo[0], 5);
    // Bands 5..9 of acoustic stay behind, unused.
    EXPECT_EQ(g().filter_para[0][9], scene[0].filterPara[9]);
}

TEST_F(Intake, LastSceneIsTwentyTwo) {
    list.premode = 22;
    take();
    EXPECT_EQ(g().premode, 22);
    EXPECT_EQ(g().grpinfo[0], 10);
    for (int b = 0; b < 10; ++b) EXPECT_EQ(g().filter_para[0][b], scene[21].filterPara[b]);
}

// The groups taken are the leading entries, as many as are non-zero.
TEST_F(Intake, ManualLayoutTakesTheLeadingGroups) {
    const struct {
        const char *name;
        int32_t counts[10];
        int32_t total;
        int32_t grpinfo[8];
    } cases[] = {
        {"none", {0}, 0, {0}},
        {"one group", {10}, 1, {10}},
        {"a gap: group 2 is not taken", {10, 0, 5}, 2, {10, 0}},
        {"entries 8 and 9 are not read", {10, 0, 5, 0, 0, 0, 0, 0, 9, 9}, 2, {10, 0}},
        {"all eight", {3, 4, 5, 6, 7, 8, 9, 10}, 8, {3, 4, 5, 6, 7, 8, 9, 10}},
        {"only the last: group 0 taken, empty", {0, 0, 0, 0, 0, 0, 0, 7}, 1, {0}},
        {"a negative entry counts as a group", {-1, 4}, 2, {-1, 4}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::memcpy(list.bandspergroup, c.counts, sizeof c.counts);
        take();
        EXPECT_EQ(g().totalgrpnum, c.total);
        for (int i = 0; i < 8; ++i) EXPECT_EQ(g().grpinfo[i], c.grpinfo[i]) << "group " << i;
        EXPECT_EQ(g().grpinfo[8], 0);
        EXPECT_EQ(g().grpinfo[9], 0);
    }
}

TEST_F(Intake, ManualModeCopiesOnlyTheBandsInUse) {
    take();
    set_layout({2, 0, 5});  // groups 0 and 1 taken; group 1 empty
    for (int gr = 0; gr < 8; ++gr) {
        for (int b = 0; b < 10; ++b) list.group_band[gr][b] = band(gr * 100 + b, 1, 2, 0);
    }
    take();
    for (int gr = 0; gr < 8; ++gr) {
        for (int b = 0; b < 10; ++b) {
            SCOPED_TRACE("group " + std::to_string(gr) + " band " + std::to_string(b));
            const bool taken = gr == 0 && b < 2;
            EXPECT_EQ(g().filter_para[gr][b],
                      taken ? list.group_band[gr][b] : band(320 * (b + 1), 0, 5, 0));
        }
    }
}

// A layout that differs from the previous frame's begins a run over the new
// layout; the same layout with other band parameters does not.
TEST_F(Intake, LayoutChangeBeginsARun) {
    set_layout({10});
    take();  // first manual frame: a run whatever the layout
    EXPECT_EQ(g().coef_ready, PEQ_FALSE);
    EXPECT_EQ(g().band_left, 10);

    finish_run();
    list.group_band[0][3] = band(5000, 30, 7, 0);
    take();
    EXPECT_EQ(g().coef_ready, PEQ_TRUE) << "a band change alone begins no run";

    set_layout({10, 5});
    take();
    EXPECT_EQ(g().coef_ready, PEQ_FALSE);
    EXPECT_EQ(g().band_left, 15);
    EXPECT_EQ(g().calgrpindex, 0);
    EXPECT_EQ(g().calbandindex, 0);

    // A new layout while that run is in progress restarts it.
    g().band_left = 7;
    g().calgrpindex = 1;
    g().calbandindex = 2;
    set_layout({4});
    take();
    EXPECT_EQ(g().band_left, 4);
    EXPECT_EQ(g().calgrpindex, 0);
    EXPECT_EQ(g().calbandindex, 0);

    // Same group count, one group's band count changed.
    finish_run();
    set_layout({3});
    take();
    EXPECT_EQ(g().coef_ready, PEQ_FALSE);
    EXPECT_EQ(g().band_left, 3);

    // A negative entry contributes no band to the count.
    finish_run();
    set_layout({-2, 6});
    take();
    EXPECT_EQ(g().band_left, 4);
}

// Leaving a scene begins a run even when the manual layout equals the
// scene's (one group of five): the group's bands are the list's now.
TEST_F(Intake, LeavingASceneBeginsARun) {
    list.premode = 3;
    take();
    finish_run();
    list.premode = 0;
    set_layout({5});
    take();
    EXPECT_EQ(g().coef_ready, PEQ_FALSE);
    EXPECT_EQ(g().band_left, 5);
    EXPECT_EQ(g().calgrpindex, 0);
}

// Manual mode forgets the scene, so selecting it again applies it afresh.
TEST_F(Intake, ReturningToTheSameSceneAppliesItAgain) {
    list.premode = 5;  // dance
    take();
    finish_run();
    list.premode = 0;
    set_layout({10});
    for (int b = 0; b < 10; ++b) list.group_band[0][b] = band(1000 + b, -10, 8, 0);
    take();
    EXPECT_EQ(g().premode, 0);
    finish_run();

    list.premode = 5;
    take();
    EXPECT_EQ(g().premode_flag, PEQ_TRUE);
    EXPECT_EQ(g().coef_ready, PEQ_FALSE);
    EXPECT_EQ(g().band_left, 10);
    for (int b = 0; b < 10; ++b) EXPECT_EQ(g().filter_para[0][b], scene[4].filterPara[b]);
}

// The first band in use, in group then band order, whose parameters differ
// from those it was last designed with.
TEST_F(Intake, FirstChangedBandIsRecorded) {
    set_layout({4, 6, 2});
    for (int gr = 0; gr < 3; ++gr) {
        for (int b = 0; b < 10; ++b) list.group_band[gr][b] = band(1000 * (b + 1), 10 * gr, 7, 0);
    }
    take();
    // Nothing designed yet (filter_para_pre all zero): band (0, 0) is first.
    EXPECT_EQ(g().firstchangeflag, PEQ_TRUE);
    EXPECT_EQ(g().firstchangegroup, 0);
    EXPECT_EQ(g().firstchangeband, 0);
    EXPECT_EQ(g().fisrtchangefilter, band(1000, 0, 7, 0));

    mark_all_designed();
    list.group_band[2][1] = band(8000, 45, 12, 0);
    list.group_band[1][3] = band(6000, -20, 7, 1);
    list.group_band[3][0] = band(1, 1, 1, 1);  // group 3 is not in use
    take();
    EXPECT_EQ(g().firstchangeflag, PEQ_TRUE);
    EXPECT_EQ(g().firstchangegroup, 1);
    EXPECT_EQ(g().firstchangeband, 3);
    EXPECT_EQ(g().fisrtchangefilter, band(6000, -20, 7, 1));

    // Nothing differs: the flag drops, the record stays as it was.
    mark_all_designed();
    take();
    EXPECT_EQ(g().firstchangeflag, PEQ_FALSE);
    EXPECT_EQ(g().firstchangegroup, 1);
    EXPECT_EQ(g().firstchangeband, 3);
    EXPECT_EQ(g().fisrtchangefilter, band(6000, -20, 7, 1));

    // A band beyond the layout that differs is not in use.
    g().filter_para[0][5] = band(2, 2, 2, 2);
    take();
    EXPECT_EQ(g().firstchangeflag, PEQ_FALSE);
}

TEST_F(Intake, ChangedBandDetectionRunsInSceneMode) {
    list.premode = 19;  // treble_booster
    take();
    EXPECT_EQ(g().firstchangeflag, PEQ_TRUE);
    EXPECT_EQ(g().fisrtchangefilter, scene[18].filterPara[0]);
    mark_all_designed();
    take();
    EXPECT_EQ(g().firstchangeflag, PEQ_FALSE);
}

TEST_F(Intake, VolumeRegistersOfTheFrameChannelsOnly) {
    for (int k = 0; k < 8; ++k) list.ppp_inputpara.VOR[k] = 100 + k;
    list.channelnumber = 8;
    take();
    for (int k = 0; k < 8; ++k) EXPECT_EQ(g().volumeregi[k], 100 + k);

    for (int k = 0; k < 8; ++k) list.ppp_inputpara.VOR[k] = -1 - k;
    list.channelnumber = 2;
    take();
    EXPECT_EQ(g().volumeregi[0], -1);
    EXPECT_EQ(g().volumeregi[1], -2);
    for (int k = 2; k < 8; ++k) EXPECT_EQ(g().volumeregi[k], 100 + k) << "register " << k;
}

// The frame entry refuses such lists; the stage itself still keeps to the
// instance's arrays when given one.
TEST_F(Intake, StaysInsideTheInstanceBeyondTheLimits) {
    list.channelnumber = 12;
    list.ppp_inputpara.pppcontrolsize = 777;  // the word after VOR[7]
    set_layout({14});
    for (int b = 0; b < 10; ++b) list.group_band[0][b] = band(500 + b, 0, 5, 0);
    list.group_band[1][0] = band(4242, 0, 5, 0);  // what an 11th band would read
    take();
    EXPECT_EQ(g().grpinfo[0], 14);
    EXPECT_EQ(g().grpinfo[1], 0) << "no volume register written past the eighth";
    EXPECT_EQ(g().filter_para[1][0], band(320, 0, 5, 0)) << "no band past the tenth";
}

}  // namespace
