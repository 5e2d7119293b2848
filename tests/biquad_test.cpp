// biquad_test.cpp - the 16-bit and 32-bit biquad kernels.
//
// Each row {name, coefficients, input, expected} is run whole, split at every
// point into two calls, in place and out of place, and with a stride; every
// output buffer has a canary after it. The expected values are the kernels'
// equations worked in exact integer arithmetic (the reference below); rows
// with a final delay line pin the record as well. A random comparison with the
// reference covers what the rows do not; its seeds are printed on failure.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <random>
#include <vector>

#include "biquad.h"
#include "filter_design.h"

// The equality and print operators stay outside the unnamed namespace so that gtest's templates
// can find them by argument-dependent lookup. EXPECT_EQ needs the first kind to compare records
// and the second to print the fields on failure.
bool operator==(const FILTER_VARS_16 &a, const FILTER_VARS_16 &b) {
    return a.x1 == b.x1 && a.y2 == b.y2 && a.x2 == b.x2 && a.y1 == b.y1;
}
// Both comparisons are exact on every field, past outputs included, so a delay line that is one
// unit off fails even when the samples agree.
bool operator==(const FILTER_VARS &a, const FILTER_VARS &b) {
    return a.x1 == b.x1 && a.x2 == b.x2 && a.y1 == b.y1 && a.y2 == b.y2;
}
// Prints in the record's own field order, x1, y2, x2, y1, so a failure message can be set against
// a braced initializer directly.
std::ostream &operator<<(std::ostream &os, const FILTER_VARS_16 &v) {
    return os << "{x1 " << v.x1 << ", y2 " << v.y2 << ", x2 " << v.x2 << ", y1 " << v.y1 << "}";
}
// The wide record is ordered x1, x2, y1, y2, unlike the 16-bit one; initializers cannot be copied
// between the two.
std::ostream &operator<<(std::ostream &os, const FILTER_VARS &v) {
    return os << "{x1 " << v.x1 << ", x2 " << v.x2 << ", y1 " << v.y1 << ", y2 " << v.y2 << "}";
}

