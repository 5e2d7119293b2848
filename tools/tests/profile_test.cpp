// Headphone-correction profiles: parsing and conversion into bands.
#include <gtest/gtest.h>

#include <string>

#include "settings.h"

using namespace peq_settings;

namespace {

TEST(Parse, ATypicalProfile) {
    const char *text =
        "\xEF\xBB\xBF# made for a test\r\n"
        "Preamp: -6.8 dB\r\n"
        "Filter 1: ON PK Fc 21 Hz Gain 6.7 dB Q 1.100\r\n"
        "Filter 2: OFF PK Fc 0 Hz Gain 0.0 dB Q 0.000\r\n"
        "\r\n"
        "Filter 3: ON LSC Fc 105 Hz Gain 5.5 dB Q 0.71\n"
        "filter 4: on hsc fc 10000 hz gain -2 db\n"
        "Filter: ON LS Fc 50Hz Gain -1dB\n"
        "Filter 10:ON HS Fc 12000 Hz Gain +1.5 dB Q 0.7\n"
        "   Filter 11: OFF whatever follows is ignored\n"
        "Filter 12: ON PK Q 2 Gain -3 dB Fc 3000 Hz";
    const ProfileResult r = parse_profile(text);
    ASSERT_TRUE(r.status.ok()) << r.status.error;
    EXPECT_TRUE(r.profile.has_preamp);
    EXPECT_DOUBLE_EQ(r.profile.preamp_db, -6.8);
    struct {
        int line;
        BandType type;
        double f, g, q;
    } want[] = {
        {3, BandType::peak, 21, 6.7, 1.1},           {6, BandType::low_shelf, 105, 5.5, 0.71},
        {7, BandType::high_shelf, 10000, -2, kDefaultQ}, {8, BandType::low_shelf, 50, -1, kDefaultQ},
        {9, BandType::high_shelf, 12000, 1.5, 0.7},  {11, BandType::peak, 3000, -3, 2},
    };
    ASSERT_EQ(r.profile.filters.size(), std::size(want));
    for (size_t i = 0; i < std::size(want); ++i) {
        SCOPED_TRACE(i);
        const ProfileFilter &f = r.profile.filters[i];
        EXPECT_EQ(f.line, want[i].line);
        EXPECT_EQ(f.type, want[i].type);
        EXPECT_DOUBLE_EQ(f.freq_hz, want[i].f);
        EXPECT_DOUBLE_EQ(f.gain_db, want[i].g);
        EXPECT_DOUBLE_EQ(f.q, want[i].q);
    }
}

TEST(Parse, EmptyAndPreampOnly) {
    ProfileResult r = parse_profile("");
    ASSERT_TRUE(r.status.ok());
    EXPECT_FALSE(r.profile.has_preamp);
    EXPECT_TRUE(r.profile.filters.empty());
    r = parse_profile("Preamp: -3 dB\nPreamp: -1.5 dB\n");
    ASSERT_TRUE(r.status.ok()) << r.status.error;
    EXPECT_DOUBLE_EQ(r.profile.preamp_db, -4.5) << "preamps add up";
}

TEST(Parse, MalformedLinesNameTheLineAndTheProblem) {
    const std::pair<const char *, const char *> cases[] = {
        {"Preamp: loud", "line 1: Preamp needs a number of dB, found 'loud'"},
        {"Preamp: -6 dB extra", "line 1: Preamp needs a number"},
        {"Preamp:", "line 1: Preamp needs a number"},
        {"\n\nEqualizer settings", "line 3: unrecognised line 'Equalizer settings'"},
        {"Channel: L", "line 1: unrecognised line 'Channel: L'"},
        {"Filters 1: ON PK Fc 1 Hz Gain 1 dB Q 1", "unrecognised line"},
        {"Filter 1: MAYBE PK Fc 1 Hz Gain 1 dB Q 1", "line 1: expected ON or OFF, found 'MAYBE'"},
        {"Filter 1:", "line 1: filter without ON/OFF"},
        {"Filter 1: ON", "line 1: filter without a type"},
        {"Filter 1: ON LP Fc 100 Hz Q 0.7", "filter type 'LP' is not supported (PK, LS, LSC, HS, HSC)"},
        {"Filter 1: ON PK Fc 100 Hz Gain 1 dB", "line 1: PK filter without Q"},
        {"Filter 1: ON PK Gain 1 dB Q 1", "line 1: filter without Fc"},
        {"Filter 1: ON LS Fc 100 Hz", "line 1: filter without Gain"},
        {"Filter 1: ON PK Fc abc Hz Gain 1 dB Q 1", "line 1: Fc needs a number, found 'abc'"},
        {"Filter 1: ON PK Fc 100 Hz Gain 1 dB Q", "line 1: Q needs a number, found nothing"},
        {"Filter 1: ON PK Fc 100 Hz Fc 200 Hz Gain 1 dB Q 1", "'Fc' given twice"},
        {"Filter 1: ON PK Fc 100 Hz Gain 1 dB BW 1", "unexpected 'BW' (expected Fc, Gain or Q)"},
        {"Filter 1: ON PK Fc 1,5 Hz Gain 1 dB Q 1", "Fc needs a number, found '1,5'"},
    };
    for (const auto &[text, message] : cases) {
        SCOPED_TRACE(text);
        const ProfileResult r = parse_profile(text);
        ASSERT_FALSE(r.status.ok());
        EXPECT_NE(r.status.error.find(message), std::string::npos) << r.status.error;
    }
}

TEST(Apply, FiltersBecomeBandsAndThePreampTheAttenuation) {
    const ProfileResult r = parse_profile(
        "Preamp: -6.8 dB\n"
        "Filter 1: ON PK Fc 21 Hz Gain 6.7 dB Q 1.100\n"
        "Filter 2: ON LSC Fc 105 Hz Gain 5.5 dB Q 0.71\n");
    ASSERT_TRUE(r.status.ok());
    Settings s;
    const Status st = apply_profile(s, 1, r.profile, "hp.txt");
    ASSERT_TRUE(st.ok()) << st.error;
    ASSERT_EQ(s.groups[1].size(), 2u);
    EXPECT_EQ(s.groups[1][0].fc, 210);
    EXPECT_EQ(s.groups[1][0].gain, 67);
    EXPECT_EQ(s.groups[1][0].q, 11);
    EXPECT_EQ(s.groups[1][1].type, BandType::low_shelf);
    EXPECT_EQ(s.groups[1][1].q, 7);
    EXPECT_EQ(s.attenuation, -70) << "a preamp keeps its headroom: -6.8 dB goes down to -7 dB";
    const std::string w = rounding_warning(s);
    EXPECT_NE(w.find("hp.txt line 3 Q 0.71 -> 0.7"), std::string::npos) << w;
    EXPECT_NE(w.find("hp.txt preamp -6.8 dB -> -7 dB"), std::string::npos) << w;
}

TEST(Apply, EdgeValuesAndLimits) {
    const std::pair<const char *, const char *> cases[] = {
        {"Filter 1: ON PK Fc 0 Hz Gain 1 dB Q 1", "p.txt line 1: frequency 0 Hz is outside"},
        {"Filter 1: ON PK Fc 100 Hz Gain 35 dB Q 1", "p.txt line 1: gain 35 dB is outside"},
        {"Filter 1: ON PK Fc 100 Hz Gain 1 dB Q 0", "p.txt line 1: Q 0 is outside"},
        {"Filter 1: ON PK Fc 100 Hz Gain 1 dB Q 0.04", "Q 0.04 is outside"},
        {"Preamp: -25 dB", "p.txt preamp -25 dB is outside -20..+20 dB"},
    };
    for (const auto &[text, message] : cases) {
        SCOPED_TRACE(text);
        const ProfileResult r = parse_profile(text);
        ASSERT_TRUE(r.status.ok()) << r.status.error;
        Settings s;
        const Status st = apply_profile(s, 0, r.profile, "p.txt");
        ASSERT_FALSE(st.ok());
        EXPECT_NE(st.error.find(message), std::string::npos) << st.error;
        EXPECT_TRUE(s.groups[0].empty());
        EXPECT_EQ(s.attenuation, 0);
    }

    std::string ten;
    for (int i = 1; i <= 10; ++i) ten += "Filter " + std::to_string(i) + ": ON PK Fc 1000 Hz Gain 1 dB Q 1\n";
    ProfileResult r = parse_profile(ten + "Filter 11: OFF PK Fc 1000 Hz Gain 1 dB Q 1\n");
    Settings s;
    ASSERT_TRUE(apply_profile(s, 0, r.profile, "p.txt").ok()) << "ten ON filters fit";
    r = parse_profile(ten + "Filter 11: ON PK Fc 1000 Hz Gain 1 dB Q 1\nPreamp: -3 dB\n");
    Settings t;
    const Status st = apply_profile(t, 0, r.profile, "p.txt");
    EXPECT_NE(st.error.find("p.txt: 11 filters are ON"), std::string::npos) << st.error;
    EXPECT_TRUE(t.groups[0].empty());
    EXPECT_EQ(t.attenuation, 0) << "nothing is applied from a refused profile";
    Settings u;
    ASSERT_TRUE(add_band_text(u, 0, "peak:100:1:1").ok());
    r = parse_profile(ten);
    EXPECT_NE(apply_profile(u, 0, r.profile, "p.txt").error.find("has room for 9"), std::string::npos);
}

}  // namespace
