// biquad_dsp.h - section kernels with 32-bit sums, on the primitives of
// fixed_ops_dsp.h (DSP instructions on ARM, portable C elsewhere).
//
// Same interface and same results as biquad and biquad2 (biquad.h): outputs
// and delay lines bit for bit, for every section. A section whose five terms
// always sum inside 32 bits (section_sum_fits_32) runs a loop with 32-bit
// sums and its scale shift as a compile-time constant; any other section
// runs the plain kernel with its exact 64-bit sum.
#ifndef PEQ_BIQUAD_DSP_H
#define PEQ_BIQUAD_DSP_H

#include "para_eq.h"

// The 32-bit-sum loops alone, for a section that passes section_sum_fits_32
// (the caller has checked; the frame's loop does, section by section).
void biquad_sum32(const PEQ_I16 *in16, PEQ_I16 *out16, const FILTER_COEF_FIXED *filter_coef,
                  FILTER_VARS_16 *filter_vars, PEQ_I32 stride, PEQ_I32 count);
void biquad2_sum32(const PEQ_I32 *in32, PEQ_I32 *out32, const FILTER_COEF_FIXED *filter_coef,
                   FILTER_VARS *filter_vars, PEQ_I32 stride, PEQ_I32 count);

// Any section: the loops above where the section passes, else the plain kernel.
void biquad_dsp(const PEQ_I16 *in16, PEQ_I16 *out16, const FILTER_COEF_FIXED *filter_coef,
                FILTER_VARS_16 *filter_vars, PEQ_I32 stride, PEQ_I32 count);
void biquad2_dsp(const PEQ_I32 *in32, PEQ_I32 *out32, const FILTER_COEF_FIXED *filter_coef,
                 FILTER_VARS *filter_vars, PEQ_I32 stride, PEQ_I32 count);

#endif  // PEQ_BIQUAD_DSP_H
