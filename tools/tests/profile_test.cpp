// Correction profiles: the formats, and the conversion of their cookbook
// filters into the library's bands, checked against the cookbook's own
// formulas and the library's designer formulas, both written out here.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <string>

#include "profile_convert.h"
#include "settings.h"

using namespace peq_settings;

namespace {

constexpr double kPi = 3.14159265358979323846;

double mag_db(double b0, double b1, double b2, double a0, double a1, double a2, double f, double fs) {
    const std::complex<double> z1 = std::polar(1.0, -2 * kPi * f / fs), z2 = z1 * z1;
    return 20 * std::log10(std::abs(b0 + b1 * z1 + b2 * z2) / std::abs(a0 + a1 * z1 + a2 * z2));
}

// The audio-EQ cookbook, as its author gives it (f0, dBgain, Q).
double rbj_db(BandType type, double f0, double gain, double q, double f, double fs) {
    const double A = std::pow(10, gain / 40), w0 = 2 * kPi * f0 / fs, c = std::cos(w0);
    const double alpha = std::sin(w0) / (2 * q), sa = 2 * std::sqrt(A) * alpha;
    switch (type) {
        case BandType::peak:
            return mag_db(1 + alpha * A, -2 * c, 1 - alpha * A, 1 + alpha / A, -2 * c, 1 - alpha / A, f, fs);
        case BandType::low_shelf:
            return mag_db(A * ((A + 1) - (A - 1) * c + sa), 2 * A * ((A - 1) - (A + 1) * c),
                          A * ((A + 1) - (A - 1) * c - sa), (A + 1) + (A - 1) * c + sa,
                          -2 * ((A - 1) + (A + 1) * c), (A + 1) + (A - 1) * c - sa, f, fs);
        case BandType::high_shelf:
            return mag_db(A * ((A + 1) + (A - 1) * c + sa), -2 * A * ((A - 1) + (A + 1) * c),
                          A * ((A + 1) + (A - 1) * c - sa), (A + 1) - (A - 1) * c + sa,
                          2 * ((A - 1) - (A + 1) * c), (A + 1) - (A - 1) * c - sa, f, fs);
    }
    return 0;
}

// The library's designers (their coefficient tables, unquantised).
double lib_db(const Band &b, double f, double fs) {
    const double K = std::tan(kPi * (b.fc / 10.0) / fs), K2 = K * K;
    const double V = std::pow(10, std::fabs(b.gain / 10.0) / 20), Q = b.q / 10.0;
    const double r2 = std::sqrt(2.0), r2v = std::sqrt(2 * V);
    const bool boost = b.gain >= 0;
    switch (b.type) {
        case BandType::peak: {
            const double n = boost ? V : 1, d = boost ? 1 : V;
            return mag_db(1 + n * K / Q + K2, 2 * (K2 - 1), 1 - n * K / Q + K2, 1 + d * K / Q + K2,
                          2 * (K2 - 1), 1 - d * K / Q + K2, f, fs);
        }
        case BandType::low_shelf: {
            const double lb[3] = {1 + r2v * K + V * K2, 2 * (V * K2 - 1), 1 - r2v * K + V * K2};
            const double la[3] = {1 + r2 * K + K2, 2 * (K2 - 1), 1 - r2 * K + K2};
            return boost ? mag_db(lb[0], lb[1], lb[2], la[0], la[1], la[2], f, fs)
                         : mag_db(la[0], la[1], la[2], lb[0], lb[1], lb[2], f, fs);
        }
        case BandType::high_shelf: {
            const double hb[3] = {V + r2v * K + K2, 2 * (K2 - V), V - r2v * K + K2};
            const double ha[3] = {1 + r2 * K + K2, 2 * (K2 - 1), 1 - r2 * K + K2};
            return boost ? mag_db(hb[0], hb[1], hb[2], ha[0], ha[1], ha[2], f, fs)
                         : mag_db(ha[0], ha[1], ha[2], hb[0], hb[1], hb[2], f, fs);
        }
    }
    return 0;
}

// Worst |library - cookbook| over 20 Hz..20 kHz, 2000 log points.
double worst_db(const Band &b, BandType type, double f0, double gain, double q, double fs) {
    double worst = 0;
    for (int i = 0; i < 2000; ++i) {
        const double f = 20 * std::pow(1000.0, i / 1999.0);
        worst = std::max(worst, std::fabs(lib_db(b, f, fs) - rbj_db(type, f0, gain, q, f, fs)));
    }
    return worst;
}

Settings applied(const char *text, int rate = 48000, const char *name = "hp.txt") {
    const ProfileResult r = parse_profile(text);
    EXPECT_TRUE(r.status.ok()) << r.status.error;
    Settings s;
    s.samplerate = rate;
    const Status st = apply_profile(s, 0, r.profile, name);
    EXPECT_TRUE(st.ok()) << st.error;
    return s;
}

TEST(Formats, GoodLinesInEveryFormat) {
    struct {
        const char *text;
        BandType type;
        double f0, gain, q;  // the cookbook filter read (q 0: check bw instead)
        double bw;
        uint32_t channels;
    } cases[] = {
        // AutoEQ ParametricEQ.txt
        {"Filter 1: ON PK Fc 21 Hz Gain 6.7 dB Q 1.100", BandType::peak, 21, 6.7, 1.1, 0, 0},
        {"Filter 2: ON LSC Fc 105 Hz Gain 5.5 dB Q 0.71", BandType::low_shelf, 105, 5.5, 0.71, 0, 0},
        {"filter 4: on hsc fc 10000 hz gain -2 db q 0.7", BandType::high_shelf, 10000, -2, 0.7, 0, 0},
        // Equalizer APO
        {"Filter: ON PK Fc 1000 Hz Gain -3 dB BW Oct 1", BandType::peak, 1000, -3, 0, 1, 0},
        {"Filter: ON LSQ Fc 80 Hz Gain 4 dB Q 0.9", BandType::low_shelf, 80, 4, 0.9, 0, 0},
        {"Filter: ON HSQ Fc 8000 Hz Gain 3 dB Q 0.6", BandType::high_shelf, 8000, 3, 0.6, 0, 0},
        {"Filter: ON LSC 12 dB Fc 100 Hz Gain 6 dB", BandType::low_shelf, 100, 6, 0.70710678, 0, 0},
        {"Filter: ON LS 12dB Fc 100 Hz Gain 6 dB", BandType::low_shelf, 100 * std::pow(10, 6 / 80.0), 6,
         0.70710678, 0, 0},
        {"Filter: ON HS Fc 5000 Hz Gain -4 dB Q 0.7071", BandType::high_shelf,
         5000 / std::pow(10, 4 / 80.0 / shelf_slope_from_q(0.7071, -4)), -4, 0.7071, 0, 0},
        {"Filter: ON LS Fc 50Hz Gain -1dB", BandType::low_shelf, 50, -1, shelf_q_from_slope(0.9, -1), 0, 0},
        {"Channel: R\nFilter: ON PK Fc 3000 Hz Gain -3 dB Q 2", BandType::peak, 3000, -3, 2, 0, 2},
        {"Channel: L C\nFilter: ON PK Fc 3000 Hz Gain -3 dB Q 2", BandType::peak, 3000, -3, 2, 0, 5},
        {"Channel: 8\nFilter: ON PK Fc 3000 Hz Gain -3 dB Q 2", BandType::peak, 3000, -3, 2, 0, 128},
        {"Channel: L\nChannel: all\nFilter: ON PK Fc 3000 Hz Gain -3 dB Q 2", BandType::peak, 3000, -3, 2, 0, 0},
        // REW's export
        {"Filter Settings file\n\nRoom EQ V5.20\nDated: 23-Dec-2026 10:33:12\n\nNotes:\n\n"
         "Equaliser: Generic\n23-Dec-2026 10:33:12\nFilter  1: ON  PK       Fc   63.50 Hz  Gain -10.00 dB  Q  5.000\n"
         "Filter  2: ON  None\nFilter  3: OFF PK       Fc   100.0 Hz  Gain  -3.00 dB  Q  2.000",
         BandType::peak, 63.5, -10, 5, 0, 0},
        // PipeWire filter-chain param_eq
        {"filters = [\n  { type = bq_peaking, freq = 1000, gain = -3.0, q = 1.4 }\n]", BandType::peak, 1000, -3,
         1.4, 0, 0},
        // any white space separates (a form feed once looped the reader)
        {"filters =\f[\v{ type = bq_peaking\ffreq = 1000 gain = -3.0 q = 1.4 } ]", BandType::peak, 1000, -3, 1.4, 0, 0},
        {"{ type = builtin name = eq label = param_eq config = { filters2 = [ "
         "{ \"type\": \"bq_lowshelf\", \"freq\": 105.0, \"gain\": 5.5, \"q\": 0.71 } ] } }",
         BandType::low_shelf, 105, 5.5, 0.71, 0, 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        const ProfileResult r = parse_profile(c.text);
        ASSERT_TRUE(r.status.ok()) << r.status.error;
        ASSERT_EQ(r.profile.filters.size(), 1u);
        const CookbookFilter &f = r.profile.filters[0].filter;
        EXPECT_EQ(f.type, c.type);
        EXPECT_NEAR(f.freq_hz, c.f0, 1e-9 * c.f0);
        EXPECT_DOUBLE_EQ(f.gain_db, c.gain);
        if (c.bw > 0) {
            EXPECT_DOUBLE_EQ(f.bw_oct, c.bw);
        } else {
            EXPECT_NEAR(f.q, c.q, 1e-6);
        }
        EXPECT_EQ(r.profile.filters[0].channels, c.channels);
    }
}

TEST(Formats, RefusedLinesNameTheLineAndTheProblem) {
    const std::pair<const char *, const char *> cases[] = {
        {"Preamp: loud", "line 1: Preamp needs a number of dB, found 'loud'"},
        {"Preamp: -6 dB extra", "line 1: Preamp needs a number"},
        {"\n\nEqualizer settings", "line 3: unrecognised line 'Equalizer settings'"},
        {"Channel: X", "line 1: unknown channel 'X'"},
        {"Copy: L=R", "line 1: 'Copy:' is not supported (Preamp, Channel and Filter are)"},
        {"GraphicEQ: 20 0; 20000 0", "'GraphicEQ:' is not supported"},
        {"Filters 1: ON PK Fc 1 Hz Gain 1 dB Q 1", "unrecognised line"},
        {"Filter 1: MAYBE PK Fc 1 Hz Gain 1 dB Q 1", "line 1: expected ON or OFF, found 'MAYBE'"},
        {"Filter 1: ON", "line 1: filter without a type"},
        {"Filter 1: ON LP Fc 100 Hz Q 0.7", "filter type 'LP' is not supported: the equaliser has peak and shelf"},
        {"Filter 1: ON PK Fc 100 Hz Gain 1 dB", "line 1: PK filter without Q or BW Oct"},
        {"Filter 1: ON PK Gain 1 dB Q 1", "line 1: filter without Fc"},
        {"Filter 1: ON LS Fc 100 Hz", "line 1: filter without Gain"},
        {"Filter 1: ON PK Fc abc Hz Gain 1 dB Q 1", "line 1: Fc needs a number, found 'abc'"},
        {"Filter 1: ON PK Fc 100 Hz Fc 200 Hz Gain 1 dB Q 1", "'Fc' given twice"},
        {"Filter 1: ON PK Fc 100 Hz Gain 1 dB Q 1 BW Oct 1", "give Q or BW Oct, not both"},
        {"Filter 1: ON LSC 12 dB Fc 100 Hz Gain 1 dB Q 1", "give a Q or a slope in dB, not both"},
        {"Filter 1: ON LSQ Fc 100 Hz Gain 1 dB", "line 1: LSQ filter without Q"},
        {"Filter 1: ON LS Fc 100 Hz Gain 1 dB BW Oct 1", "unexpected 'BW' (expected Fc, Gain, Q)"},
        {"Filter 1: ON PK Fc 100 Hz Gain 1 dB Q 0", "Q 0 is not above 0"},
        {"Filter 1: ON PK Fc 1,5 Hz Gain 1 dB Q 1", "Fc needs a number, found '1,5'"},
        {"filters = [ { type = bq_lowpass freq = 100 q = 0.7 } ]", "line 1: filter type 'bq_lowpass' is not supported"},
        {"filters = [\n { type = bq_peaking gain = 3 q = 1 } ]", "line 2: filter without freq"},
        {"filters = [ { type = bq_peaking freq = 1k gain = 3 q = 1 } ]", "freq needs a number, found '1k'"},
        {"label = param_eq config = { filename = \"/x/eq.txt\" }", "reads its filters from another file"},
        {"filters = [ { type = bq_peaking freq = 100 gain = 3 q = 1 }", "no closing ']'"},
    };
    for (const auto &[text, message] : cases) {
        SCOPED_TRACE(text);
        const ProfileResult r = parse_profile(text);
        ASSERT_FALSE(r.status.ok());
        EXPECT_NE(r.status.error.find(message), std::string::npos) << r.status.error;
    }
}

TEST(Formats, SkippedLinesAndPreamps) {
    ProfileResult r = parse_profile(
        "\xEF\xBB\xBF# made for a test\r\nPreamp: -3 dB\r\n\r\nFilter 2: OFF PK Fc 0 Hz Gain 0.0 dB Q 0.000\r\n"
        "Filter 3: ON None\nPreamp: -1.5 dB\n   Filter 11: OFF whatever follows is ignored\n");
    ASSERT_TRUE(r.status.ok()) << r.status.error;
    EXPECT_TRUE(r.profile.filters.empty());
    EXPECT_DOUBLE_EQ(r.profile.preamp_db, -4.5) << "preamps add up";
    // PipeWire writes a profile's preamp as a high shelf at 0 Hz.
    r = parse_profile("filters = [ { type = bq_highshelf freq = 0 gain = -6.2 q = 1.0 }\n"
                      "{ type = bq_peaking freq = 100 gain = 3 q = 1 } ]");
    ASSERT_TRUE(r.status.ok()) << r.status.error;
    EXPECT_DOUBLE_EQ(r.profile.preamp_db, -6.2);
    EXPECT_EQ(r.profile.filters.size(), 1u);

    // A preamp alone: no bands, the attenuation, and a note saying so.
    const Settings s = applied("Preamp: -6.8 dB\n");
    EXPECT_FALSE(s.has_bands());
    EXPECT_EQ(s.attenuation, -70) << "a preamp keeps its headroom: -6.8 dB goes down to -7 dB";
    ASSERT_EQ(s.notes.size(), 1u);
    EXPECT_EQ(s.notes[0].text, "hp.txt: no filters, only a preamp: no bands, attenuation -7 dB");
}

// Peaks convert exactly, Q x 10^(|G|/40), up to rounding to tenths; the
// rounding error is measured, and reported when over 0.05 dB.
TEST(Convert, PeaksMatchTheCookbookUpToTheReportedRounding) {
    struct {
        double f0, gain, q;
        int rate;
        int32_t want_q;
    } cases[] = {
        {1000, 6, 1, 48000, 14},     {63.5, -10, 5, 48000, 89},  {21, 6.7, 1.1, 44100, 16},
        {5000, -3.5, 0.7, 44100, 9}, {12000, 4, 2, 48000, 25},   {150, 12, 0.3, 96000, 6},
        {19000, -6, 3, 44100, 42},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.f0 << " Hz " << c.gain << " dB Q " << c.q << " at " << c.rate);
        char text[128];
        std::snprintf(text, sizeof text, "Filter 1: ON PK Fc %g Hz Gain %g dB Q %g", c.f0, c.gain, c.q);
        const Settings s = applied(text, c.rate);
        ASSERT_EQ(s.groups[0].size(), 1u);
        const Band &b = s.groups[0][0];
        EXPECT_EQ(b.type, BandType::peak);
        EXPECT_EQ(b.q, c.want_q);
        const double worst = worst_db(b, BandType::peak, c.f0, c.gain, c.q, c.rate);
        const double err = s.rounded.empty() ? 0.0 : s.rounded[0].error_db;
        EXPECT_NEAR(worst, err, 0.005) << "the reported error is the measured one";
        EXPECT_EQ(rounding_warning(s).empty(), err <= kReportDb) << rounding_warning(s);
    }
    // Without the rounding the two definitions agree to the last digit.
    const CookbookFilter pk{BandType::peak, 1000, 6, 1, 0};
    const Converted c = convert_cookbook(pk, 48000);
    double worst = 0;
    for (int i = 0; i < 500; ++i) {
        const double f = 20 * std::pow(1000.0, i / 499.0);
        worst = std::max(worst, std::fabs(ours_db(c.type, c.fc_hz, c.gain_db, c.q, f, 48000) -
                                          rbj_db(BandType::peak, 1000, 6, 1, f, 48000)));
    }
    EXPECT_LT(worst, 1e-9);
    EXPECT_NEAR(c.q, std::pow(10, 6 / 40.0), 1e-12);
}

TEST(Convert, ShelvesOfTheCookbooksDefaultSlopeMatch) {
    struct {
        const char *line;
        BandType type;
        double f0, gain, q;
        int rate;
    } cases[] = {
        {"Filter 2: ON LSC Fc 105 Hz Gain 5.5 dB Q 0.71", BandType::low_shelf, 105, 5.5, 0.71, 48000},
        {"Filter 2: ON LSC Fc 100 Hz Gain 6 dB Q 0.7071", BandType::low_shelf, 100, 6, 0.7071, 44100},
        {"Filter 2: ON LSC Fc 300 Hz Gain -8 dB Q 0.707", BandType::low_shelf, 300, -8, 0.707, 96000},
        {"Filter 2: ON HSC Fc 8000 Hz Gain -4 dB Q 0.71", BandType::high_shelf, 8000, -4, 0.71, 48000},
        {"Filter 2: ON HSC Fc 3000 Hz Gain 6 dB Q 0.7071", BandType::high_shelf, 3000, 6, 0.7071, 44100},
        {"Filter 2: ON HSC Fc 12000 Hz Gain 3 dB Q 0.71", BandType::high_shelf, 12000, 3, 0.71, 44100},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.line << " at " << c.rate);
        const Settings s = applied(c.line, c.rate);
        ASSERT_EQ(s.groups[0].size(), 1u);
        const Band &b = s.groups[0][0];
        EXPECT_EQ(b.type, c.type);
        EXPECT_TRUE(s.notes.empty()) << s.notes[0].text;
        // Rounding the corner to 0.1 Hz and the gain to 0.1 dB costs little.
        EXPECT_LT(worst_db(b, c.type, c.f0, c.gain, c.q, c.rate), 0.06);
    }
    // lowshelf:100:6 of ours is the cookbook's 118.9 Hz: converted back it
    // lands on 100 Hz.
    const Settings s = applied("Filter 1: ON LSC Fc 118.85 Hz Gain 6 dB Q 0.7071");
    EXPECT_EQ(s.groups[0][0].fc, 1000);
    EXPECT_EQ(s.groups[0][0].gain, 60);
}

