// filter_design.h - the coefficient designers.
//
// Each designer computes one second-order section in IEEE 754 double
// precision, one rounded operation at a time in a fixed order (the build
// forbids contraction and excess precision), and quantises its five values
// into a FILTER_COEF_FIXED record:
//   peaking    S = 4,  Q31: a value r is held as r * 2^29, r in [-4, 4)
//   shelving   S = 32, Q31: r * 2^26, r in [-32, 32)
//   crossover  S = 2,  Q15 kept in 16 bits: r * 2^14, r in [-2, 2)
#ifndef PEQ_FILTER_DESIGN_H
#define PEQ_FILTER_DESIGN_H

#include "para_eq.h"

typedef double PEQ_FRACT;

// Decimal constants rounded to double, not pi and sqrt(2) at full precision:
// the integer coefficients depend on the difference.
#define PI          3.1415926
#define SQRT_2      1.41421356
#define PEAKSCALE   4
#define SHEVSCALE   32
#define CSOVSCALE   2
#define Q31BIQUAD   31
#define Q15BIQUAD   15

namespace peq {

// The section that passes its input unchanged: B0 = 1 at scale 4 (Q2.29).
// The record of every band not yet designed, and of every band that cannot be
// realised.
inline constexpr FILTER_COEF_FIXED kPassThrough = {0, 1 << 29, 0, PEAKSCALE, 0, 0};

// The band-realisability rule: a band that can be a stable section at
// samplerate has a known type, 0 < f < fs / 2 (Fc in 0.1 Hz, so Fc < 5 * fs)
// and, for a peaking band, Q > 0. peq_design_band (para_eq.h) designs such a
// band and gives every other one kPassThrough.
bool band_realisable(PEQ_I32 samplerate, const FILTER_PARA *p);

}  // namespace peq

// x * 2^fbits + 0.5, truncated toward zero to int32 with saturation; NaN is 0.
PEQ_I32 peq_quantise(PEQ_FRACT x, int fbits);

// Dispatch by FilterType: 0 peaking, 1 and 2 shelving; any other type leaves
// the record as it was.
void generate_coef(PEQ_I32 samplerate, const FILTER_PARA *filterpara,
                   FILTER_COEF_FIXED *filtercoef);

void filterdesign_peak(PEQ_I32 samplerate, const FILTER_PARA *filter_para,
                       FILTER_COEF_FIXED *filter_coef);
void filterdesign_shelving(PEQ_I32 samplerate, const FILTER_PARA *filter_para,
                           FILTER_COEF_FIXED *filter_coef);
// Butterworth low-pass (FilterType 3) or high-pass (any other); not
// dispatched: reached only by the tests.
void filterdesign_crossover(PEQ_I32 samplerate, const FILTER_PARA *filter_para,
                            FILTER_COEF_FIXED *filter_coef);

#endif  // PEQ_FILTER_DESIGN_H
