// fixed_ops_dsp_arm.h - the primitives of fixed_ops_dsp.h as the instructions
// of ARM cores with the DSP extension (ARMv5TE and later in ARM state;
// Thumb-2 on ARMv7E-M such as Cortex-M4/M7, and ARMv7-A/R). Included by
// fixed_ops_dsp.h only; each function computes exactly its portable twin in
// dsp_portable (fixed_ops_test holds them to it under qemu).
//
// Inline assembly rather than C: GCC 12 forms every product with SMULL,
// also the 32x16 ones, and never uses SMULWB, SMLAWB, SMMUL or SMMLA.
// On ARMv6 and later, where every term is an asm, they are volatile so that
// they issue in the kernels' source order: GCC knows no latency of an asm and
// would move interleaved accumulations back into one dependent chain, which
// an in-order core then waits on at every step. On ARMv5TE the 32x32 terms
// are GCC's own SMULL, which it schedules better around asm it may move.
#ifndef PEQ_FIXED_OPS_DSP_ARM_H
#define PEQ_FIXED_OPS_DSP_ARM_H

#include <cstdint>

#include "fixed_ops.h"

#if __ARM_ARCH >= 6
#define PEQ_DSP_ASM __asm__ volatile
#else
#define PEQ_DSP_ASM __asm__
#endif

namespace peq {
namespace dsp_arm {

// SMULWB: (a * bottom half of b) >> 16.
inline int32_t mulwb(int32_t a, int16_t b) {
    int32_t r;
    PEQ_DSP_ASM("smulwb %0, %1, %2" : "=r"(r) : "r"(a), "r"(int32_t{b}));
    return r;
}

// SMLAWB: acc + ((a * bottom half of b) >> 16), modulo 2^32 (the Q flag it
// may set is never read).
inline int32_t mlawb(int32_t acc, int32_t a, int16_t b) {
    int32_t r;
    PEQ_DSP_ASM("smlawb %0, %1, %2, %3" : "=r"(r) : "r"(a), "r"(int32_t{b}), "r"(acc));
    return r;
}

#if __ARM_ARCH >= 6
// SMMUL: the upper word of the exact product, truncated (a floor).
inline int32_t mmul(int32_t a, int32_t b) {
    int32_t r;
    PEQ_DSP_ASM("smmul %0, %1, %2" : "=r"(r) : "r"(a), "r"(b));
    return r;
}

// SMMLA: acc + the upper word of a * b, modulo 2^32.
inline int32_t mmla(int32_t acc, int32_t a, int32_t b) {
    int32_t r;
    PEQ_DSP_ASM("smmla %0, %1, %2, %3" : "=r"(r) : "r"(a), "r"(b), "r"(acc));
    return r;
}

// SSAT to 31 - K bits, then * 2^(K + 1); where acc was above the range the
// result is 2^31 - 2 (the low bits the shift cleared are set, bit 0 stays
// clear). Four instructions, three on the path from acc to the result.
template <int K>
inline int32_t sat_out(int32_t acc) {
    static_assert(K >= 0 && K <= 29, "scale shift");
    int32_t t, r;
#if defined(__thumb__)
    PEQ_DSP_ASM("ssat %1, %3, %2\n\t"
            "lsl %0, %1, %4\n\t"
            "cmp %2, %1\n\t"
            "it gt\n\t"
            "orrgt %0, %0, %5"
            : "=&r"(r), "=&r"(t)
            : "r"(acc), "i"(31 - K), "i"(K + 1), "i"((2 << K) - 2)
            : "cc");
#else
    PEQ_DSP_ASM("ssat %1, %3, %2\n\t"
            "lsl %0, %1, %4\n\t"
            "cmp %2, %1\n\t"
            "orrgt %0, %0, %5"
            : "=&r"(r), "=&r"(t)
            : "r"(acc), "i"(31 - K), "i"(K + 1), "i"((2 << K) - 2)
            : "cc");
#endif
    return r;
}
#else
// ARMv5TE: no SMMUL/SMMLA; GCC's SMULL gives the upper word directly.
inline int32_t mmul(int32_t a, int32_t b) { return mul32x32_hi(a, b); }
inline int32_t mmla(int32_t acc, int32_t a, int32_t b) {
    return add_wrap32(acc, mul32x32_hi(a, b));
}

// No SSAT: K + 1 saturating doublings (QADD), then bit 0 cleared. A
// doubling that saturates stays saturated, so the chain saturates
// acc * 2^(K + 1) exactly once.
template <int K>
inline int32_t sat_out(int32_t acc) {
    static_assert(K >= 0 && K <= 29, "scale shift");
    int32_t r = acc;
    for (int i = 0; i <= K; ++i) PEQ_DSP_ASM("qadd %0, %1, %1" : "=r"(r) : "r"(r));
    return r & ~int32_t{1};
}
#endif

}  // namespace dsp_arm
}  // namespace peq

#undef PEQ_DSP_ASM

#endif  // PEQ_FIXED_OPS_DSP_ARM_H
