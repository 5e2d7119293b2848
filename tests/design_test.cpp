// design_test.cpp - the coefficient designers: bit-exact records, dispatch,
// quantisation, and the response of the quantised records.
//
// The records below are the designs' reference values, in IEEE double
// arithmetic one rounded operation at a time; a difference of one integer
// means an operation was reordered, fused or done in a wider format.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <complex>
#include <cstdint>
#include <limits>
#include <ostream>
#include <vector>

#include "filter_design.h"

namespace {

// Record fields in declaration order: a1, b0, b2, scalefactor, a2, b1.
struct Record {
    PEQ_I32 a1, b0, b2, scalefactor, a2, b1;
};

Record record_of(const FILTER_COEF_FIXED &c) {
    return {c.a1, c.b0, c.b2, c.scalefactor, c.a2, c.b1};
}

bool operator==(const Record &x, const Record &y) {
    return x.a1 == y.a1 && x.b0 == y.b0 && x.b2 == y.b2 && x.scalefactor == y.scalefactor &&
           x.a2 == y.a2 && x.b1 == y.b1;
}

std::ostream &operator<<(std::ostream &os, const Record &r) {
    return os << "{a1 " << r.a1 << ", b0 " << r.b0 << ", b2 " << r.b2 << ", scalefactor "
              << r.scalefactor << ", a2 " << r.a2 << ", b1 " << r.b1 << "}";
}

using Designer = void (*)(PEQ_I32, const FILTER_PARA *, FILTER_COEF_FIXED *);

// A record pre-filled with a pattern no designer produces, so that a field the
// designer forgets to write shows up.
constexpr FILTER_COEF_FIXED kSentinel = {0x5A5A5A01, 0x5A5A5A02, 0x5A5A5A03,
                                         0x5A5A5A04, 0x5A5A5A05, 0x5A5A5A06};

Record design(Designer designer, PEQ_I32 samplerate, FILTER_PARA band) {
    FILTER_COEF_FIXED c = kSentinel;
    designer(samplerate, &band, &c);
    return record_of(c);
}

struct DesignCase {
    const char *what;
    PEQ_I32 samplerate;
    FILTER_PARA band;  // Fc (0.1 Hz), Gain (0.1 dB), Q_value (0.1), FilterType
    Record expected;
};

std::ostream &operator<<(std::ostream &os, const DesignCase &c) {
    return os << c.what << ": samplerate " << c.samplerate << ", Fc " << c.band.Fc << ", Gain "
              << c.band.Gain << ", Q_value " << c.band.Q_value << ", FilterType "
              << c.band.FilterType;
}

void expect_records(Designer designer, const std::vector<DesignCase> &cases) {
    for (const DesignCase &c : cases) {
        SCOPED_TRACE(testing::Message() << c);
        EXPECT_EQ(design(designer, c.samplerate, c.band), c.expected);
    }
}

constexpr PEQ_I32 kMax = INT32_MAX;

// ---------------------------------------------------------------------------
// Quantisation: x * 2^F + 0.5, truncated toward zero, saturated, NaN to 0.

TEST(Quantise, RoundsHalfUpTruncatesTowardZeroAndSaturates) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double x;
        int fbits;
        PEQ_I32 expected;
    };
    const Case cases[] = {
        {0.25, 31, 536870912},
        {-0.25, 31, -536870911},  // not -536870912: +0.5 then truncation toward zero
        {0.0, 31, 0},
        {-0.0, 31, 0},
        {1.0, 31, kMax},
        {1.5, 31, kMax},
        {1e300, 31, kMax},
        {-1.0, 31, -2147483647},
        {-1.5, 31, INT32_MIN},
        {-1e300, 31, INT32_MIN},
        {nan, 31, 0},
        {-nan, 31, 0},
        {inf, 31, kMax},
        {-inf, 31, INT32_MIN},
        // x * 2^31 just inside and at the ends of the int32 range.
        {std::ldexp(2147483646.25, -31), 31, 2147483646},
        {std::ldexp(2147483646.5, -31), 31, kMax},
        {std::ldexp(-2147483647.5, -31), 31, -2147483647},
        {std::ldexp(-2147483648.0, -31), 31, -2147483647},
        {std::ldexp(-2147483648.5, -31), 31, INT32_MIN},
        {std::ldexp(-2147483649.25, -31), 31, INT32_MIN},
        // x * 2^F = v directly: half up for positive v, not nearest for negative v.
        {std::ldexp(2.4, -31), 31, 2},
        {std::ldexp(2.5, -31), 31, 3},
        {std::ldexp(-0.3, -31), 31, 0},
        {std::ldexp(-0.7, -31), 31, 0},
        {std::ldexp(-2.0, -31), 31, -1},
        {std::ldexp(-2.4, -31), 31, -1},
        {std::ldexp(-2.5, -31), 31, -2},
        {std::ldexp(-2.6, -31), 31, -2},
        // 15 fraction bits; 32768 is what the crossover then wraps to -32768.
        {0.5, 15, 16384},
        {-0.5, 15, -16383},
        {0.99999, 15, 32768},
        {std::ldexp(-2.5, -15), 15, -2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "x " << c.x << " (" << std::hexfloat << c.x
                                        << std::defaultfloat << "), F " << c.fbits);
        EXPECT_EQ(peq_quantise(c.x, c.fbits), c.expected);
    }
}

