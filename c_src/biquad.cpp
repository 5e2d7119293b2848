// biquad.cpp - the plain biquad kernels: the definition of the arithmetic.
//
// Scaling and overflow. Coefficients are Q(k).(31-k) with k the scale shift
// (2: 2^29 is 1.0; 5: 2^26 is 1.0); the feedback coefficients are stored
// negated, so all five products are added. Input terms of the 16-bit kernel
// are 32x16 products keeping bits 16..47, so the 16-bit sample counts as
// x * 2^16; all other terms are the upper words of exact 32x32 products. Each
// term is exact up to the floor of its shift. The five terms are summed in 64
// bits (no wrap), scaled by 2^k exactly, and saturated once to 31 bits: s in
// [-2^30, 2^30 - 1]. The internal output is y = 2s, in [-2^31, 2^31 - 2] with
// its lowest bit clear; the 16-bit kernel outputs s >> 15 (= y >> 16, a floor,
// no rounding). A sum inside 32 bits whose scaled value also fits gives the
// same bits as a 32-bit accumulator would.
#include "biquad.h"

using peq::mul32x16_mid;
using peq::mul32x32_hi;

void biquad(const PEQ_I16 *in16, PEQ_I16 *out16, const FILTER_COEF_FIXED *filter_coef,
            FILTER_VARS_16 *filter_vars, PEQ_I32 stride, PEQ_I32 count) {
    const int32_t b0 = filter_coef->b0, b1 = filter_coef->b1, b2 = filter_coef->b2;
    const int32_t a1 = filter_coef->a1, a2 = filter_coef->a2;
    const int k = peq::scale_shift(filter_coef->scalefactor);
    // The delay line keeps x as the 16-bit pattern; only the low half counts.
    int16_t x1 = static_cast<int16_t>(static_cast<uint16_t>(filter_vars->x1));
    int16_t x2 = static_cast<int16_t>(static_cast<uint16_t>(filter_vars->x2));
    int32_t y1 = filter_vars->y1, y2 = filter_vars->y2;
    for (int32_t n = 0; n < count; ++n) {
        const ptrdiff_t at = static_cast<ptrdiff_t>(n) * stride;
        const int16_t x0 = in16[at];
        const int64_t acc = int64_t{mul32x16_mid(b0, x0)} + mul32x16_mid(b1, x1) +
                            mul32x16_mid(b2, x2) + mul32x32_hi(a1, y1) + mul32x32_hi(a2, y2);
        const int32_t s = peq::section_saturate(acc, k);
        out16[at] = static_cast<int16_t>(s >> 15);
        x2 = x1;
        x1 = x0;
        y2 = y1;
        y1 = 2 * s;
    }
    filter_vars->x1 = static_cast<uint16_t>(x1);
    filter_vars->x2 = static_cast<uint16_t>(x2);
    filter_vars->y1 = y1;
    filter_vars->y2 = y2;
}

void biquad2(const PEQ_I32 *in32, PEQ_I32 *out32, const FILTER_COEF_FIXED *filter_coef,
             FILTER_VARS *filter_vars, PEQ_I32 stride, PEQ_I32 count) {
    const int32_t b0 = filter_coef->b0, b1 = filter_coef->b1, b2 = filter_coef->b2;
    const int32_t a1 = filter_coef->a1, a2 = filter_coef->a2;
    const int k = peq::scale_shift(filter_coef->scalefactor);
    int32_t x1 = filter_vars->x1, x2 = filter_vars->x2;
    int32_t y1 = filter_vars->y1, y2 = filter_vars->y2;
    for (int32_t n = 0; n < count; ++n) {
        const ptrdiff_t at = static_cast<ptrdiff_t>(n) * stride;
        const int32_t x0 = in32[at];
        const int64_t acc = int64_t{mul32x32_hi(b0, x0)} + mul32x32_hi(b1, x1) +
                            mul32x32_hi(b2, x2) + mul32x32_hi(a1, y1) + mul32x32_hi(a2, y2);
        const int32_t y0 = 2 * peq::section_saturate(acc, k);
        out32[at] = y0;
        x2 = x1;
        x1 = x0;
        y2 = y1;
        y1 = y0;
    }
    filter_vars->x1 = x1;
    filter_vars->x2 = x2;
    filter_vars->y1 = y1;
    filter_vars->y2 = y2;
}
