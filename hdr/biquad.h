// biquad.h - the fixed-point biquad kernels (one section over one channel).
#ifndef PEQ_BIQUAD_H
#define PEQ_BIQUAD_H

#include "fixed_ops.h"
#include "para_eq.h"

namespace peq {

// Scale shift of a coefficient record: 5 for S = 32 (shelving, Q5.26
// coefficients), 2 for every other S (peaking, Q2.29).
constexpr int scale_shift(PEQ_I32 scalefactor) { return scalefactor == 32 ? 5 : 2; }

}  // namespace peq

// in16: count samples, stride apart; out16: as many, may equal in16.
// filter_vars is read before the first sample and written after the last.
void biquad(const PEQ_I16 *in16, PEQ_I16 *out16, const FILTER_COEF_FIXED *filter_coef,
            FILTER_VARS_16 *filter_vars, PEQ_I32 stride, PEQ_I32 count);

// The same section over signed 32-bit samples.
void biquad2(const PEQ_I32 *in32, PEQ_I32 *out32, const FILTER_COEF_FIXED *filter_coef,
             FILTER_VARS *filter_vars, PEQ_I32 stride, PEQ_I32 count);

#endif  // PEQ_BIQUAD_H
