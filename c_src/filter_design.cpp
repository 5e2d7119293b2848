// filter_design.cpp - peaking, shelving and crossover designers, and the
// band-realisability rule of the frame path (peq_design_band).
//
// Each statement below is one IEEE 754 double operation, in the order that
// fixes the quantised result; do not fold, reorder or fuse them. The working
// array Outte always holds -A2/S, -A1/S, B2/S, B1/S, B0/S for the section
// H(z) = (B0 + B1 z^-1 + B2 z^-2) / (1 + A1 z^-1 + A2 z^-2).
#include "filter_design.h"

#include <cmath>

namespace {

constexpr PEQ_FRACT kTwoPow31 = 2147483648.0;

// Outte -> record fields, quantised with fbits fraction bits. Inline: a
// frame of its own would add to the deepest stack of a frame.
inline __attribute__((always_inline)) void store_record(const PEQ_FRACT Outte[5], int fbits,
                                                        PEQ_I32 scale,
                                                        FILTER_COEF_FIXED *filter_coef) {
    filter_coef->a2 = peq_quantise(Outte[0], fbits);
    filter_coef->a1 = peq_quantise(Outte[1], fbits);
    filter_coef->b2 = peq_quantise(Outte[2], fbits);
    filter_coef->b1 = peq_quantise(Outte[3], fbits);
    filter_coef->b0 = peq_quantise(Outte[4], fbits);
    filter_coef->scalefactor = scale;
}

// Bilinear-transform pre-warping: K = tan(pi * f / fs), f = Fc / 10 Hz.
PEQ_FRACT prewarp(PEQ_I32 samplerate, PEQ_I32 Fc) {
    const PEQ_FRACT Ktmp = PI / static_cast<PEQ_FRACT>(samplerate);
    return std::tan((static_cast<PEQ_FRACT>(Fc) * Ktmp) / 10.0);
}

}  // namespace

bool peq::band_realisable(PEQ_I32 samplerate, const FILTER_PARA *p) {
    if (p->FilterType < 0 || p->FilterType > 2) return false;
    if (p->Fc <= 0 || int64_t{p->Fc} >= 5 * int64_t{samplerate}) return false;
    return p->FilterType != 0 || p->Q_value > 0;
}

void peq_design_band(PEQ_I32 samplerate, const FILTER_PARA *filterpara,
                     FILTER_COEF_FIXED *filtercoef) {
    if (peq::band_realisable(samplerate, filterpara)) {
        generate_coef(samplerate, filterpara, filtercoef);
    } else {
        *filtercoef = peq::kPassThrough;
    }
}

PEQ_I32 peq_quantise(PEQ_FRACT x, int fbits) {
    // x * 2^fbits, exact (a power of two, 0 <= fbits <= 31): the value
    // ldexp(x, fbits) gives, without a call into the C library.
    const PEQ_FRACT v = x * static_cast<PEQ_FRACT>(uint32_t{1} << fbits);
    const PEQ_FRACT w = v + 0.5;
    if (std::isnan(w)) return 0;
    if (w >= kTwoPow31) return INT32_MAX;
    if (w <= -kTwoPow31 - 1.0) return INT32_MIN;  // truncation below -2^31
    return static_cast<PEQ_I32>(w);               // truncation toward zero
}

void generate_coef(PEQ_I32 samplerate, const FILTER_PARA *filterpara,
                   FILTER_COEF_FIXED *filtercoef) {
    switch (filterpara->FilterType) {
    case 0:
        filterdesign_peak(samplerate, filterpara, filtercoef);
        break;
    case 1:
    case 2:
        filterdesign_shelving(samplerate, filterpara, filtercoef);
        break;
    default:
        break;  // undesigned: the record keeps its contents
    }
}

void filterdesign_peak(PEQ_I32 samplerate, const FILTER_PARA *filter_para,
                       FILTER_COEF_FIXED *filter_coef) {
    PEQ_FRACT Outte[5];
    const PEQ_FRACT Gain = static_cast<PEQ_FRACT>(filter_para->Gain);
    // The C library's part first (see filterdesign_shelving).
    const PEQ_FRACT K = prewarp(samplerate, filter_para->Fc);
    const PEQ_FRACT Gtmp = Gain / 200.0;
    const PEQ_FRACT V0 = std::pow(10.0, Gtmp);
    const PEQ_FRACT K2 = K * K;
    const PEQ_FRACT K2Add1 = K2 + 1.0;
    const PEQ_FRACT mf_Q = static_cast<PEQ_FRACT>(filter_para->Q_value) / 10.0;
    const PEQ_FRACT K_Q = K / mf_Q;
    PEQ_FRACT V0K_Q;
    PEQ_FRACT Den;
    if (filter_para->Gain >= 0) {  // boost: the gain in the numerator
        V0K_Q = K_Q * V0;
        Den = K_Q + K2Add1;
        Outte[0] = K_Q - K2Add1;
        Outte[2] = K2Add1 - V0K_Q;
        Outte[4] = K2Add1 + V0K_Q;
    } else {  // cut: the gain in the denominator, the exact inverse of the boost
        V0K_Q = K_Q / V0;
        Den = K2Add1 + V0K_Q;
        Outte[0] = V0K_Q - K2Add1;
        Outte[2] = K2Add1 - K_Q;
        Outte[4] = K2Add1 + K_Q;
    }
    Den = Den * PEAKSCALE;
    Outte[3] = (K2 - 1.0) * 2.0;
    Outte[1] = -Outte[3];
    #pragma GCC unroll 5  // unrolled, Outte lives in registers (a smaller frame)
    for (PEQ_FRACT &o : Outte) o = o / Den;
    store_record(Outte, Q31BIQUAD, PEAKSCALE, filter_coef);
}

