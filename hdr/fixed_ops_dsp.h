// fixed_ops_dsp.h - the fixed-point primitives of the 32-bit-sum section
// kernels (biquad_dsp.cpp), in their portable definitions.
//
// These are the operations a DSP-extended ARM core has as single
// instructions. Sums wrap modulo 2^32, as the instructions' do; the kernels
// use them only for sections whose exact five-term sum always lies inside
// 32 bits (section_sum_fits_32), where the sum modulo 2^32 is the exact sum.
// On ARM cores with the DSP extension fixed_ops_dsp_arm.h replaces each of
// them by its instruction (inline assembly); the definitions here stay the
// reference the tests hold those to (fixed_ops_test), and the kernels run
// with them on every other target.
#ifndef PEQ_FIXED_OPS_DSP_H
#define PEQ_FIXED_OPS_DSP_H

#include <cstdint>

#include "fixed_ops.h"

namespace peq {
namespace dsp_portable {

// (a * b) >> 16, bits 16..47 of the exact 48-bit product (SMULWB).
constexpr int32_t mulwb(int32_t a, int16_t b) { return mul32x16_mid(a, b); }

// acc + ((a * b) >> 16) modulo 2^32 (SMLAWB).
constexpr int32_t mlawb(int32_t acc, int32_t a, int16_t b) {
    return add_wrap32(acc, mul32x16_mid(a, b));
}

// (a * b) >> 32, the upper word of the exact product (SMMUL).
constexpr int32_t mmul(int32_t a, int32_t b) { return mul32x32_hi(a, b); }

// acc + ((a * b) >> 32) modulo 2^32 (SMMLA; SMULL and ADD on ARMv5TE).
constexpr int32_t mmla(int32_t acc, int32_t a, int32_t b) {
    return add_wrap32(acc, mul32x32_hi(a, b));
}

// The end of a section's sample from a 32-bit sum: 2 * sat_bits(acc * 2^K,
// 31), the internal output. Equal to the saturation of acc * 2^(K + 1) to 32
// bits with bit 0 cleared (a saturated 2^31 - 1 becomes 2^31 - 2).
template <int K>
constexpr int32_t sat_out(int32_t acc) {
    static_assert(K >= 0 && K <= 29, "scale shift");
    return 2 * sat_bits(int64_t{acc} * (int64_t{1} << K), 31);
}

}  // namespace dsp_portable
}  // namespace peq

#if defined(__ARM_FEATURE_DSP) && !defined(PEQ_DSP_PORTABLE)
#include "fixed_ops_dsp_arm.h"
namespace peq {
namespace dsp = dsp_arm;
}  // namespace peq
#define PEQ_DSP_INSTRUCTIONS 1
#else
namespace peq {
namespace dsp = dsp_portable;
}  // namespace peq
#define PEQ_DSP_INSTRUCTIONS 0
#endif

#endif  // PEQ_FIXED_OPS_DSP_H