namespace {

// ---------------------------------------------------------------------------
// Reference: the section's equations in 64-bit integers, with floors taken by
// division (no shifts), the five terms summed without wrap, scaled by 2^k,
// saturated to 31 bits; y = 2s.

int64_t floor_div(int64_t a, int64_t d) { return a / d - (a % d < 0 ? 1 : 0); }

// Each product is floored on its own, before the sum, and the lost fraction is not recovered
// later. With coef 2^29, x = 7 gives 0.875 and so 0, while x = -7 gives -0.875 and so -1. Two
// 32-bit factors give at most 2^62, which fits in int64_t.
int64_t term(int32_t coef, int64_t x) { return floor_div(int64_t{coef} * x, int64_t{1} << 32); }

// Sign-extends the low half without a narrowing cast: 0x8000 becomes 0 - 32768 = -32768, and
// 0xFFFF becomes 0x7FFF - 0x8000 = -1. Bits above the low 16 are masked off first.
int32_t low16_signed(int32_t v) { return static_cast<int32_t>((v & 0xFFFF) ^ 0x8000) - 0x8000; }

// One sample: the internal output y[n] for inputs and past outputs on the
// 32-bit scale.
int32_t reference_step(const FILTER_COEF_FIXED &c, int64_t x0, int64_t x1, int64_t x2, int32_t y1,
                       int32_t y2) {
    // Only the exact value 32 selects the factor 32; everything else, zero and negatives included,
    // selects 4. With the final doubling, a gain of 1 is therefore 2^29 at factor 4 and 2^26 at
    // factor 32.
    const int64_t scale = c.scalefactor == 32 ? 32 : 4;
    // The feedback terms are added, so a1 and a2 carry their sign in the record. Five terms of at
    // most about 2^30 each, times 32, stay far inside 64 bits.
    const int64_t sum = term(c.b0, x0) + term(c.b1, x1) + term(c.b2, x2) + term(c.a1, y1) +
                        term(c.a2, y2);
    int64_t s = sum * scale;
    // Saturation comes before the doubling, so the highest output is 2147483646, not INT32_MAX,
    // while the lowest is exactly INT32_MIN. Every output is even.
    if (s > (int64_t{1} << 30) - 1) s = (int64_t{1} << 30) - 1;
    if (s < -(int64_t{1} << 30)) s = -(int64_t{1} << 30);
    return static_cast<int32_t>(2 * s);
}

// Adapter that lets the templates below drive either kernel: sample type, delay record, a call to
// the real code, and a reference that takes the same starting record and updates it in the same
// way.
struct Kernel16 {
    using Sample = PEQ_I16;
    using Vars = FILTER_VARS_16;
    static constexpr const char *name = "biquad";
    static void run(const Sample *in, Sample *out, const FILTER_COEF_FIXED &c, Vars &v,
                    PEQ_I32 stride, PEQ_I32 count) {
        biquad(in, out, &c, &v, stride, count);
    }
    // Takes the starting delay line from v and leaves the final one there, returning the samples
    // separately so the input stays unchanged.
    static std::vector<Sample> reference(const FILTER_COEF_FIXED &c, Vars &v,
                                         const std::vector<Sample> &in) {
        int32_t x1 = low16_signed(v.x1), x2 = low16_signed(v.x2), y1 = v.y1, y2 = v.y2;
        std::vector<Sample> out;
        for (Sample x : in) {
            // Samples, past and present, are lifted to the 32-bit scale by multiplying, which is
            // well defined for negative values. Past outputs y1 and y2 are already on that scale.
            const int32_t y = reference_step(c, int64_t{x} * 65536, int64_t{x1} * 65536,
                                             int64_t{x2} * 65536, y1, y2);
            // The sample is the floor of the upper half, but y1 below keeps the whole word, so
            // rounding does not enter the feedback. In the worked example y = 2135130112 is
            // 32579.5 on the 16-bit scale: 32579 goes out and the half stays in the delay line.
            out.push_back(static_cast<Sample>(floor_div(y, 65536)));
            x2 = x1;
            x1 = x;
            y2 = y1;
            y1 = y;
        }
        // Past inputs are stored zero-extended, so -1 is kept as 65535. This also runs for an
        // empty input, where it drops any stray upper bits from the starting record.
        v = {x1 & 0xFFFF, y2, x2 & 0xFFFF, y1};
        return out;
    }
};

// The 32-bit counterpart: samples are already on the internal scale, so no lifting or narrowing is
// needed and delay words are used whole.
struct Kernel32 {
    using Sample = PEQ_I32;
    using Vars = FILTER_VARS;
    static constexpr const char *name = "biquad2";
    static void run(const Sample *in, Sample *out, const FILTER_COEF_FIXED &c, Vars &v,
                    PEQ_I32 stride, PEQ_I32 count) {
        biquad2(in, out, &c, &v, stride, count);
    }
    static std::vector<Sample> reference(const FILTER_COEF_FIXED &c, Vars &v,
                                         const std::vector<Sample> &in) {
        int32_t x1 = v.x1, x2 = v.x2, y1 = v.y1, y2 = v.y2;
        std::vector<Sample> out;
        for (Sample x : in) {
            const int32_t y = reference_step(c, x, x1, x2, y1, y2);
            // The output is the internal word itself, so after a run y1 equals the last output
            // sample. The 16-bit kernel has no such equality.
            out.push_back(y);
            x2 = x1;
            x1 = x;
            y2 = y1;
            y1 = y;
        }
        v = {x1, x2, y1, y2};
        return out;
    }
};

// ---------------------------------------------------------------------------
// The rows.

// Field order of the record: a1, b0, b2, scalefactor, a2, b1.
constexpr FILTER_COEF_FIXED kWorked2 = {268435456, 536870912, 134217728, 4, -67108864, -268435456};
// Each coefficient is an eighth of kWorked2's and the factor is eight times larger, so both
// describe one filter: b0 1, b1 -0.5, b2 0.25, a1 0.5, a2 -0.125. They must give identical results
// on the worked input.
constexpr FILTER_COEF_FIXED kWorked5 = {33554432, 67108864, 16777216, 32, -8388608, -33554432};
// b0 is 1 as in kWorked5 but the other four gains are halved. The third worked sample becomes 3000
// + 500 + 125 - 500 - 62.5 = 3062.5, which goes out as 3062.
constexpr FILTER_COEF_FIXED kSecond5 = {16777216, 67108864, 8388608, 32, -4194304, -16777216};
constexpr FILTER_COEF_FIXED kUnity2 = {0, 1 << 29, 0, 4, 0, 0};
constexpr FILTER_COEF_FIXED kUnity5 = {0, 1 << 26, 0, 32, 0, 0};
constexpr FILTER_COEF_FIXED kTwo2 = {0, 1 << 30, 0, 4, 0, 0};
// INT32_MAX / 2^29 is just below 4, the largest gain one coefficient can give at shift 2.
constexpr FILTER_COEF_FIXED kNearFour2 = {0, INT32_MAX, 0, 4, 0, 0};
constexpr FILTER_COEF_FIXED kAllMax = {INT32_MAX, INT32_MAX, INT32_MAX, 4, INT32_MAX, INT32_MAX};
constexpr FILTER_COEF_FIXED kZero = {0, 0, 0, 0, 0, 0};

// Takes the record by value, so the shared constant is not altered.
FILTER_COEF_FIXED with_scalefactor(FILTER_COEF_FIXED c, PEQ_I32 s) {
    c.scalefactor = s;
    return c;
}

// One table entry. Rows that leave out the last two members get has_final = false, and their final
// delay line is then compared only with the reference.
template <typename K>
struct Row {
    const char *name;
    FILTER_COEF_FIXED coef;
    std::vector<typename K::Sample> in, expected;
    bool has_final = false;
    typename K::Vars final_vars{};
};

std::vector<Row<Kernel16>> rows16() {
    const std::vector<PEQ_I16> worked_in = {1000, -2000, 3000, 32767};
    // Third sample by hand: 3000 + 0.5 * 2000 + 0.25 * 1000 - 0.5 * 2000 - 0.125 * 1000 = 3125.
    const std::vector<PEQ_I16> worked_out = {1000, -2000, 3125, 32579};
    // In record order: x1 is the last input, y2 is 3125 * 65536, x2 is the input before last, and
    // y1 is the last output with its fraction.
    const FILTER_VARS_16 worked_final = {32767, 204800000, 3000, 2135130112};
    // Negative past inputs appear here as 16-bit patterns: -16384 is 49152 and -20000 is 45536.
    // INT32_MIN is spelled -2147483647 - 1 because 2147483648 is not an int literal.
    std::vector<Row<Kernel16>> rows = {
        {"worked example, shift 2", kWorked2, worked_in, worked_out, true, worked_final},
        {"worked example held at shift 5", kWorked5, worked_in, worked_out, true, worked_final},
        {"second record at shift 5", kSecond5, worked_in, {1000, -2000, 3062, 32657}, true,
         {32767, 200704000, 3000, 2140250112}},
        {"worked example over 8 samples", kWorked2,
         {1000, -2000, 3000, 32767, -32768, -1, 1, 12345},
         {1000, -2000, 3125, 32579, -32503, 4251, -2003, 10811}, true,
         {12345, -131212288, 1, 708561408}},
        {"second record over 8 samples", kSecond5,
         {1000, -2000, 3000, 32767, -32768, -1, 1, 12345},
         {1000, -2000, 3062, 32657, -32612, 2092, -1534, 11830}, true,
         {12345, -100486784, 1, 775323328}},
        {"unity section, shift 2", kUnity2, {-32768, -1, 1, 12345}, {-32768, -1, 1, 12345}},
        {"unity section, shift 5", kUnity5, {-32768, -1, 1, 12345}, {-32768, -1, 1, 12345}},
        {"gain 2 saturates", kTwo2, {20000, 10000, -20000, -16384}, {32767, 20000, -32768, -32768},
         true, {49152, -2147483647 - 1, 45536, -2147483647 - 1}},
        // A 32-bit word would wrap the scaled sum: -5, 32767, 32767, 0.
        {"gain just under 4 saturates instead of wrapping", kNearFour2,
         {32767, 16384, 8192, -32768}, {32767, 32767, 32767, -32768}, true,
         {32768, 2147483640, 8192, -2147483647 - 1}},
        // Three or more terms near 2^30 leave 32 bits before the scaling.
        {"five-term sum beyond 32 bits saturates", kAllMax,
         {32767, 32767, 32767, 32767, -32768, -32768, -32768, -32768},
         {32767, 32767, 32767, 32767, 32767, 32767, -32768, -32768}},
        {"five-term sum below -2^31 saturates", kAllMax,
         {-32768, -32768, -32768, -32768, 32767, 32767, 32767, 32767},
         {-32768, -32768, -32768, -32768, -32768, -32768, 32767, 32767}},
        {"all-zero record is silent", kZero, {32767, -32768, 1, -1, 12345}, {0, 0, 0, 0, 0}, true,
         {12345, 0, 65535, 0}},
    };
    // The values surround 32 in several ways: neighbours 31 and 33, the negative -32, the double
    // 64. A range check, or a test of the single bit 32, would pick the wrong shift for at least
    // one of them.
    for (PEQ_I32 s : {0, 2, 31, 33, -32, 64, INT32_MIN}) {
        rows.push_back({"scalefactor other than 32 gives shift 2", with_scalefactor(kWorked2, s),
                        worked_in, worked_out, true, worked_final});
    }
    return rows;
}

std::vector<Row<Kernel32>> rows32() {
    // These are the 16-bit worked samples times 65536, so the same hand calculation applies, but
    // here the last output shows the half that the 16-bit kernel floors away.
    const std::vector<PEQ_I32> worked_in = {65536000, -131072000, 196608000, 2147418112};
    const std::vector<PEQ_I32> worked_out = {65536000, -131072000, 204800000, 2135130112};
    const FILTER_VARS worked_final = {2147418112, 196608000, 2135130112, 204800000};
    const PEQ_I32 min = INT32_MIN, max = INT32_MAX;
    // Low bits matter at this width. Unity at shift 2 turns -7 into -1 * 4 * 2 = -8, and at shift
    // 5 into -1 * 32 * 2 = -64. The last input of the 8-sample row is 12345 * 65536 + 4321, and
    // 4320 of that excess reaches the output.
    std::vector<Row<Kernel32>> rows = {
        {"worked example, shift 2", kWorked2, worked_in, worked_out, true, worked_final},
        {"worked example held at shift 5", kWorked5, worked_in, worked_out, true, worked_final},
        {"second record at shift 5", kSecond5, worked_in,
         {65536000, -131072000, 200704000, 2140250112}, true,
         {2147418112, 196608000, 2140250112, 200704000}},
        {"worked example over 8 samples", kWorked2,
         {65536000, -131072000, 196608000, 2147418112, min, -65536, 65536, 809046241},
         {65536000, -131072000, 204800000, 2135130112, -2130075648, 278601728, -131212288,
          708565728},
         true, {809046241, 65536, 708565728, -131212288}},
        {"unity section, shift 2 clears 3 bits", kUnity2, {305419896, -305419896, 7, -7},
         {305419896, -305419896, 0, -8}},
        {"unity section, shift 5 clears 6 bits", kUnity5, {305419896, -305419896, 7, -7},
         {305419840, -305419904, 0, -64}},
        {"gain 2 saturates", kTwo2, {1342177280, -1342177280, 805306368, -805306368},
         {2147483646, min, 1610612736, -1610612736}},
        {"gain just under 4 saturates instead of wrapping", kNearFour2,
         {2147418112, 1073741824, 536870912, min}, {2147483646, 2147483646, 2147483640, min}, true,
         {min, 536870912, min, 2147483640}},
        {"five-term sum beyond 32 bits saturates", kAllMax,
         {max, max, max, max, min, min, min, min},
         {2147483646, 2147483646, 2147483646, 2147483646, 2147483646, 2147483646, min, min}},
        {"all-zero record is silent", kZero, {max, min, 1, -1, 12345}, {0, 0, 0, 0, 0}, true,
         {12345, -1, 0, 0}},
    };
    for (PEQ_I32 s : {0, 2, 31, 33, -32, 64, INT32_MIN}) {
        rows.push_back({"scalefactor other than 32 gives shift 2", with_scalefactor(kWorked2, s),
                        worked_in, worked_out, true, worked_final});
    }
    return rows;
}

// ---------------------------------------------------------------------------
// Running a row.

template <typename T>
constexpr T kCanary = static_cast<T>(0x5A5A5A5A);

// Out of place from a zero delay line; the canary after the output must stay.
template <typename K>
std::vector<typename K::Sample> run_whole(const Row<K> &row, typename K::Vars &v) {
    using S = typename K::Sample;
    // The kernel gets a copy, so a write through the input pointer shows up as a difference from
    // row.in.
    const std::vector<S> in = row.in;
    // One element beyond the frame holds the canary. It is removed before returning so that the
    // result can be compared with row.expected as a whole vector.
    std::vector<S> out(in.size() + 1, kCanary<S>);
    K::run(in.data(), out.data(), row.coef, v, 1, static_cast<PEQ_I32>(in.size()));
    EXPECT_EQ(out.back(), kCanary<S>) << "wrote past the output";
    EXPECT_EQ(in, row.in) << "changed its input";
    out.pop_back();
    return out;
}

template <typename K>
void check_row(const Row<K> &row) {
    using S = typename K::Sample;
    using V = typename K::Vars;
    SCOPED_TRACE(testing::Message() << K::name << ": " << row.name << " (scalefactor "
                                    << row.coef.scalefactor << ")");
    const PEQ_I32 n = static_cast<PEQ_I32>(row.in.size());

    // This run's delay line becomes the yardstick for the in-place, split and stride runs below,
    // which must all end in the same state.
    V whole{};
    EXPECT_EQ(run_whole(row, whole), row.expected) << "whole";
    if (row.has_final) {
        EXPECT_EQ(whole, row.final_vars) << "final delay line";
    }

    // The reference starts from its own zero record and must reproduce the table too, so a
    // mistyped expected value is told apart from a kernel error.
    V ref{};
    EXPECT_EQ(K::reference(row.coef, ref, row.in), row.expected) << "reference disagrees";
    EXPECT_EQ(ref, whole) << "reference delay line";

    {
        std::vector<S> buf = row.in;
        buf.push_back(kCanary<S>);
        V v{};
        // With input and output the same, x[n] must be read before y[n] is stored over it, since
        // the next two samples still need it as x1 and x2.
        K::run(buf.data(), buf.data(), row.coef, v, 1, n);
        EXPECT_EQ(buf.back(), kCanary<S>);
        buf.pop_back();
        EXPECT_EQ(buf, row.expected) << "in place";
        EXPECT_EQ(v, whole) << "in place";
    }

    // Two calls, split at every point (counts 0 and 1 included), in place:
    // the delay line carries the signal over as if it were one call.
    for (PEQ_I32 cut = 0; cut <= n; ++cut) {
        SCOPED_TRACE(testing::Message() << "split " << cut << " + " << n - cut);
        std::vector<S> buf = row.in;
        buf.push_back(kCanary<S>);
        V v{};
        K::run(buf.data(), buf.data(), row.coef, v, 1, cut);
        // At cut = n this call has count 0 and points at the canary, so even an empty call must
        // not write.
        K::run(buf.data() + cut, buf.data() + cut, row.coef, v, 1, n - cut);
        EXPECT_EQ(buf.back(), kCanary<S>);
        buf.pop_back();
        EXPECT_EQ(buf, row.expected);
        EXPECT_EQ(v, whole);
    }

    // Stride 3: the samples between are neither written nor read (two fillers
    // give the same result); a canary follows the last sample.
    for (S filler : {S{0}, static_cast<S>(-12345)}) {
        const PEQ_I32 stride = 3;
        // The canary sits where one more stride would land: with n = 4 the samples are at 0, 3, 6
        // and 9, and the canary is at 12.
        std::vector<S> buf(static_cast<size_t>(n) * stride + 1, filler);
        for (PEQ_I32 i = 0; i < n; ++i) {
            buf[static_cast<size_t>(i * stride)] = row.in[static_cast<size_t>(i)];
        }
        buf.back() = kCanary<S>;
        V v{};
        K::run(buf.data(), buf.data(), row.coef, v, stride, n);
        EXPECT_EQ(buf.back(), kCanary<S>);
        // Stops before the canary but includes the two fillers after the last sample.
        for (PEQ_I32 p = 0; p < n * stride; ++p) {
            const size_t at = static_cast<size_t>(p);
            if (p % stride == 0) {
                EXPECT_EQ(buf[at], row.expected[static_cast<size_t>(p / stride)])
                    << "stride, sample " << p / stride;
            } else {
                EXPECT_EQ(buf[at], filler) << "stride, element " << p << " between samples";
            }
        }
        EXPECT_EQ(v, whole) << "stride";
    }
}

TEST(Biquad16, Rows) {
    for (const auto &row : rows16()) check_row(row);
}

TEST(Biquad32, Rows) {
    for (const auto &row : rows32()) check_row(row);
}

// Count 0 leaves the delay line as it was; count 1 shifts it by one sample.
TEST(Biquad16, DelayLineIsAShiftRegister) {
    // Field order is x1, y2, x2, y1. The four values are distinct, so a word moved to the wrong
    // place is visible.
    FILTER_VARS_16 v = {11, 2220000, 22, 1110000};
    PEQ_I16 x = 7;
    biquad(&x, &x, &kZero, &v, 1, 0);
    // The extra parentheses keep the preprocessor from splitting the macro argument at the commas
    // inside the braces.
    EXPECT_EQ(v, (FILTER_VARS_16{11, 2220000, 22, 1110000}));
    EXPECT_EQ(x, 7);
    biquad(&x, &x, &kZero, &v, 1, 1);
    // The all-zero record outputs 0, which becomes y1; the old y1 moves to y2, the old x1 to x2,
    // and the sample 7 enters as x1.
    EXPECT_EQ(v, (FILTER_VARS_16{7, 1110000, 11, 0}));
}

TEST(Biquad32, DelayLineIsAShiftRegister) {
    FILTER_VARS v = {11, 22, 1110000, 2220000};
    PEQ_I32 x = 7;
    biquad2(&x, &x, &kZero, &v, 1, 0);
    EXPECT_EQ(v, (FILTER_VARS{11, 22, 1110000, 2220000}));
    biquad2(&x, &x, &kZero, &v, 1, 1);
    // The same shift in this record's order: 7 and 11 are the past inputs, 0 and 1110000 the past
    // outputs.
    EXPECT_EQ(v, (FILTER_VARS{7, 11, 0, 1110000}));
}

// The 16-bit delay line holds sample patterns zero-extended and reads only
// their low half, as a signed number: stray upper bits are ignored.
TEST(Biquad16, DelayLineKeeps16BitPatterns) {
    const FILTER_COEF_FIXED delay1 = {0, 0, 0, 4, 0, 1 << 29};  // y[n] = x[n-1]
    const FILTER_COEF_FIXED delay2 = {0, 0, 1 << 29, 4, 0, 0};  // y[n] = x[n-2]
    FILTER_VARS_16 v = {0x12348000, 0, 0x7FFFFFFF, 0};          // x[-1] -32768, x[-2] -1
    PEQ_I16 buf[2] = {5, -1};
    // Each run overwrites its record, so the second filter needs a copy taken before the first
    // call.
    FILTER_VARS_16 v2 = v;
    PEQ_I16 buf2[2] = {5, -1};
    biquad(buf, buf, &delay1, &v, 1, 2);
    EXPECT_EQ(buf[0], -32768);
    EXPECT_EQ(buf[1], 5);
    // The last input, -1, must come back as 65535; a sign-extended store would leave -1 here.
    EXPECT_EQ(v.x1, 65535);
    EXPECT_EQ(v.x2, 5);
    biquad(buf2, buf2, &delay2, &v2, 1, 2);
    EXPECT_EQ(buf2[0], -1);
    // The second output is the starting x1, which has passed through x2 on the way, so the shift
    // must keep its sign bit.
    EXPECT_EQ(buf2[1], -32768);
}

// ---------------------------------------------------------------------------
// Random records, delay lines and inputs against the reference.

uint32_t draw(std::mt19937 &gen) { return static_cast<uint32_t>(gen()); }

// Going through a 32-bit unsigned value first matters because the generator's result type may be
// wider. The signed result covers the full range.
int32_t draw_i32(std::mt19937 &gen) { return static_cast<int32_t>(draw(gen)); }

// A full-range word scaled down by 0 to 15 bits, so that both ordinary and
// extreme values occur.
int32_t draw_scaled(std::mt19937 &gen) { return draw_i32(gen) >> (draw(gen) % 16); }

// Half the records are designed bands, the rest arbitrary words.
FILTER_COEF_FIXED draw_record(std::mt19937 &gen) {
    FILTER_COEF_FIXED c{};
    if (draw(gen) % 2 == 0) {
        const PEQ_I32 rates[] = {8000, 32000, 44100, 48000, 96000};
        const PEQ_I32 rate = rates[draw(gen) % 5];
        // Adding up to 0.4 of the rate to the 20 Hz floor stays below half the rate for all five
        // rates: at 8000 the highest draw is 3219.9 Hz, under 4000.
        const uint32_t below_half_rate = static_cast<uint32_t>(rate * 4);  // 0.1 Hz
        const FILTER_PARA band = {static_cast<PEQ_I32>(200 + draw(gen) % below_half_rate),
                                  static_cast<PEQ_I32>(draw(gen) % 401) - 200,
                                  static_cast<PEQ_I32>(3 + draw(gen) % 100),
                                  static_cast<PEQ_I32>(draw(gen) % 3)};
        generate_coef(rate, &band, &c);
    } else {
        // Braced initializers are evaluated left to right, so a seed gives the same record
        // everywhere. The fourth field is 32 half the time and otherwise 0 to 7, which selects
        // shift 2.
        c = {draw_scaled(gen), draw_scaled(gen), draw_scaled(gen),
             (draw(gen) % 2 == 0) ? 32 : static_cast<PEQ_I32>(draw(gen) % 8), draw_scaled(gen),
             draw_scaled(gen)};
    }
    return c;
}

// Everything comes from one generator in a fixed sequence: record, delay line, count, stride,
// samples. Adding or moving a draw changes every case after it, so a seed noted from an earlier
// failure would no longer reproduce it.
template <typename K>
void compare_random(uint32_t seed) {
    using S = typename K::Sample;
    using V = typename K::Vars;
    SCOPED_TRACE(testing::Message() << K::name << ", seed " << seed);
    std::mt19937 gen(seed);
    const FILTER_COEF_FIXED c = draw_record(gen);
    V v0{};
    // Past inputs are full words even for the 16-bit kernel, so stray upper bits are exercised
    // here as well.
    v0.x1 = draw_scaled(gen);
    v0.x2 = draw_scaled(gen);
    // Clearing the lowest bit keeps the past outputs even, as any value of the form 2s is.
    v0.y1 = draw_scaled(gen) & ~1;
    v0.y2 = draw_scaled(gen) & ~1;
    // The count runs from 0 to 40; with 0 the buffer holds the canary alone.
    const PEQ_I32 n = static_cast<PEQ_I32>(draw(gen) % 41);
    const PEQ_I32 stride = static_cast<PEQ_I32>(1 + draw(gen) % 3);
    std::vector<S> in;
    for (PEQ_I32 i = 0; i < n; ++i) {
        // For 16-bit samples the shift of 16 to 23 leaves between 16 and 9 significant bits, so
        // loud and quiet inputs both occur and the cast loses nothing.
        in.push_back(static_cast<S>(sizeof(S) == 2 ? draw_i32(gen) >> (16 + draw(gen) % 8)
                                                   : draw_scaled(gen)));
    }
    // Reference and kernel each get their own copy of the same starting delay line.
    V vr = v0;
    const std::vector<S> expected = K::reference(c, vr, in);

    std::vector<S> buf(static_cast<size_t>(n) * static_cast<size_t>(stride) + 1, S{77});
    for (PEQ_I32 i = 0; i < n; ++i) {
        buf[static_cast<size_t>(i * stride)] = in[static_cast<size_t>(i)];
    }
    buf.back() = kCanary<S>;
    V v = v0;
    K::run(buf.data(), buf.data(), c, v, stride, n);
    std::vector<S> got;
    for (PEQ_I32 i = 0; i < n; ++i) got.push_back(buf[static_cast<size_t>(i * stride)]);
    EXPECT_EQ(got, expected);
    EXPECT_EQ(v, vr);
    EXPECT_EQ(buf.back(), kCanary<S>);
}

// Up to the stride, a seed draws the same values for both kernels; only the input samples are
// drawn differently.
TEST(Biquad16, MatchesReferenceOnRandomInputs) {
    for (uint32_t seed = 1; seed <= 400; ++seed) compare_random<Kernel16>(seed);
}

TEST(Biquad32, MatchesReferenceOnRandomInputs) {
    for (uint32_t seed = 1; seed <= 400; ++seed) compare_random<Kernel32>(seed);
}

}  // namespace