// ---------------------------------------------------------------------------
// Peaking: S = 4, Q31.

TEST(PeakDesign, Records) {
    expect_records(filterdesign_peak, {
        {"+6 dB at 1 kHz, Q 1", 48000, {10000, 60, 10, 0},
         {999336051, 569606355, 438352927, 4, -471088369, -999336050}},
        {"-6 dB at 1 kHz, Q 1", 48000, {10000, -60, 10, 0},
         {941903917, 506016785, 444014784, 4, -413160656, -941903916}},
        {"0 dB: B0 exactly 1, b2 and a2 differ by the rounding", 48000, {10000, 0, 10, 0},
         {999336051, 536870912, 471088370, 4, -471088369, -999336050}},
        {"+4 dB at 64 Hz, Q 0.5", 44100, {640, 40, 5, 0},
         {1063995327, 539708306, 524331256, 4, -527168649, -1063995326}},
        {"+20 dB, Q 0.1: B0 saturates", 48000, {10000, 200, 1, 0},
         {644158222, kMax, -1795267612, 4, -112845725, -644158221}},
        {"Q_value 0: every value NaN or 0", 48000, {10000, 60, 0, 0}, {0, 0, 0, 4, 0, 0}},
        {"Fc 0: numerator equals denominator", 48000, {0, 60, 10, 0},
         {1073741824, 536870912, 536870912, 4, -536870911, -1073741823}},
        {"Fc at half the rate: K large but finite", 48000, {240000, 60, 10, 0},
         {-1073741794, 536870926, 536870869, 4, -536870882, 1073741795}},
        {"samplerate 0", 0, {10000, 60, 10, 0}, {0, 0, 0, 4, 0, 0}},
        {"samplerate 0, cut", 0, {10000, -60, 10, 0}, {0, 0, 0, 4, 0, 0}},
        {"samplerate 0, Fc 0", 0, {0, 0, 10, 0}, {0, 0, 0, 4, 0, 0}},
    });
}

TEST(PeakDesign, OnlyTheSignOfKOverQMatters) {
    // -Fc with Q and Fc with -Q give one record; K/Q < 0 puts a pole outside
    // the unit circle: |A2| > 1, i.e. |a2| > 2^29 at S = 4.
    for (PEQ_I32 gain : {-60, 0, 60}) {
        SCOPED_TRACE(testing::Message() << "Gain " << gain);
        const Record neg_fc = design(filterdesign_peak, 48000, {-10000, gain, 10, 0});
        EXPECT_EQ(neg_fc, design(filterdesign_peak, 48000, {10000, gain, -10, 0}));
        EXPECT_GT(std::abs(static_cast<int64_t>(neg_fc.a2)), int64_t{1} << 29);
    }
}

// ---------------------------------------------------------------------------
// Shelving: S = 32, Q31.

