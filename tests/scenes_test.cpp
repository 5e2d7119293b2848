// The built-in scenes and the decibel table, checked against copies written
// here independently of tables/: each scene row as Gain/Q/type cells under
// the ten common centre frequencies (Fc/Gain/Q/type for the two treble
// scenes), and the gains recomputed from their rule.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "instance_harness.h"

#include "acoustic.h"
#include "bass_booster.h"
#include "bass_reducer.h"
#include "classical.h"
#include "dance.h"
#include "deep.h"
#include "electronic.h"
#include "flat.h"
#include "hip_hop.h"
#include "jazz.h"
#include "latin.h"
#include "loudness.h"
#include "lounge.h"
#include "piano.h"
#include "pop.h"
#include "r_b.h"
#include "rock.h"
#include "small_speakers.h"
#include "spoken_word.h"
#include "treble_booster.h"
#include "treble_reducer.h"
#include "vocal_booster.h"

namespace {

using peq_test::band;

// Fc in 0.1 Hz of the columns: 32 Hz ... 16 kHz (the third is 125 Hz).
constexpr int32_t kCommonFc[10] = {320, 640, 1250, 2500, 5000, 10000, 20000, 40000, 80000, 160000};

struct SceneRow {
    int premode;
    const char *name;
    const PREDETEMIED_SCENES *header;  // the scene's own table header
    const char *cells;                 // "G/Q/T ..." or, with Fc, "F/G/Q/T ..."
};

const SceneRow kScenes[] = {
    {1, "acoustic", &peq::scene_acoustic,
     "40/5/1 40/5/0 30/5/0 5/5/0 18/5/0 10/5/0 25/5/0 40/5/0 39/5/0 18/5/2"},
    {2, "bass_booster", &peq::scene_bass_booster, "50/5/1 43/5/0 15/5/0 10/5/0 18/5/0"},
    {3, "bass_reducer", &peq::scene_bass_reducer, "-50/5/1 -40/5/0 -30/5/0 -20/5/0 -10/5/0"},
    {4, "classical", &peq::scene_classical,
     "40/5/1 30/5/0 20/5/0 15/5/0 -15/5/0 -15/5/0 0/5/0 15/5/0 25/5/0 30/5/2"},
    {5, "dance", &peq::scene_dance,
     "25/5/1 55/5/0 40/5/0 0/5/0 10/5/0 17/5/0 35/5/0 30/5/0 25/5/0 0/5/2"},
    {6, "deep", &peq::scene_deep,
     "50/5/1 30/5/0 0/5/0 -10/5/0 30/5/0 20/5/0 10/5/0 -20/5/0 -30/5/2 -25/5/2"},
    {7, "electronic", &peq::scene_electronic,
     "40/5/1 35/5/0 15/5/0 0/5/0 -35/5/0 50/15/0 0/5/0 5/5/0 23/5/2 25/5/2"},
    {8, "hip_hop", &peq::scene_hip_hop,
     "35/5/1 35/5/0 -15/15/0 30/20/0 -10/5/0 -10/5/0 25/25/0 -15/15/0 20/5/0 30/5/2"},
    {9, "jazz", &peq::scene_jazz,
     "50/5/1 40/5/0 -15/5/0 58/25/0 -15/5/0 -15/5/0 0/5/0 25/5/0 40/5/2 5/5/2"},
    {10, "latin", &peq::scene_latin,
     "55/5/1 40/5/0 0/5/0 30/15/0 -25/5/0 -25/5/0 -25/5/0 0/5/0 40/5/2 35/5/2"},
    {11, "loudness", &peq::scene_loudness,
     "60/5/1 40/5/0 -10/15/0 20/50/0 -10/5/0 10/5/0 0/5/0 -50/5/0 85/15/0 30/5/0"},
    {12, "lounge", &peq::scene_lounge,
     "-55/5/1 -15/5/0 -5/5/0 15/5/0 40/5/0 25/5/0 0/5/0 -25/5/0 40/5/0 15/5/2"},
    {13, "piano", &peq::scene_piano,
     "30/50/1 20/5/0 -35/5/0 25/5/0 30/5/0 -25/10/0 25/5/0 35/5/0 20/5/0 35/5/2"},
    {14, "pop", &peq::scene_pop,
     "-30/5/0 0/5/0 0/5/0 10/5/0 25/5/0 35/5/0 20/5/0 0/5/0 -15/5/0 -17/5/2"},
    {15, "r_b", &peq::scene_r_b,
     "20/15/0 45/5/0 40/5/0 0/5/0 -35/5/0 -25/5/0 17/5/0 18/5/0 20/5/0 17/5/2"},
    {16, "rock", &peq::scene_rock,
     "50/5/0 20/5/0 20/5/0 10/5/0 -10/5/0 -15/5/0 0/5/2 34/5/2 10/5/2 10/5/2"},
    {17, "small_speakers", &peq::scene_small_speakers,
     "60/5/1 45/5/2 -10/5/2 -10/5/2 -10/5/2 -10/5/2 -10/5/2 -10/5/2 -10/5/2 -10/5/2"},
    {18, "spoken_word", &peq::scene_spoken_word,
     "-31/5/0 -5/5/0 0/5/0 5/5/0 25/5/0 35/5/0 25/5/0 35/5/0 20/5/0 0/5/0"},
    {19, "treble_booster", &peq::scene_treble_booster,
     "10000/15/5/2 20000/15/5/2 40000/15/5/2 80000/15/5/2 160000/15/5/2"},
    {20, "treble_reducer", &peq::scene_treble_reducer,
     "10000/-15/5/2 20000/-15/5/2 40000/-15/50/2 80000/-15/50/2 160000/-15/50/2"},
    {21, "vocal_booster", &peq::scene_vocal_booster,
     "-15/5/0 -30/5/0 -30/5/0 15/5/0 40/5/0 40/5/0 -10/5/2 -10/5/2 -10/5/2 -10/5/2"},
    {22, "flat", &peq::scene_flat,
     "0/5/0 0/5/0 0/5/0 0/5/0 0/5/0 0/5/0 0/5/0 0/5/0 0/5/0 0/5/0"},
};

std::vector<FILTER_PARA> bands_of(const SceneRow &row) {
    std::vector<FILTER_PARA> out;
    std::istringstream cells(row.cells);
    std::string cell;
    while (cells >> cell) {
        int v[4];
        const int n = std::sscanf(cell.c_str(), "%d/%d/%d/%d", &v[0], &v[1], &v[2], &v[3]);
        const int32_t fc = n == 4 ? v[0] : kCommonFc[out.size()];
        const int *gqt = n == 4 ? v + 1 : v;
        out.push_back(band(fc, gqt[0], gqt[1], gqt[2]));
    }
    return out;
}

TEST(Scenes, EveryCellMatchesTheTable) {
    ASSERT_EQ(sizeof kScenes / sizeof kScenes[0], static_cast<size_t>(SCENESNUM));
    for (const SceneRow &row : kScenes) {
        SCOPED_TRACE(std::to_string(row.premode) + " " + row.name);
        const PREDETEMIED_SCENES &s = scene[row.premode - 1];
        const std::vector<FILTER_PARA> bands = bands_of(row);
        ASSERT_TRUE(bands.size() == 5 || bands.size() == 10);
        EXPECT_EQ(s.bandsnumber, static_cast<int32_t>(bands.size()));
        for (size_t b = 0; b < bands.size(); ++b) {
            EXPECT_EQ(s.filterPara[b], bands[b]) << "band " << b;
        }
        // The table lists the scenes in premode order of their own headers,
        // and the name table names them so.
        EXPECT_EQ(std::memcmp(&s, row.header, sizeof s), 0);
        EXPECT_STREQ(peq::kSceneNames[row.premode - 1], row.name);
    }
}

// Through the frame entry: a scene reports its bands in group 0.
TEST(Scenes, EverySceneReachesTheReport) {
    for (const SceneRow &row : kScenes) {
        SCOPED_TRACE(row.name);
        peq_test::Instance inst;
        peq_test::Buffers<int16_t> buf(2 * 64, peq_test::kCanary16);
        PEQ_PL list = peq_test::manual_list(buf.in.data(), buf.out.data(), 64);
        list.premode = row.premode;
        PEQ_INFO info;
        ASSERT_EQ(inst.frame(&list, &info), PEQ_OK);
        const std::vector<FILTER_PARA> bands = bands_of(row);
        EXPECT_EQ(info.bandspergroup[0], static_cast<int32_t>(bands.size()));
        for (size_t b = 0; b < bands.size(); ++b) EXPECT_EQ(info.group_band[0][b], bands[b]);
    }
}

// Entry i is the integer nearest to 2048 * 10^((i - 40) / 40): (i - 40) x
// 0.5 dB in Q11.
TEST(DecibelTable, EveryEntryFollowsItsRule) {
    for (int i = 0; i <= 80; ++i) {
        SCOPED_TRACE(i);
        const double exact = 2048.0 * std::pow(10.0, (i - 40) / 40.0);
        const double frac = exact - std::floor(exact);
        EXPECT_GT(std::fabs(frac - 0.5), 0.009) << "no entry is near a tie";
        EXPECT_EQ(CONVERTDB2DCTABLE[i], static_cast<int16_t>(std::lround(exact)));
    }
    const struct {
        int i, gain;
    } telling[] = {{0, 205},   {28, 1026}, {39, 1933}, {40, 2048},
                   {41, 2169}, {52, 4086}, {80, 20480}};
    for (const auto &t : telling) EXPECT_EQ(CONVERTDB2DCTABLE[t.i], t.gain) << "entry " << t.i;
}

TEST(DecibelTable, OneTableSharedByEveryInstance) {
    peq_test::Instance a, b;
    peq_test::Buffers<int16_t> buf(2 * 16, peq_test::kCanary16);
    PEQ_PL list = peq_test::manual_list(buf.in.data(), buf.out.data(), 16);
    PEQ_INFO info;
    ASSERT_EQ(a.frame(&list, &info), PEQ_OK);
    ASSERT_EQ(b.frame(&list, &info), PEQ_OK);
    EXPECT_EQ(a.g()->dc2dbtable, CONVERTDB2DCTABLE);
    EXPECT_EQ(b.g()->dc2dbtable, CONVERTDB2DCTABLE);
}

}  // namespace