TEST(Convert, AShelfSlopeThatCannotBeHonouredIsNamedWithItsDeviation) {
    const Settings steep = applied("\n\nFilter 3: ON LSC Fc 100 Hz Gain 6 dB Q 2.0\n");
    const Settings soft = applied("\n\nFilter 3: ON LSC Fc 100 Hz Gain 6 dB Q 0.5\n");
    ASSERT_EQ(steep.notes.size(), 1u);
    ASSERT_EQ(soft.notes.size(), 1u);
    EXPECT_NE(steep.groups[0][0].fc, soft.groups[0][0].fc) << "Q is no longer ignored";
    for (const Settings *s : {&steep, &soft}) {
        const std::string &n = s->notes[0].text;
        EXPECT_EQ(n.rfind("hp.txt line 3: LSC Q ", 0), 0u) << n;
        EXPECT_NE(n.find("cannot be honoured"), std::string::npos) << n;
        EXPECT_EQ(n.find('\n'), std::string::npos);
        // The deviation it names is the one measured here.
        const double q = s == &steep ? 2.0 : 0.5;
        const double worst = worst_db(s->groups[0][0], BandType::low_shelf, 100, 6, q, 48000);
        char want[64];
        std::snprintf(want, sizeof want, "deviates by up to %.3g dB", std::round(worst * 100) / 100);
        EXPECT_NE(n.find(want), std::string::npos) << n << " / " << worst;
        // And it is the best the fixed slope can do: better than the plain
        // frequency mapping of the default slope.
        const Settings plain = applied("Filter 3: ON LSC Fc 100 Hz Gain 6 dB Q 0.7071");
        EXPECT_LT(worst, worst_db(plain.groups[0][0], BandType::low_shelf, 100, 6, q, 48000));
    }
}

