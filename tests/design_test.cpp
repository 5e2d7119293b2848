// design_test.cpp - the coefficient designers: bit-exact records, dispatch,
// quantisation, and the response of the quantised records.
//
// The records below are the designs' reference values, in IEEE double
// arithmetic one rounded operation at a time; a difference of one integer
// means an operation was reordered, fused or done in a wider format.
#include <gtest/gtest.h>

#include <algorithm>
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

// ---------------------------------------------------------------------------
// Responses of the quantised records, evaluated as the kernels scale them.
//
// A kernel computes y = S * (b0 x0 + b1 x1 + b2 x2 + a1 y1 + a2 y2) / 2^31 with
// S = 2^k (k = 5 when scalefactor is 32, else 2), so a field stands for the
// real coefficient field / 2^(31-k) and the section is
//   H(z) = (b0 + b1 z^-1 + b2 z^-2) / (1 - a1 z^-1 - a2 z^-2)
// (a1 and a2 are stored negated).
//
// Tolerance, derived from the word length. The quantiser adds 0.5 and
// truncates toward zero, so a stored coefficient differs from the designed one
// by less than 1.5 LSB, LSB = 2^-(31-k); the double design and the evaluation
// below add a few hundred ulp of values below S at most (S * 2^-44). Call that
// bound delta. On the unit circle the three numerator coefficients move N(z)
// by at most 3 delta and the two feedback coefficients move D(z) by at most
// 2 delta, so the quantised magnitude is within
//   -20 log10(1 - 3 delta / |N|) - 20 log10(1 - 2 delta / |D|)  dB
// of the designed one, evaluated with the quantised N and D (when
// 3 delta >= |N| or 2 delta >= |D| the record no longer pins the response
// down there, and there is nothing to check). Near DC |N(1)| and |D(1)| are of
// the order of 4 K^2 with K = tan(pi f / fs), so the tolerance grows as 1/K^2
// as a band nears DC; at the centre of a peaking band |D| is about 4 K^2 / Q,
// a tolerance growing as Q / K^2.

const double kPi = std::acos(-1.0);
const double kInf = std::numeric_limits<double>::infinity();

struct Response {
    double db;      // quantised magnitude, dB
    double tol_db;  // how far the designed magnitude can be from it
};

Response response(const FILTER_COEF_FIXED &c, double w) {
    const int k = c.scalefactor == 32 ? 5 : 2;
    const double lsb = std::ldexp(1.0, k - 31);
    const double delta = 1.5 * lsb + std::ldexp(1.0, k - 44);
    const std::complex<double> z1 = std::polar(1.0, -w);
    const std::complex<double> z2 = z1 * z1;
    const double n = std::abs(c.b0 * lsb + c.b1 * lsb * z1 + c.b2 * lsb * z2);
    const double d = std::abs(1.0 - c.a1 * lsb * z1 - c.a2 * lsb * z2);
    const double tol = 3.0 * delta < n && 2.0 * delta < d
                           ? -20.0 * std::log10(1.0 - 3.0 * delta / n) -
                                 20.0 * std::log10(1.0 - 2.0 * delta / d)
                           : kInf;
    return {20.0 * std::log10(n / d), tol};
}

// Where the quantised records stop holding the response within 0.1 dB, as a
// fraction f / fs of the band's frequency (measured over gains to +-12 dB for
// peaking, +-24 dB for shelving, and Q 0.3 to 10): below these floors the
// deviation at the points checked here can exceed 0.1 dB (docs/accuracy.md).
constexpr double kPeakFloor = 1.2e-4;
constexpr double kShelfFloor = 3.6e-4;  // high-shelf cuts: times sqrt(1 / V0)

double floor_of(const FILTER_PARA &band) {
    if (band.FilterType == 0) return kPeakFloor;
    if (band.FilterType == 2 && band.Gain < 0) return kShelfFloor * std::pow(10.0, -band.Gain / 400.0);
    return kShelfFloor;
}

const PEQ_I32 kRates[] = {8000, 11025, 16000, 22050, 32000, 44100, 48000, 96000, 192000};
const PEQ_I32 kPeakGains[] = {-120, -60, -10, 10, 60, 120};  // up to +-12 dB: no saturation
const PEQ_I32 kPeakQs[] = {3, 10, 40, 100};
const PEQ_I32 kShelfGains[] = {-240, -60, -10, 10, 60, 240};  // up to +-24 dB

// Fc in tenths of a hertz: 20 Hz to 0.45 fs in equal ratios, then the
// frequencies just above the 0.1 dB floors.
std::vector<PEQ_I32> band_frequencies(PEQ_I32 samplerate) {
    std::vector<PEQ_I32> fc;
    const double top = 0.45 * samplerate;
    constexpr int kSteps = 10;
    for (int i = 0; i <= kSteps; ++i) {
        const double f = 20.0 * std::pow(top / 20.0, i / static_cast<double>(kSteps));
        fc.push_back(static_cast<PEQ_I32>(std::lround(f * 10.0)));
    }
    for (double floor : {kPeakFloor, kShelfFloor, 4.0 * kShelfFloor}) {
        for (double above : {1.0, 1.25}) {
            fc.push_back(static_cast<PEQ_I32>(std::ceil(floor * above * samplerate * 10.0)));
        }
    }
    return fc;
}

