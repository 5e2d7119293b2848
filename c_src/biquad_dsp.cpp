// biquad_dsp.cpp - the section kernels with 32-bit sums (see biquad_dsp.h).
//
// Scaling and overflow. The terms are those of the plain kernels (biquad.cpp):
// 32x16 products keeping bits 16..47 for the 16-bit inputs, upper words of
// exact 32x32 products otherwise, each a floor. Each term (c * v) >> 32 with
// |v| <= 2^31 lies in [-|c|/2 - 1, |c|/2], so for a section with
// sum |c| <= 2^32 - 16 (section_sum_fits_32) the exact sum lies inside 32
// bits, and the sum modulo 2^32 that the accumulating instructions form is
// that sum, however its partial sums wrap. The end is then
// y = 2 * sat_bits(acc * 2^k, 31), the internal output, with k the scale
// shift (2 or 5) fixed at compile time. Every other section runs the plain
// kernel. The loop runs two samples a turn so the delay line stays in
// registers without moves.
//
// Order. Each term is floored on its own and the sum is taken modulo 2^32,
// so the terms may be added in any order with the same bits. The two-sample
// loop alternates the two samples' accumulations and leaves y(t)'s term
// of sample t + 1 to the end: on an in-order core (ARM1176: a multiply-
// accumulate's result 3 to 4 cycles after it issues) each instruction then
// mostly finds its accumulator ready, instead of waiting on the one before.
#include "biquad_dsp.h"

#include "biquad.h"
#include "biquad_fast.h"
#include "fixed_ops_dsp.h"

namespace {

namespace dsp = peq::dsp;

template <int K>
void section16(const PEQ_I16 *in16, PEQ_I16 *out16, const FILTER_COEF_FIXED &c,
               FILTER_VARS_16 *v, PEQ_I32 stride, PEQ_I32 count) {
    const int32_t b0 = c.b0, b1 = c.b1, b2 = c.b2, a1 = c.a1, a2 = c.a2;
    int16_t x1 = static_cast<int16_t>(static_cast<uint16_t>(v->x1));
    int16_t x2 = static_cast<int16_t>(static_cast<uint16_t>(v->x2));
    int32_t y1 = v->y1, y2 = v->y2;
    const ptrdiff_t step = stride;
    const PEQ_I16 *in = in16;
    PEQ_I16 *out = out16;
    int32_t n = count;
    for (; n >= 2; n -= 2) {
        // Samples t (x0, y0) and t + 1 (xn, yn), their terms interleaved
        // (see the order note at the top).
        // One stride register: post-indexed loads and stores.
        const int16_t x0 = *in;
        in += step;
        const int16_t xn = *in;
        in += step;
        int32_t acc = dsp::mulwb(b0, x0);
        int32_t accn = dsp::mulwb(b0, xn);
        acc = dsp::mlawb(acc, b1, x1);
        accn = dsp::mlawb(accn, b1, x0);
        acc = dsp::mlawb(acc, b2, x2);
        accn = dsp::mlawb(accn, b2, x1);
        acc = dsp::mmla(acc, a2, y2);
        accn = dsp::mmla(accn, a2, y1);
        acc = dsp::mmla(acc, a1, y1);
        const int32_t y0 = dsp::sat_out<K>(acc);
        *out = static_cast<PEQ_I16>(y0 >> 16);
        out += step;
        accn = dsp::mmla(accn, a1, y0);
        const int32_t yn = dsp::sat_out<K>(accn);
        *out = static_cast<PEQ_I16>(yn >> 16);
        out += step;
        x2 = x0;
        x1 = xn;
        y2 = y0;
        y1 = yn;
    }
    if (n == 1) {
        const int16_t x0 = in[0];
        int32_t acc = dsp::mulwb(b0, x0);
        acc = dsp::mlawb(acc, b1, x1);
        acc = dsp::mlawb(acc, b2, x2);
        acc = dsp::mmla(acc, a1, y1);
        acc = dsp::mmla(acc, a2, y2);
        const int32_t y0 = dsp::sat_out<K>(acc);
        out[0] = static_cast<PEQ_I16>(y0 >> 16);
        x2 = x1;
        x1 = x0;
        y2 = y1;
        y1 = y0;
    }
    v->x1 = static_cast<uint16_t>(x1);
    v->x2 = static_cast<uint16_t>(x2);
    v->y1 = y1;
    v->y2 = y2;
}

template <int K>
void section32(const PEQ_I32 *in32, PEQ_I32 *out32, const FILTER_COEF_FIXED &c,
               FILTER_VARS *v, PEQ_I32 stride, PEQ_I32 count) {
    const int32_t b0 = c.b0, b1 = c.b1, b2 = c.b2, a1 = c.a1, a2 = c.a2;
    int32_t x1 = v->x1, x2 = v->x2, y1 = v->y1, y2 = v->y2;
    const ptrdiff_t step = stride;
    const PEQ_I32 *in = in32;
    PEQ_I32 *out = out32;
    int32_t n = count;
    for (; n >= 2; n -= 2) {
        // One stride register: post-indexed loads and stores.
        const int32_t x0 = *in;
        in += step;
        const int32_t xn = *in;
        in += step;
        int32_t acc = dsp::mmul(b0, x0);
        int32_t accn = dsp::mmul(b0, xn);
        acc = dsp::mmla(acc, b1, x1);
        accn = dsp::mmla(accn, b1, x0);
        acc = dsp::mmla(acc, b2, x2);
        accn = dsp::mmla(accn, b2, x1);
        acc = dsp::mmla(acc, a2, y2);
        accn = dsp::mmla(accn, a2, y1);
        acc = dsp::mmla(acc, a1, y1);
        const int32_t y0 = dsp::sat_out<K>(acc);
        *out = y0;
        out += step;
        accn = dsp::mmla(accn, a1, y0);
        const int32_t yn = dsp::sat_out<K>(accn);
        *out = yn;
        out += step;
        x2 = x0;
        x1 = xn;
        y2 = y0;
        y1 = yn;
    }
    if (n == 1) {
        const int32_t x0 = in[0];
        int32_t acc = dsp::mmul(b0, x0);
        acc = dsp::mmla(acc, b1, x1);
        acc = dsp::mmla(acc, b2, x2);
        acc = dsp::mmla(acc, a1, y1);
        acc = dsp::mmla(acc, a2, y2);
        const int32_t y0 = dsp::sat_out<K>(acc);
        out[0] = y0;
        x2 = x1;
        x1 = x0;
        y2 = y1;
        y1 = y0;
    }
    v->x1 = x1;
    v->x2 = x2;
    v->y1 = y1;
    v->y2 = y2;
}

}  // namespace