TEST(Convert, BandsAreConvertedAgainForTheStreamsRate) {
    Settings s = applied("Filter 1: ON HSC Fc 10000 Hz Gain 6 dB Q 0.7071\n"
                         "Filter 2: ON PK Fc 8000 Hz Gain 3 dB BW Oct 1\n");
    const Band at48 = s.groups[0][0], bw48 = s.groups[0][1];
    ASSERT_TRUE(set_samplerate(s, 44100).ok());
    EXPECT_NE(s.groups[0][0].fc, at48.fc) << "the corner depends on the rate near half of it";
    EXPECT_NE(s.groups[0][1].q, bw48.q) << "a bandwidth in octaves depends on the rate";
    EXPECT_LT(worst_db(s.groups[0][0], BandType::high_shelf, 10000, 6, 0.7071, 44100), 0.06);
    EXPECT_LT(worst_db(s.groups[0][1], BandType::peak, 8000, 3, q_from_bw_oct(1, 8000, 44100), 44100), 0.06);
    EXPECT_EQ(describe_source(s, s.groups[0][0]), "cookbook HSC Q 0.7071 (hp.txt line 1)");
}

TEST(Convert, ARealProfileMatchesWithinTheReportedError) {
    // An AutoEQ profile as published (10 filters, shelves at Q 0.7).
    const char *autoeq =
        "Preamp: -6.4 dB\n"
        "Filter 1: ON LSC Fc 105 Hz Gain 6.5 dB Q 0.70\n"
        "Filter 2: ON PK Fc 203 Hz Gain -2.3 dB Q 0.58\n"
        "Filter 3: ON PK Fc 1288 Hz Gain 1.6 dB Q 1.64\n"
        "Filter 4: ON PK Fc 2577 Hz Gain -3.5 dB Q 2.12\n"
        "Filter 5: ON PK Fc 3587 Hz Gain 4.4 dB Q 3.07\n"
        "Filter 6: ON PK Fc 5396 Hz Gain -2.4 dB Q 4.73\n"
        "Filter 7: ON PK Fc 6463 Hz Gain 3.0 dB Q 4.96\n"
        "Filter 8: ON PK Fc 8236 Hz Gain -2.6 dB Q 3.78\n"
        "Filter 9: ON PK Fc 19.5 Hz Gain 1.9 dB Q 0.82\n"
        "Filter 10: ON HSC Fc 10000 Hz Gain -1.5 dB Q 0.70\n";
    const ProfileResult r = parse_profile(autoeq);
    ASSERT_TRUE(r.status.ok());
    const Settings s = applied(autoeq, 44100);
    ASSERT_EQ(s.groups[0].size(), 10u);
    double worst_total = 0;
    for (int i = 0; i < 2000; ++i) {
        const double f = 20 * std::pow(1000.0, i / 1999.0);
        double ours = 0, theirs = 0;
        for (size_t k = 0; k < 10; ++k) {
            const CookbookFilter &c = r.profile.filters[k].filter;
            ours += lib_db(s.groups[0][k], f, 44100);
            theirs += rbj_db(c.type, c.freq_hz, c.gain_db, c.q, f, 44100);
        }
        worst_total = std::max(worst_total, std::fabs(ours - theirs));
    }
    double reported = 0;
    for (const Rounded &x : s.rounded) {
        if (x.source >= 0) reported += x.error_db;
    }
    EXPECT_LE(worst_total, reported + 0.01) << "no worse than the rounding errors added up";
    EXPECT_LT(worst_total, 0.25);
    EXPECT_TRUE(s.notes.empty());
    const std::string w = rounding_warning(s);
    EXPECT_EQ(w.find('\n'), std::string::npos);
    
    EXPECT_EQ(w, "rounded 11 values to the library's steps: response off by up to 0.11 dB, level by 0.10 dB "
                 "(worst: hp.txt line 3 Q 0.662 -> 0.7)");
    EXPECT_NEAR(worst_total, 0.11, 0.005) << "the line states the deviation measured here";
}

