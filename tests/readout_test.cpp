// The inspection interface: what it reports is what the library holds and
// does (the scene table, the frame path's design of a band, the records in
// force), and the run it reports pending is the one that leaves frames
// unfiltered.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "filter_design.h"
#include "instance_harness.h"
#include "peq_readout.h"

namespace {

using peq_test::band;

bool same_record(const PEQ_COEF_RECORD &r, const FILTER_COEF_FIXED &c) {
    return r.a1 == c.a1 && r.b0 == c.b0 && r.b2 == c.b2 && r.scalefactor == c.scalefactor &&
           r.a2 == c.a2 && r.b1 == c.b1;
}

TEST(Inspect, ScenesAreTheLibrarysTable) {
    ASSERT_EQ(peq_inspect_scene_count(), SCENESNUM);
    EXPECT_EQ(peq_inspect_scene_name(0), nullptr);
    EXPECT_EQ(peq_inspect_scene_name(SCENESNUM + 1), nullptr);
    EXPECT_STREQ(peq_inspect_scene_name(2), "bass_booster");
    EXPECT_STREQ(peq_inspect_scene_title(15), "R&B");
    for (int p = 1; p <= SCENESNUM; ++p) {
        ASSERT_EQ(peq_inspect_scene_bands(p), scene[p - 1].bandsnumber);
        for (int b = 0; b < scene[p - 1].bandsnumber; ++b) {
            FILTER_PARA got{};
            ASSERT_TRUE(peq_inspect_scene_band(p, b, &got));
            EXPECT_EQ(got, scene[p - 1].filterPara[b]) << "scene " << p << " band " << b;
        }
        FILTER_PARA none{};
        EXPECT_FALSE(peq_inspect_scene_band(p, scene[p - 1].bandsnumber, &none));
    }
}

// The record of a band is the frame path's, pass-through included.
TEST(Inspect, DesignedRecordIsTheFramePaths) {
    const struct {
        FILTER_PARA band;
        int32_t rate;
        bool realisable;
    } cases[] = {
        {band(10000, 60, 14, 0), 48000, true},    // peak 1 kHz
        {band(1000, -40, 0, 1), 44100, true},     // low shelf 100 Hz
        {band(240000, 30, 7, 2), 48000, false},   // at half the rate
        {band(10000, 60, 0, 0), 48000, false},    // peak with Q 0
        {band(10000, 60, 7, 5), 48000, false},    // unknown type
    };
    for (const auto &c : cases) {
        FILTER_COEF_FIXED want{};
        peq_design_band(c.rate, &c.band, &want);
        PEQ_COEF_RECORD got{};
        EXPECT_EQ(peq_inspect_design_band(c.rate, &c.band, &got), c.realisable) << c.band.Fc;
        EXPECT_TRUE(same_record(got, want)) << c.band.Fc;
    }
    PEQ_COEF_RECORD pass{};
    peq_inspect_design_band(48000, &cases[2].band, &pass);
    const PEQ_SECTION_REAL s = peq_inspect_section_real(&pass);
    EXPECT_EQ(s.b0, 1.0);
    EXPECT_EQ(s.b1, 0.0);
    EXPECT_EQ(s.a1, 0.0);
    PEQ_COEF_RECORD shelf{};
    peq_inspect_design_band(44100, &cases[1].band, &shelf);
    EXPECT_EQ(peq_inspect_scale_shift(&shelf), 5);
    EXPECT_EQ(peq_inspect_section_real(&shelf).b0, std::ldexp(static_cast<double>(shelf.b0), -26));
    EXPECT_EQ(peq_inspect_scale_shift(&pass), 2);
}

// A run at a budget of 1 over three bands: pending before the first frame and
// while bands remain, the records in force those of the instance throughout.
TEST(Inspect, RunPendingAndRecordsInForce) {
    peq_test::Instance inst;
    EXPECT_TRUE(peq_inspect_run_pending(&inst.cfg));  // nothing designed yet
    PEQ_PL list = peq_test::manual_list(nullptr, nullptr, 0);
    list.calbandsperfrm = 1;
    list.bandspergroup[0] = 3;
    for (int b = 0; b < 3; ++b) list.group_band[0][b] = band(1000 * (b + 1), 30, 10, 0);
    PEQ_INFO info{};
    int frames = 0;
    while (peq_inspect_run_pending(&inst.cfg) && frames < 10) {
        ASSERT_EQ(inst.frame(&list, &info), PEQ_OK);
        ++frames;
        EXPECT_EQ(peq_inspect_run_pending(&inst.cfg), inst.g()->coef_ready == PEQ_FALSE);
    }
    EXPECT_EQ(frames, 3);
    EXPECT_EQ(peq_inspect_group_bands(&inst.cfg, 0), 3);
    EXPECT_EQ(peq_inspect_group_bands(&inst.cfg, 1), 0);
    for (int b = 0; b < 3; ++b) {
        FILTER_PARA para{};
        PEQ_COEF_RECORD rec{};
        ASSERT_TRUE(peq_inspect_band_in_force(&inst.cfg, 0, b, &para, &rec));
        EXPECT_EQ(para, list.group_band[0][b]);
        EXPECT_TRUE(same_record(rec, inst.g()->filter_coef[0][b]));
        FILTER_COEF_FIXED want{};
        peq_design_band(48000, &list.group_band[0][b], &want);
        EXPECT_TRUE(same_record(rec, want));
    }
    FILTER_PARA para{};
    PEQ_COEF_RECORD rec{};
    EXPECT_FALSE(peq_inspect_band_in_force(&inst.cfg, NGROUPS, 0, &para, &rec));
    EXPECT_FALSE(peq_inspect_band_in_force(&inst.cfg, 0, BANDSINGRP, &para, &rec));
    // A copy of the record is not the instance's record.
    const PEQ_PPP_Config copy = inst.cfg;
    EXPECT_FALSE(peq_inspect_band_in_force(&copy, 0, 0, &para, &rec));
    EXPECT_FALSE(peq_inspect_run_pending(&copy));
    EXPECT_FALSE(peq_inspect_run_pending(nullptr));
}

}  // namespace