void filterdesign_shelving(PEQ_I32 samplerate, const FILTER_PARA *filter_para,
                           FILTER_COEF_FIXED *filter_coef) {
    PEQ_FRACT Outte[5];
    const bool low = filter_para->FilterType == 1;
    const bool cut = filter_para->Gain < 0;
    // The C library's part first, so that little is live across its calls
    // (a smaller frame); the arithmetic below depends on these values only.
    const PEQ_FRACT K = prewarp(samplerate, filter_para->Fc);
    PEQ_FRACT V0 = std::pow(10.0, static_cast<PEQ_FRACT>(filter_para->Gain) / 200.0);
    if (cut) V0 = 1.0 / V0;  // V0 >= 1: the size of the change
    const PEQ_FRACT SqV0 = std::sqrt(V0);
    const PEQ_FRACT Sq2K = K * SQRT_2;
    const PEQ_FRACT K2 = K * K;
    const PEQ_FRACT K2Add1 = K2 + 1.0;
    const PEQ_FRACT Scale = low ? 2.0 : 32.0;
    const PEQ_FRACT V0K2 = K2 * V0;
    const PEQ_FRACT Sq2SqV0K = Sq2K * SqV0;
    int flag = 0;  // 1: the feedback values are already normalised
    PEQ_FRACT Den;
    if (!cut) {
        Den = K2Add1 + Sq2K;
        if (low) {
            const PEQ_FRACT V0K2Add1 = V0K2 + 1.0;
            Outte[2] = V0K2Add1 - Sq2SqV0K;
            Outte[3] = V0K2 - 1.0;
            Outte[4] = V0K2Add1 + Sq2SqV0K;
        } else {
            const PEQ_FRACT K2AddV0 = K2 + V0;
            Outte[2] = K2AddV0 - Sq2SqV0K;
            Outte[3] = K2 - V0;
            Outte[4] = K2AddV0 + Sq2SqV0K;
        }
        Outte[0] = Sq2K - K2Add1;
        Outte[1] = 1.0 - K2;
    } else {
        if (low) {
            const PEQ_FRACT V0K2Add1 = V0K2 + 1.0;
            Den = V0K2Add1 + Sq2SqV0K;
            Outte[0] = Sq2SqV0K - V0K2Add1;
            Outte[1] = 1.0 - V0K2;
        } else {
            // The high-shelf cut normalises its denominator on its own.
            flag = 1;
            const PEQ_FRACT K2_V0 = K2 / V0;
            const PEQ_FRACT K2_V0Add1 = K2_V0 + 1.0;
            const PEQ_FRACT Sq2K_SqV0 = Sq2K / SqV0;
            Den = (V0 + Sq2SqV0K) + K2;
            const PEQ_FRACT Den1 = (K2_V0Add1 + Sq2K_SqV0) * Scale;
            Outte[0] = (Sq2K_SqV0 - K2_V0Add1) / Den1;
            Outte[1] = (1.0 - K2_V0) / Den1;
        }
        Outte[2] = K2Add1 - Sq2K;
        Outte[3] = K2 - 1.0;
        Outte[4] = K2Add1 + Sq2K;
    }
    Outte[1] = Outte[1] * 2.0;
    Outte[3] = Outte[3] * 2.0;
    Den = Scale * Den;
    #pragma GCC unroll 5  // unrolled, Outte lives in registers (a smaller frame)
    for (int i = flag ? 2 : 0; i < 5; ++i) Outte[i] = Outte[i] / Den;
    if (low) {
        // Scale 2 times 2^-4: every shelving record carries S = 32.
        #pragma GCC unroll 5  // unrolled, Outte lives in registers (a smaller frame)
        for (PEQ_FRACT &o : Outte) o = o * 0.0625;
    }
    store_record(Outte, Q31BIQUAD, SHEVSCALE, filter_coef);
}

// Not dispatched by generate_coef: reached only by the tests.
void filterdesign_crossover(PEQ_I32 samplerate, const FILTER_PARA *filter_para,
                            FILTER_COEF_FIXED *filter_coef) {
    PEQ_FRACT Outte[5];
    const PEQ_FRACT Fc = static_cast<PEQ_FRACT>(filter_para->Fc) / 10.0;  // Hz
    const PEQ_FRACT omega = (Fc * 6.2831852) / static_cast<PEQ_FRACT>(samplerate);
    const PEQ_FRACT sn = std::sin(omega);
    const PEQ_FRACT cs = std::cos(omega);
    const PEQ_FRACT alpha = sn / SQRT_2;
    const PEQ_FRACT Den = alpha * 2.0 + 2.0;  // CSOVSCALE * (1 + alpha)
    Outte[0] = alpha - 1.0;
    Outte[1] = cs * 2.0;
    if (filter_para->FilterType == 3) {  // low-pass
        Outte[2] = 1.0 - cs;
        Outte[3] = Outte[2];
    } else {  // high-pass
        Outte[2] = cs + 1.0;
        Outte[3] = -Outte[2];
    }
    Outte[2] = Outte[2] * 0.5;
    Outte[4] = Outte[2];
    for (PEQ_FRACT &o : Outte) o = o / Den;
    store_record(Outte, Q15BIQUAD, CSOVSCALE, filter_coef);
    // Q15 kept in 16 bits: the low half, sign-extended (a wrap, not a clamp).
    PEQ_I32 *fields[5] = {&filter_coef->a2, &filter_coef->a1, &filter_coef->b2,
                          &filter_coef->b1, &filter_coef->b0};
    for (PEQ_I32 *f : fields) {
        *f = static_cast<PEQ_I16>(static_cast<PEQ_U16>(static_cast<PEQ_U32>(*f) & 0xFFFFu));
    }
}