TEST(ShelvingDesign, Records) {
    expect_records(filterdesign_shelving, {
        {"low shelf +6 dB at 100 Hz", 44100, {1000, 60, 10, 1},
         {132865588, 67388342, 65497444, 32, -65770210, -132858876}},
        {"low shelf -6 dB at 100 Hz", 44100, {1000, -60, 10, 1},
         {132307874, 66830545, 65497443, 32, -65225807, -132314557}},
        {"high shelf +6 dB at 8 kHz", 44100, {80000, 60, 10, 2},
         {34139457, 106765072, 32607666, 32, -14609440, -91793888}},
        {"high shelf -6 dB at 8 kHz", 44100, {80000, -60, 10, 2},
         {57698492, 42182331, 9182994, 32, -20496060, -21458891}},
        {"low shelf 0 dB: B0 exactly 1", 44100, {1000, 0, 10, 1},
         {132865588, 67108864, 65770211, 32, -65770210, -132865587}},
        {"high shelf 0 dB: B0 exactly 1", 44100, {80000, 0, 10, 2},
         {34139457, 67108864, 14609441, 32, -14609440, -34139456}},
        {"low shelf +4 dB at 32 Hz", 48000, {320, 40, 10, 1},
         {133820187, 67160350, 66661354, 32, -66712496, -133819842}},
        {"high shelf +1.8 dB at 16 kHz", 48000, {160000, 18, 10, 2},
         {-41621189, 72287491, 15746925, 32, -16133520, 36829159}},
        {"high shelf cut, Fc 0: a constant 1/V0", 44100, {0, -60, 10, 2},
         {134217728, 33634106, 33634106, 32, -67108863, -67268211}},
        {"low shelf at half the rate", 44100, {220500, 60, 10, 1},
         {-134217722, 133899786, 133899779, 32, -67108858, 267799565}},
        {"samplerate 0, low shelf", 0, {1000, 60, 10, 1}, {0, 0, 0, 32, 0, 0}},
        {"samplerate 0, low shelf cut", 0, {1000, -60, 10, 1}, {0, 0, 0, 32, 0, 0}},
        {"samplerate 0, high shelf", 0, {80000, 60, 10, 2}, {0, 0, 0, 32, 0, 0}},
        {"samplerate 0, high shelf cut", 0, {80000, -60, 10, 2}, {0, 0, 0, 32, 0, 0}},
    });
}

TEST(ShelvingDesign, QValueIsNotRead) {
    const FILTER_PARA bands[] = {{1000, 60, 10, 1}, {1000, -60, 10, 1},
                                 {80000, 60, 10, 2}, {80000, -60, 10, 2}};
    for (const FILTER_PARA &band : bands) {
        const Record expected = design(filterdesign_shelving, 44100, band);
        for (PEQ_I32 q : {0, 1, 7, 1000, -10, INT32_MIN, kMax}) {
            SCOPED_TRACE(testing::Message() << "Fc " << band.Fc << ", Gain " << band.Gain
                                            << ", FilterType " << band.FilterType
                                            << ", Q_value " << q);
            EXPECT_EQ(design(filterdesign_shelving, 44100, {band.Fc, band.Gain, q,
                                                            band.FilterType}),
                      expected);
        }
    }
}

TEST(ShelvingDesign, EveryTypeButOneIsTheHighShelf) {
    const Record high = design(filterdesign_shelving, 44100, {80000, 60, 10, 2});
    for (PEQ_I32 type : {0, 3, -1, kMax}) {
        SCOPED_TRACE(testing::Message() << "FilterType " << type);
        EXPECT_EQ(design(filterdesign_shelving, 44100, {80000, 60, 10, type}), high);
    }
}

// ---------------------------------------------------------------------------
// Crossover: S = 2, Q15 kept in 16 bits (a wrap, not a clamp).

