// fixed_ops.h - the fixed-point primitives of the signal path.
//
// Every per-sample computation of the library goes through these, so that a
// kernel reads like its equation and a target-specific version can replace
// one primitive without touching the kernels. Products are formed exactly in
// 64 bits before any shift; signed >> is an arithmetic shift (the floor of the
// quotient), which GCC and Clang guarantee and fixed_ops_test pins down.
// The per-ISA units (biquad_sse41.cpp, biquad_avx2.cpp) do not include this
// header: an inline body compiled there with their flags could become the
// one every caller links.
#ifndef PEQ_FIXED_OPS_H
#define PEQ_FIXED_OPS_H

#include <cstdint>

namespace peq {

// (a * b) >> 32: upper word of the exact 64-bit product (ARM SMMUL).
constexpr int32_t mul32x32_hi(int32_t a, int32_t b) {
    return static_cast<int32_t>((static_cast<int64_t>(a) * b) >> 32);
}

// (a * b) >> 16: 32x16 product keeping bits 16..47 of the exact 48-bit
// product (ARM SMULWB). Always fits in 32 bits.
constexpr int32_t mul32x16_mid(int32_t a, int16_t b) {
    return static_cast<int32_t>((static_cast<int64_t>(a) * b) >> 16);
}

// (x * g) >> 16 with 32-bit operations only, for every int32 x and int16 g:
// mul32x16_mid in the form the vector attenuation bodies compute (32-bit
// multiplies, no 64-bit products).
// Split x = h * 2^16 + l with h = x >> 16 (a floor: -2^15 <= h < 2^15) and
// l = x & 0xFFFF (0 <= l < 2^16). Then x * g = h * g * 2^16 + l * g, and as
// h * g * 2^16 is a multiple of 2^16, floor(x * g / 2^16) =
// h * g + floor(l * g / 2^16). Every operation fits in 32 bits:
// |h * g| <= 2^15 * 2^15 = 2^30; -2^31 < -(2^16 - 1) * 2^15 <= l * g <=
// (2^16 - 1) * (2^15 - 1) < 2^31; and the sum lies between -2^30 - 2^15
// and 2^30 + 2^15. The floor of l * g / 2^16 is the arithmetic shift.
constexpr int32_t mul32x16_mid_split(int32_t x, int16_t g) {
    const int32_t h = x >> 16;
    const int32_t l = x & 0xFFFF;
    return h * g + ((l * g) >> 16);
}

// mul32x32_hi with b held sign-extended in 64 bits (-2^31 <= b < 2^31): the
// same value (x86-64 IMUL r64 and SAR 32). A recurrence that keeps its output
// in this form has no sign extension on its chain.
constexpr int64_t mul32x32_hi_s64(int32_t a, int64_t b) { return (int64_t{a} * b) >> 32; }

// a * b: the exact 64-bit product (ARM SMULL).
constexpr int64_t mul32x32_wide(int32_t a, int32_t b) { return static_cast<int64_t>(a) * b; }

// round(x / 2^n), halves upward: (x + 2^(n-1)) >> n, 1 <= n <= 62, for
// |x| < 2^62 (the add cannot overflow).
constexpr int64_t shr_round64(int64_t x, int n) { return (x + (int64_t{1} << (n - 1))) >> n; }

// a + b modulo 2^64, with the wrap counted: wraps gains 1 when the exact sum
// exceeds 2^63 - 1 and loses 1 when it falls below -2^63, so that a chain of
// these keeps the exact sum as the result + wraps * 2^64 in one 64-bit value
// and a 32-bit count (ARM ADDS/ADCS and the V flag).
inline int64_t add_wrap64_counted(int64_t a, int64_t b, int32_t &wraps) {
    int64_t sum;
    // A wrapped sum has the sign opposite to that of a and b.
    if (__builtin_add_overflow(a, b, &sum)) wraps += sum < 0 ? 1 : -1;
    return sum;
}

// x * 2^n, 0 <= n <= 62, for x * 2^n in the int64 range: the shift of x's
// two's complement pattern (SHL), since a left shift of a negative signed
// value is undefined in C++17.
constexpr int64_t shl64(int64_t x, int n) {
    return static_cast<int64_t>(static_cast<uint64_t>(x) << n);
}

// Clamp to [lo, hi].
constexpr int64_t clamp64(int64_t x, int64_t lo, int64_t hi) {
    return x < lo ? lo : (x > hi ? hi : x);
}

// clamp(scaled, ylo, yhi) where scaled = acc * 2^n exactly and the clamp
// bounds lo, hi of acc are those of scaled (scaled < ylo exactly when acc <
// lo, scaled > yhi exactly when acc > hi): the conditions come from acc, beside
// the shift that forms scaled, so that only two conditional moves follow it
// (x86-64: CMP and CMOV; the portable form compiles to branches or moves).
inline int64_t clamp_by64(int64_t scaled, int64_t acc, int64_t lo, int64_t hi, int64_t ylo,
                          int64_t yhi) {
#if defined(__x86_64__) && defined(__GNUC__)
    __asm__("cmpq %[hi], %[acc]\n\t"
            "cmovgq %[yhi], %[y]\n\t"
            "cmpq %[lo], %[acc]\n\t"
            "cmovlq %[ylo], %[y]"
            : [y] "+r"(scaled)
            : [acc] "r"(acc), [hi] "rm"(hi), [lo] "rm"(lo), [yhi] "rm"(yhi), [ylo] "rm"(ylo)
            : "cc");
    return scaled;
#else
    return acc < lo ? ylo : (acc > hi ? yhi : scaled);
#endif
}

// Clamp to the signed n-bit range [-2^(n-1), 2^(n-1) - 1] (ARM SSAT), 1 <= n <= 32.
constexpr int32_t sat_bits(int64_t x, int n) {
    return static_cast<int32_t>(
        clamp64(x, -(int64_t{1} << (n - 1)), (int64_t{1} << (n - 1)) - 1));
}

// The end of one biquad sample's computation: the exact five-term sum scaled
// by 2^k without loss, then saturated to 31 bits. The internal output is 2 * s.
constexpr int32_t section_saturate(int64_t acc, int k) {
    return sat_bits(acc * (int64_t{1} << k), 31);
}

// a + b modulo 2^32: a deliberate wrap, done in unsigned arithmetic since
// signed overflow is undefined.
constexpr int32_t add_wrap32(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

// a * b modulo 2^32, likewise.
constexpr int32_t mul_wrap32(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}

}  // namespace peq

#endif  // PEQ_FIXED_OPS_H