TEST(Apply, ChannelsSelectGroupsAndTheTenBandLimitIsPerChannel) {
    std::string left = "Channel: L\n", right = "Channel: R\n", both = "Channel: all\n";
    for (int i = 0; i < 7; ++i) {
        left += "Filter: ON PK Fc " + std::to_string(100 + i) + " Hz Gain 1 dB Q 1\n";
        right += "Filter: ON PK Fc " + std::to_string(200 + i) + " Hz Gain 1 dB Q 1\n";
    }
    both += "Filter: ON PK Fc 5000 Hz Gain -1 dB Q 1\n";
    // 15 filters in the file, 8 on each channel: they fit.
    Settings s = applied((left + right + both).c_str());
    ASSERT_EQ(s.groups[0].size(), 8u);
    ASSERT_EQ(s.groups[1].size(), 8u);
    EXPECT_EQ(s.groups[0][0].fc, 1000);
    EXPECT_EQ(s.groups[1][0].fc, 2000);
    EXPECT_EQ(s.groups[1][7].fc, 50000);
    ASSERT_GE(s.route.size(), 3u);
    EXPECT_EQ(s.route[0], 0);
    EXPECT_EQ(s.route[1], 1);
    ASSERT_EQ(s.groups[s.route[2]].size(), 1u) << "the centre channel has the filter for all";
    EXPECT_EQ(s.groups[s.route[2]][0].fc, 50000);
    PEQ_PL list{};
    ASSERT_TRUE(fill_list(s, 2, list).ok()) << "a stereo stream takes the 8-channel routing";

    // Four more for the left channel: 12, refused with the count.
    for (int i = 0; i < 4; ++i) left += "Filter: ON PK Fc 300 Hz Gain 1 dB Q 1\n";
    ProfileResult r = parse_profile((left + right + both).c_str());
    ASSERT_TRUE(r.status.ok());
    Settings t;
    Status st = apply_profile(t, 0, r.profile, "p.txt");
    EXPECT_EQ(st.error, "p.txt: 12 active filters for channel L, more than the 10 bands one channel's group holds");
    // Without Channel: lines, 11 filters are too many for every channel.
    std::string eleven = "Preamp: -3 dB\n";
    for (int i = 0; i < 11; ++i) eleven += "Filter: ON PK Fc 1000 Hz Gain 1 dB Q 1\n";
    r = parse_profile(eleven);
    st = apply_profile(t, 0, r.profile, "p.txt");
    EXPECT_EQ(st.error, "p.txt: 11 active filters, more than the 10 bands one channel's group holds");
    EXPECT_FALSE(t.has_bands());
    EXPECT_EQ(t.attenuation, 0) << "nothing is applied from a refused profile";
}