// One point of a band's response with a known value.
struct Point {
    const char *where;
    double w;        // radians per sample
    double want_db;  // the exact response of the designed section
};

// Peaking: Gain at the centre, unity at DC and half the rate. The centre is
// where the design put it: K = tan(w0 / 2) with the design's PI.
// Shelving: Gain on the shelf (DC for the low shelf, half the rate for the
// high shelf), unity at the other end.
std::vector<Point> known_points(PEQ_I32 samplerate, const FILTER_PARA &band) {
    const double gain_db = band.Gain / 10.0;
    if (band.FilterType == 0) {
        const double w0 = 2.0 * PI * (band.Fc / 10.0) / samplerate;
        return {{"centre", w0, gain_db}, {"DC", 0.0, 0.0}, {"half the rate", kPi, 0.0}};
    }
    if (band.FilterType == 1) return {{"DC", 0.0, gain_db}, {"half the rate", kPi, 0.0}};
    return {{"half the rate", kPi, gain_db}, {"DC", 0.0, 0.0}};
}

std::vector<FILTER_PARA> grid_bands(PEQ_I32 samplerate) {
    std::vector<FILTER_PARA> bands;
    for (PEQ_I32 fc : band_frequencies(samplerate)) {
        for (PEQ_I32 gain : kPeakGains) {
            for (PEQ_I32 q : kPeakQs) bands.push_back({fc, gain, q, 0});
        }
        for (PEQ_I32 type : {1, 2}) {
            for (PEQ_I32 gain : kShelfGains) bands.push_back({fc, gain, 10, type});
        }
    }
    return bands;
}

TEST(DesignResponse, GainAtCentreOrShelfAndUnityAwayFromTheBand) {
    for (PEQ_I32 samplerate : kRates) {
        for (const FILTER_PARA &band : grid_bands(samplerate)) {
            FILTER_COEF_FIXED c = kSentinel;
            generate_coef(samplerate, &band, &c);
            const double fraction = band.Fc / 10.0 / samplerate;  // f / fs
            for (const Point &p : known_points(samplerate, band)) {
                SCOPED_TRACE(testing::Message()
                             << "samplerate " << samplerate << ", Fc " << band.Fc << " (f/fs "
                             << fraction << "), Gain " << band.Gain << ", Q_value "
                             << band.Q_value << ", FilterType " << band.FilterType << ", at "
                             << p.where << ", record " << record_of(c));
                const Response r = response(c, p.w);
                if (r.tol_db < kInf) {
                    EXPECT_NEAR(r.db, p.want_db, r.tol_db);
                }
                if (fraction >= floor_of(band)) {
                    EXPECT_LT(r.tol_db, kInf);
                    EXPECT_NEAR(r.db, p.want_db, 0.1);
                }
            }
        }
    }
}

TEST(DesignResponse, CutIsTheInverseOfTheBoostOfTheSameSize) {
    // |H_boost| * |H_cut| = 1 at every frequency, within the two records'
    // tolerances: a sweep from DC to half the rate through the band.
    for (PEQ_I32 samplerate : {44100, 192000}) {
        for (const FILTER_PARA &boost : grid_bands(samplerate)) {
            if (boost.Gain <= 0) continue;
            const FILTER_PARA cut = {boost.Fc, -boost.Gain, boost.Q_value, boost.FilterType};
            FILTER_COEF_FIXED cb = kSentinel;
            FILTER_COEF_FIXED cc = kSentinel;
            generate_coef(samplerate, &boost, &cb);
            generate_coef(samplerate, &cut, &cc);
            constexpr int kSteps = 12;
            const double w0 = 2.0 * kPi * (boost.Fc / 10.0) / samplerate;
            for (int i = 0; i <= kSteps + 1; ++i) {
                // DC, then w0 / 100 to half the rate in equal ratios.
                const double w = i == 0 ? 0.0
                                        : std::min(kPi, w0 / 100.0 * std::pow(100.0 * kPi / w0,
                                                                               (i - 1.0) / kSteps));
                const Response rb = response(cb, w);
                const Response rc = response(cc, w);
                if (rb.tol_db == kInf || rc.tol_db == kInf) continue;
                SCOPED_TRACE(testing::Message()
                             << "samplerate " << samplerate << ", Fc " << boost.Fc << ", Gain +-"
                             << boost.Gain << ", Q_value " << boost.Q_value << ", FilterType "
                             << boost.FilterType << ", w " << w << ", boost " << record_of(cb)
                             << ", cut " << record_of(cc));
                EXPECT_NEAR(rb.db + rc.db, 0.0, rb.tol_db + rc.tol_db);
            }
        }
    }
}

}  // namespace