TEST(CrossoverDesign, Records) {
    expect_records(filterdesign_crossover, {
        {"low-pass at 2 kHz", 48000, {20000, 0, 0, 3}, {26755, 236, 236, 2, -11314, 472}},
        {"high-pass at 2 kHz", 48000, {20000, 0, 0, 4},
         {26755, 13613, 13613, 2, -11314, -27226}},
        {"low-pass at 800 Hz", 44100, {8000, 0, 0, 3}, {30132, 49, 49, 2, -13944, 98}},
        {"high-pass at 800 Hz", 44100, {8000, 0, 0, 4},
         {30132, 15115, 15115, 2, -13944, -30229}},
        {"high-pass, Fc 0: a1 wraps from 32768", 48000, {0, 0, 0, 4},
         {-32768, 16384, 16384, 2, -16383, -32767}},
        {"low-pass, Fc 0: a1 wraps from 32768", 48000, {0, 0, 0, 3},
         {-32768, 0, 0, 2, -16383, 0}},
        {"low-pass at half the rate: b1 wraps", 48000, {240000, 0, 0, 3},
         {-32767, 16384, 16384, 2, -16383, -32768}},
        {"samplerate 0, low-pass", 0, {20000, 0, 0, 3}, {0, 0, 0, 2, 0, 0}},
        {"samplerate 0, high-pass", 0, {20000, 0, 0, 4}, {0, 0, 0, 2, 0, 0}},
    });
}

TEST(CrossoverDesign, A1WrapsOnlyWithinATenthOfAHertzOfDc) {
    const struct {
        PEQ_I32 Fc;
        PEQ_I32 a1;
    } cases[] = {{0, -32768}, {1, -32768}, {2, 32767}};
    for (const auto &c : cases) {
        for (PEQ_I32 type : {3, 4}) {
            SCOPED_TRACE(testing::Message() << "Fc " << c.Fc << ", FilterType " << type);
            EXPECT_EQ(design(filterdesign_crossover, 48000, {c.Fc, 0, 0, type}).a1, c.a1);
        }
    }
}

TEST(CrossoverDesign, GainAndQValueAreNotReadAndEveryTypeButThreeIsHighPass) {
    const Record low = design(filterdesign_crossover, 44100, {8000, 0, 0, 3});
    const Record high = design(filterdesign_crossover, 44100, {8000, 0, 0, 4});
    for (PEQ_I32 gain : {0, 120, -240, kMax}) {
        for (PEQ_I32 q : {0, 10, -3, INT32_MIN}) {
            SCOPED_TRACE(testing::Message() << "Gain " << gain << ", Q_value " << q);
            EXPECT_EQ(design(filterdesign_crossover, 44100, {8000, gain, q, 3}), low);
            for (PEQ_I32 type : {4, 0, -7}) {
                SCOPED_TRACE(testing::Message() << "FilterType " << type);
                EXPECT_EQ(design(filterdesign_crossover, 44100, {8000, gain, q, type}), high);
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Dispatch by FilterType.

TEST(GenerateCoef, DispatchesPeakingAndShelving) {
    const struct {
        FILTER_PARA band;
        Designer designer;
    } cases[] = {
        {{10000, 60, 10, 0}, filterdesign_peak},    {{10000, -60, 10, 0}, filterdesign_peak},
        {{1000, 60, 10, 1}, filterdesign_shelving}, {{80000, -60, 10, 2}, filterdesign_shelving},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "FilterType " << c.band.FilterType << ", Gain "
                                        << c.band.Gain);
        EXPECT_EQ(design(generate_coef, 44100, c.band), design(c.designer, 44100, c.band));
    }
    // The worked example through the dispatch, every field written.
    EXPECT_EQ(design(generate_coef, 48000, {10000, 60, 10, 0}),
              (Record{999336051, 569606355, 438352927, 4, -471088369, -999336050}));
}

TEST(GenerateCoef, OtherTypesLeaveTheRecordUntouched) {
    // Crossover types included: the frame path never designs them.
    const FILTER_COEF_FIXED before[] = {
        kSentinel,
        {999336051, 569606355, 438352927, 4, -471088369, -999336050},
        {0, 0, 0, 0, 0, 0},
        {INT32_MIN, kMax, -1, 32, 1, INT32_MIN},
    };
    for (PEQ_I32 type : {3, 4, -1, 5, INT32_MIN, kMax}) {
        for (const FILTER_COEF_FIXED &prior : before) {
            SCOPED_TRACE(testing::Message() << "FilterType " << type << ", prior "
                                            << record_of(prior));
            FILTER_COEF_FIXED c = prior;
            const FILTER_PARA band = {10000, 60, 10, type};
            generate_coef(48000, &band, &c);
            EXPECT_EQ(record_of(c), record_of(prior));
        }
    }
}

}  // namespace
