// fixed_ops.h - the fixed-point primitives of the signal path.
//
// Every per-sample computation of the library goes through these, so that a
// kernel reads like its equation and a target-specific version can replace
// one primitive without touching the kernels. Products are formed exactly in
// 64 bits before any shift; signed >> is an arithmetic shift (the floor of the
// quotient), which GCC and Clang guarantee and fixed_ops_test pins down.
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

// Clamp to [lo, hi].
constexpr int64_t clamp64(int64_t x, int64_t lo, int64_t hi) {
    return x < lo ? lo : (x > hi ? hi : x);
}

// Clamp to the signed n-bit range [-2^(n-1), 2^(n-1) - 1] (ARM SSAT), 1 <= n <= 32.
constexpr int32_t sat_bits(int64_t x, int n) {
    return static_cast<int32_t>(
        clamp64(x, -(int64_t{1} << (n - 1)), (int64_t{1} << (n - 1)) - 1));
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
