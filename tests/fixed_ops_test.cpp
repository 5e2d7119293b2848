// fixed_ops_test.cpp - the fixed-point primitives against exact references.
//
// Each primitive runs over a table of edge values crossed with itself. The
// references never use a signed shift or a wide product of the primitive's
// own kind: products are taken as unsigned magnitudes (exact in 64 bits for
// 32-bit operands) and the floor of a quotient is derived from them, so a
// primitive that rounds toward zero, loses a bit or overflows shows up.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "fixed_ops.h"

namespace {

const std::vector<int32_t> kEdges32 = {
    INT32_MIN, INT32_MIN + 1, -1073741825, -1073741824, -65537, -65536, -65535, -32769,
    -32768,    -32767,        -2,          -1,          0,      1,      2,      32767,
    32768,     65535,         65536,       65537,       1073741823, 1073741824,
    INT32_MAX - 1, INT32_MAX};

const std::vector<int16_t> kEdges16 = {INT16_MIN, INT16_MIN + 1, -16384, -256, -2, -1, 0,
                                       1,         2,             255,    16384, INT16_MAX - 1,
                                       INT16_MAX};

uint64_t magnitude(int64_t v) {
    return v < 0 ? uint64_t{0} - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
}

// floor(a * b / 2^shift) for |a|, |b| <= 2^31, exact: the product's magnitude
// is below 2^63, and a negative quotient is rounded away from zero by hand.
int64_t floor_product_shift(int64_t a, int64_t b, int shift) {
    const uint64_t p = magnitude(a) * magnitude(b);
    const bool negative = (a < 0) != (b < 0) && p != 0;
    const uint64_t unit = uint64_t{1} << shift;
    if (!negative) return static_cast<int64_t>(p / unit);
    const uint64_t q = p / unit + (p % unit != 0 ? 1 : 0);
    return -static_cast<int64_t>(q);
}

// v modulo 2^32, as the signed 32-bit number with the same low word.
int64_t wrap32(int64_t v) {
    const int64_t m = int64_t{1} << 32;
    int64_t r = v % m;
    if (r < 0) r += m;
    return r >= (int64_t{1} << 31) ? r - m : r;
}

// Exact product a * b modulo 2^32 from the unsigned magnitudes.
int64_t wrapped_product(int32_t a, int32_t b) {
    const uint64_t p = magnitude(a) * magnitude(b);
    const int64_t low = static_cast<int64_t>(p & 0xFFFFFFFFu);
    return wrap32((a < 0) != (b < 0) ? -low : low);
}

TEST(FixedOps, Mul32x32HiIsTheFloorOfTheProductOver2To32) {
    for (int32_t a : kEdges32) {
        for (int32_t b : kEdges32) {
            SCOPED_TRACE(testing::Message() << "a " << a << ", b " << b);
            EXPECT_EQ(peq::mul32x32_hi(a, b), floor_product_shift(a, b, 32));
        }
    }
}

TEST(FixedOps, Mul32x16MidIsTheFloorOfTheProductOver2To16) {
    for (int32_t a : kEdges32) {
        for (int16_t b : kEdges16) {
            SCOPED_TRACE(testing::Message() << "a " << a << ", b " << b);
            EXPECT_EQ(peq::mul32x16_mid(a, b), floor_product_shift(a, b, 16));
        }
    }
}

TEST(FixedOps, AddWrap32IsTheSumModulo2To32) {
    for (int32_t a : kEdges32) {
        for (int32_t b : kEdges32) {
            SCOPED_TRACE(testing::Message() << "a " << a << ", b " << b);
            EXPECT_EQ(peq::add_wrap32(a, b), wrap32(int64_t{a} + int64_t{b}));
        }
    }
}

TEST(FixedOps, MulWrap32IsTheProductModulo2To32) {
    for (int32_t a : kEdges32) {
        for (int32_t b : kEdges32) {
            SCOPED_TRACE(testing::Message() << "a " << a << ", b " << b);
            EXPECT_EQ(peq::mul_wrap32(a, b), wrapped_product(a, b));
        }
    }
}

TEST(FixedOps, SatBitsClampsToTheSignedRangeOfNBits) {
    // 64-bit inputs: the edge values, their sums and products with the
    // saturation points of the kernels (31 bits), the attenuation (27 bits)
    // and the sample widths.
    std::vector<int64_t> xs = {INT64_MIN, INT64_MIN + 1, -(int64_t{1} << 40), INT64_MAX - 1,
                               INT64_MAX, int64_t{1} << 40};
    for (int32_t a : kEdges32) {
        for (int32_t b : {-1, 0, 1, 2, 4, 32, 65536}) xs.push_back(int64_t{a} * b);
        xs.push_back(int64_t{a} + 1);
        xs.push_back(int64_t{a} - 1);
    }
    for (int n : {1, 2, 15, 16, 17, 27, 30, 31, 32}) {
        const int64_t hi = static_cast<int64_t>((uint64_t{1} << (n - 1)) - 1);
        const int64_t lo = -hi - 1;
        for (int64_t x : xs) {
            SCOPED_TRACE(testing::Message() << "x " << x << ", n " << n);
            const int64_t expected = x < lo ? lo : (x > hi ? hi : x);
            EXPECT_EQ(peq::sat_bits(x, n), expected);
        }
    }
}

TEST(FixedOps, PrimitivesAreConstantExpressions) {
    static_assert(peq::mul32x32_hi(INT32_MIN, INT32_MIN) == 1 << 30, "");
    static_assert(peq::mul32x32_hi(-1, 1) == -1, "floor, not truncation");
    static_assert(peq::mul32x16_mid(-1, 1) == -1, "floor, not truncation");
    static_assert(peq::mul32x16_mid(INT32_MIN, INT16_MIN) == 1 << 30, "");
    static_assert(peq::sat_bits(int64_t{1} << 40, 31) == (1 << 30) - 1, "");
    static_assert(peq::add_wrap32(INT32_MAX, 1) == INT32_MIN, "");
    static_assert(peq::mul_wrap32(65536, 65536) == 0, "");
    SUCCEED();
}

// The kernels rely on >> of a negative value being the floor of the quotient
// (an arithmetic shift), at 32 and 64 bits alike.
TEST(FixedOps, SignedRightShiftIsAnArithmeticFloorShift) {
    const std::vector<int64_t> values = {INT64_MIN, -(int64_t{1} << 40) - 1, INT32_MIN, -65537,
                                         -65536,    -7,  -2,  -1, 0, 1, 7, 65535,
                                         INT32_MAX, INT64_MAX};
    for (int64_t v : values) {
        for (int s : {1, 2, 5, 15, 16, 31, 32, 63}) {
            SCOPED_TRACE(testing::Message() << "v " << v << ", shift " << s);
            // floor(v / 2^s) with an explicit correction of truncating division.
            int64_t floor = v < 0 ? -1 : 0;  // every |v| is below 2^63
            if (s < 63) {
                const int64_t d = int64_t{1} << s;
                floor = v / d - (v % d < 0 ? 1 : 0);
            }
            EXPECT_EQ(v >> s, floor);
            if (s < 32 && v >= INT32_MIN && v <= INT32_MAX) {
                EXPECT_EQ(static_cast<int32_t>(v) >> s, floor);
            }
        }
    }
}

}  // namespace