void biquad_sum32(const PEQ_I16 *in16, PEQ_I16 *out16, const FILTER_COEF_FIXED *filter_coef,
                  FILTER_VARS_16 *filter_vars, PEQ_I32 stride, PEQ_I32 count) {
    if (peq::scale_shift(filter_coef->scalefactor) == 5) {
        section16<5>(in16, out16, *filter_coef, filter_vars, stride, count);
    } else {
        section16<2>(in16, out16, *filter_coef, filter_vars, stride, count);
    }
}

void biquad2_sum32(const PEQ_I32 *in32, PEQ_I32 *out32, const FILTER_COEF_FIXED *filter_coef,
                   FILTER_VARS *filter_vars, PEQ_I32 stride, PEQ_I32 count) {
    if (peq::scale_shift(filter_coef->scalefactor) == 5) {
        section32<5>(in32, out32, *filter_coef, filter_vars, stride, count);
    } else {
        section32<2>(in32, out32, *filter_coef, filter_vars, stride, count);
    }
}

void biquad_dsp(const PEQ_I16 *in16, PEQ_I16 *out16, const FILTER_COEF_FIXED *filter_coef,
                FILTER_VARS_16 *filter_vars, PEQ_I32 stride, PEQ_I32 count) {
    if (peq::section_sum_fits_32(*filter_coef)) {
        biquad_sum32(in16, out16, filter_coef, filter_vars, stride, count);
    } else {
        biquad(in16, out16, filter_coef, filter_vars, stride, count);
    }
}

void biquad2_dsp(const PEQ_I32 *in32, PEQ_I32 *out32, const FILTER_COEF_FIXED *filter_coef,
                 FILTER_VARS *filter_vars, PEQ_I32 stride, PEQ_I32 count) {
    if (peq::section_sum_fits_32(*filter_coef)) {
        biquad2_sum32(in32, out32, filter_coef, filter_vars, stride, count);
    } else {
        biquad2(in32, out32, filter_coef, filter_vars, stride, count);
    }
}