TEST(Apply, EdgeValuesAndLimits) {
    const std::pair<const char *, const char *> cases[] = {
        {"Filter 1: ON PK Fc 0 Hz Gain 1 dB Q 1", "p.txt line 1: frequency 0 Hz (converted from cookbook PK Q 1) is outside"},
        {"Filter 1: ON PK Fc 100 Hz Gain 35 dB Q 1", "p.txt line 1: gain 35 dB (converted from cookbook PK Q 1) is outside"},
        {"Filter 1: ON PK Fc 100 Hz Gain 12 dB Q 60", "p.txt line 1: Q 119.7 (converted from cookbook PK Q 60) is outside 0.1..100"},
        {"Filter 1: ON PK Fc 100 Hz Gain 1 dB Q 0.04", "Q 0.04237 (converted from cookbook PK Q 0.04) is outside"},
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
        EXPECT_TRUE(s.sources.empty());
        EXPECT_EQ(s.attenuation, 0);
    }
    Settings u;
    ASSERT_TRUE(add_band_text(u, 0, "peak:100:1:1").ok());
    std::string ten;
    for (int i = 1; i <= 10; ++i) ten += "Filter " + std::to_string(i) + ": ON PK Fc 1000 Hz Gain 1 dB Q 1\n";
    const ProfileResult r = parse_profile(ten);
    EXPECT_NE(apply_profile(u, 0, r.profile, "p.txt").error.find("has room for 9"), std::string::npos);
}

}  // namespace
