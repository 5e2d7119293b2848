// Units, ranges, band syntax, scenes, channel lists and the parameter list.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "settings.h"

using namespace peq_settings;

namespace {

struct BandCase {
    const char *text;
    int32_t fc, gain, q;
    BandType type;
    const char *rounded;  // substring of the warning, "" when nothing is rounded
};

TEST(Band, SpecsConvertToTenths) {
    const BandCase cases[] = {
        {"peak:1000:3:1.4", 10000, 30, 14, BandType::peak, ""},
        {"PEAK:1000:+3:1.4", 10000, 30, 14, BandType::peak, ""},
        {"lowshelf:105:5.5", 1050, 55, 7, BandType::low_shelf, ""},
        {"highshelf:10000:-2", 100000, -20, 7, BandType::high_shelf, ""},
        {"peak:21.05:6.7:1.1", 211, 67, 11, BandType::peak, "Fc 21.05 Hz -> 21.1 Hz"},
        {"peak:50:-3.25:0.71", 500, -33, 7, BandType::peak, "gain -3.25 dB -> -3.3 dB"},
        {"peak:0.1:30:100", 1, 300, 1000, BandType::peak, ""},
        {"peak:200000:-30:0.1", 2000000, -300, 1, BandType::peak, ""},
        {" peak : 440 : 1 : 2 ", 4400, 10, 20, BandType::peak, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        Settings s;
        const Status st = add_band_text(s, 3, c.text);
        ASSERT_TRUE(st.ok()) << st.error;
        ASSERT_EQ(s.groups[3].size(), 1u);
        const Band &b = s.groups[3][0];
        EXPECT_EQ(b.fc, c.fc);
        EXPECT_EQ(b.gain, c.gain);
        EXPECT_EQ(b.q, c.q);
        EXPECT_EQ(b.type, c.type);
        std::string w;
        for (const Rounded &r : s.rounded) w += r.text;
        if (*c.rounded) {
            EXPECT_NE(w.find(c.rounded), std::string::npos) << w;
        } else {
            EXPECT_EQ(w, "");
        }
    }
}

TEST(Band, BadSpecsAreRefusedWithTheReason) {
    const std::pair<const char *, const char *> cases[] = {
        {"peak:1000", "expected TYPE:FREQ:GAIN[:Q[:ours|cookbook]]"},
        {"peak:1000:3:1:9", "convention '9' is not ours or cookbook"},
        {"peak:1000:3:1:ours:x", "expected TYPE:FREQ:GAIN[:Q[:ours|cookbook]]"},
        {"notch:1000:3", "unknown type 'notch'"},
        {"peak:abc:3", "frequency 'abc' is not a number"},
        {"peak:1000:3dB", "gain '3dB' is not a number"},
        {"peak:1000:3:", "Q '' is not a number"},
        {"peak:0:3", "frequency 0 Hz is outside"},
        {"peak:-10:3", "frequency -10 Hz is outside"},
        {"peak:200001:3", "outside 0.1..200000 Hz"},
        {"peak:1000:30.5", "gain 30.5 dB is outside"},
        {"peak:1000:3:0", "Q 0 is outside"},
        {"peak:1000:3:101", "Q 101 is outside"},
        {"peak:nan:3", "is not a number"},
        {"peak:1000:inf", "is not a number"},
    };
    for (const auto &[text, message] : cases) {
        SCOPED_TRACE(text);
        Settings s;
        const Status st = add_band_text(s, 0, text);
        ASSERT_FALSE(st.ok());
        EXPECT_NE(st.error.find(message), std::string::npos) << st.error;
        EXPECT_NE(st.error.find(text), std::string::npos) << "the message names the input";
        EXPECT_TRUE(s.groups[0].empty());
    }
}

TEST(Band, AGroupHoldsTenBands) {
    Settings s;
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(add_band_text(s, 7, "peak:1000:1:1").ok());
    const Status st = add_band_text(s, 7, "peak:2000:1:1");
    ASSERT_FALSE(st.ok());
    EXPECT_NE(st.error.find("group 7 already has 10 bands"), std::string::npos) << st.error;
    EXPECT_TRUE(add_band_text(s, 6, "peak:2000:1:1").ok());
    EXPECT_FALSE(add_band_text(s, 8, "peak:2000:1:1").ok());
}

TEST(Band, RoundingIsOneLineWithTheWorstError) {
    Settings s;
    ASSERT_TRUE(add_band_text(s, 0, "peak:21.05:1:1.41").ok());
    ASSERT_TRUE(add_band_text(s, 1, "peak:100:1.25:1").ok());
    ASSERT_EQ(s.rounded.size(), 2u);
    EXPECT_EQ(s.rounded[0].text, "band 'peak:21.05:1:1.41' Fc 21.05 Hz -> 21.1 Hz, Q 1.41 -> 1.4");
    EXPECT_NEAR(s.rounded[1].error_db, 0.05, 1e-6) << "a gain 0.05 dB off is 0.05 dB off at the centre";
    EXPECT_EQ(rounding_warning(s), "") << "errors up to 0.05 dB are within the records' accuracy";
    ASSERT_TRUE(set_attenuation_db(s, -6.8).ok());
    EXPECT_EQ(rounding_warning(s),
              "rounded 3 values to the library's steps: response off by up to 0.05 dB, level by 0.20 dB "
              "(worst: attenuation -6.8 dB -> -7 dB)");
    // A group's bands add up: the worst error is the cascade's.
    ASSERT_TRUE(add_band_text(s, 1, "peak:100:1.25:1").ok());
    EXPECT_NE(rounding_warning(s).find("response off by up to 0.10 dB"), std::string::npos) << rounding_warning(s);
    ASSERT_TRUE(add_band_text(s, 2, "peak:20.04:12:30").ok());
    const std::string w = rounding_warning(s);
    EXPECT_EQ(w, "rounded 5 values to the library's steps: response off by up to 0.46 dB, level by 0.20 dB "
                 "(worst: band 'peak:20.04:12:30' Fc 20.04 Hz -> 20 Hz)");
}

TEST(Band, ConventionOfQ) {
    // Our default: Q as the library reads it. Cookbook Q converts exactly,
    // Q x 10^(|G|/40): 1 at 6 dB is our 1.41, rounded to 1.4.
    const std::pair<const char *, int32_t> cases[] = {
        {"peak:1000:6:1", 10},       {"peak:1000:6:1:ours", 10}, {"peak:1000:6:1:cookbook", 14},
        {"peak:1000:-6:1:rbj", 14},  {"peak:1000:0:2:cookbook", 20},
    };
    for (const auto &[text, q] : cases) {
        SCOPED_TRACE(text);
        Settings s;
        ASSERT_TRUE(add_band_text(s, 0, text).ok());
        EXPECT_EQ(s.groups[0][0].q, q);
    }
    Settings s;
    ASSERT_TRUE(add_band_text(s, 0, "peak:1000:6:1", Convention::cookbook).ok());
    ASSERT_TRUE(add_band_text(s, 0, "peak:1000:6:1:ours", Convention::cookbook).ok());
    ASSERT_TRUE(add_band_text(s, 0, "lowshelf:100:6", Convention::cookbook).ok());
    EXPECT_EQ(s.groups[0][0].q, 14);
    EXPECT_EQ(s.groups[0][1].q, 10) << "the band's own suffix wins";
    EXPECT_EQ(s.groups[0][2].fc, 841) << "a cookbook shelf at 100 Hz is ours at 100 / 10^(6/80)";
    EXPECT_EQ(describe_source(s, s.groups[0][0]), "cookbook PK Q 1 (band 'peak:1000:6:1')");
    EXPECT_EQ(describe_source(s, s.groups[0][1]), "ours");
}

TEST(Scene, NamesAndNumbers) {
    EXPECT_STREQ(scene_name(1), "acoustic");
    EXPECT_STREQ(scene_name(16), "rock");
    EXPECT_STREQ(scene_name(22), "flat");
    EXPECT_EQ(scene_name(0), nullptr);
    EXPECT_EQ(scene_name(23), nullptr);
    for (int n = 1; n <= kScenes; ++n) EXPECT_EQ(scene_number(scene_name(n)), n);
    EXPECT_EQ(scene_number("ROCK"), 16);
    EXPECT_EQ(scene_number("bass-booster"), 2);
    EXPECT_EQ(scene_number("r_b"), 15);
    EXPECT_EQ(scene_number("19"), 19);
    EXPECT_EQ(scene_number("0"), 0);
    EXPECT_EQ(scene_number("23"), 0);
    EXPECT_EQ(scene_number("-1"), 0);
    EXPECT_EQ(scene_number("rocks"), 0);
    Settings s;
    const Status st = set_scene(s, "metal");
    EXPECT_NE(st.error.find("unknown scene 'metal'"), std::string::npos) << st.error;
    EXPECT_EQ(s.scene, 0);
}

TEST(Level, AttenuationInHalfDecibelSteps) {
    struct {
        double db;
        StepRounding r;
        int32_t tenths;
        bool rounded;
    } cases[] = {
        {0, StepRounding::nearest, 0, false},       {-6.5, StepRounding::nearest, -65, false},
        {-6.8, StepRounding::nearest, -70, true},   {-6.7, StepRounding::nearest, -65, true},
        {-6.7, StepRounding::down, -70, true},      {-6.5, StepRounding::down, -65, false},
        {3.2, StepRounding::down, 30, true},        {20, StepRounding::nearest, 200, false},
        {-20, StepRounding::down, -200, false},     {19.9, StepRounding::nearest, 200, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.db);
        Settings s;
        ASSERT_TRUE(set_attenuation_db(s, c.db, c.r).ok());
        EXPECT_EQ(s.attenuation, c.tenths);
        EXPECT_EQ(!s.rounded.empty(), c.rounded);
    }
    Settings later;
    ASSERT_TRUE(set_attenuation_db(later, -6.8).ok());
    ASSERT_TRUE(set_attenuation_db(later, -6).ok());
    EXPECT_TRUE(later.rounded.empty()) << "only the level in force is reported";
    Settings s;
    for (double bad : {20.5, -20.01, 100.0}) {
        const Status st = set_attenuation_db(s, bad);
        EXPECT_NE(st.error.find("outside -20..+20 dB"), std::string::npos) << st.error;
    }
}

TEST(Lists, RouteEnableAndBudget) {
    Settings s;
    ASSERT_TRUE(set_route(s, "0,1, 1,7").ok());
    EXPECT_EQ(s.route, (std::vector<int>{0, 1, 1, 7}));
    ASSERT_TRUE(set_enable(s, "1").ok());
    EXPECT_EQ(s.enabled, (std::vector<int>{1}));
    const std::pair<const char *, const char *> bad[] = {
        {"", "empty list"}, {"0,8", "'8' is not a number 0..7"}, {"0,,1", "'' is not"},
        {"a", "'a' is not"}, {"0,1,2,3,4,5,6,7,0", "more than 8 entries"}, {"-1", "'-1'"},
    };
    for (const auto &[list, message] : bad) {
        SCOPED_TRACE(list);
        const Status st = set_route(s, list);
        EXPECT_NE(st.error.find(message), std::string::npos) << st.error;
    }
    EXPECT_EQ(s.route, (std::vector<int>{0, 1, 1, 7})) << "a failed call keeps the old list";
    EXPECT_TRUE(set_budget(s, 1).ok());
    EXPECT_TRUE(set_budget(s, 80).ok());
    EXPECT_FALSE(set_budget(s, 0).ok());
    EXPECT_FALSE(set_budget(s, 81).ok());
}

PEQ_PL filled(const Settings &s, int channels) {
    PEQ_PL list;
    std::memset(&list, 0x5a, sizeof list);
    const Status st = fill_list(s, channels, list);
    EXPECT_TRUE(st.ok()) << st.error;
    return list;
}

TEST(List, ManualGroupsArePackedAndRoutingFollows) {
    Settings s;
    ASSERT_TRUE(add_band_text(s, 0, "peak:100:3:1").ok());
    ASSERT_TRUE(add_band_text(s, 2, "lowshelf:200:-4").ok());
    ASSERT_TRUE(add_band_text(s, 2, "highshelf:8000:2").ok());
    ASSERT_TRUE(set_route(s, "2,0,5").ok());  // group 5 has no bands
    ASSERT_TRUE(set_budget(s, 2).ok());
    ASSERT_TRUE(set_attenuation_db(s, -3).ok());
    const PEQ_PL l = filled(s, 4);
    EXPECT_EQ(l.channelnumber, 4);
    EXPECT_EQ(l.peqenablemask, 0xf);
    EXPECT_EQ(l.premode, 0);
    EXPECT_EQ(l.calbandsperfrm, 2);
    EXPECT_EQ(l.attenuation, -30);
    const int32_t counts[10] = {1, 2, 0, 0, 0, 0, 0, 0, 0, 0};
    for (int g = 0; g < 10; ++g) EXPECT_EQ(l.bandspergroup[g], counts[g]) << g;
    // channel 0 -> packed 1, channel 1 -> 0, channel 2 -> empty group 2, channel 3 -> 0
    EXPECT_EQ(l.chennelfilterselect, (1 << 0) | (0 << 3) | (2 << 6) | (0 << 9));
    EXPECT_EQ(l.group_band[0][0].Fc, 1000);
    EXPECT_EQ(l.group_band[1][0].FilterType, 1);
    EXPECT_EQ(l.group_band[1][0].Gain, -40);
    EXPECT_EQ(l.group_band[1][1].FilterType, 2);
    EXPECT_EQ(l.group_band[1][1].Fc, 80000);
    EXPECT_EQ(l.group_band[2][0].Fc, 0) << "unused bands are cleared";
}

TEST(List, SceneAndEnabledChannels) {
    Settings s;
    ASSERT_TRUE(set_scene(s, "rock").ok());
    ASSERT_TRUE(set_enable(s, "0,2").ok());
    const PEQ_PL l = filled(s, 3);
    EXPECT_EQ(l.premode, 16);
    EXPECT_EQ(l.peqenablemask, 5);
    EXPECT_EQ(l.chennelfilterselect, 0);
    EXPECT_EQ(l.calbandsperfrm, kDefaultBudget);
    for (int g = 0; g < 10; ++g) EXPECT_EQ(l.bandspergroup[g], 0);
}

TEST(List, ChannelsTheStreamLacksAreRefused) {
    PEQ_PL l;
    Settings s;
    EXPECT_NE(fill_list(s, 0, l).error.find("1..8"), std::string::npos);
    EXPECT_NE(fill_list(s, 9, l).error.find("1..8"), std::string::npos);
    ASSERT_TRUE(set_enable(s, "0,2").ok());
    EXPECT_NE(fill_list(s, 2, l).error.find("channel 2"), std::string::npos);
    Settings r;
    ASSERT_TRUE(set_route(r, "0,0,0").ok());
    EXPECT_NE(fill_list(r, 2, l).error.find("route names 3 channels"), std::string::npos);
    EXPECT_TRUE(fill_list(r, 3, l).ok());
    EXPECT_EQ(filled(Settings{}, 8).peqenablemask, 0xff);
}

}  // namespace
