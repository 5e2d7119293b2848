// biquad_precise.h - the precise mode's arithmetic: kernels, cascade,
// attenuation, and where its state lives.
//
// The precise section computes, for the same coefficient record and delay
// line as the exact kernels (the scale shift k, coefficients Q(k).(31-k)):
//
//   P[n] = b0 x[n] + b1 x[n-1] + b2 x[n-2] + a1 y[n-1] + a2 y[n-2]
//          + round((a1 r[n-1] + a2 r[n-2]) / 2^31)
//   y[n] = round(P[n] / 2^s), s = 31 - k, saturated to 32 bits
//   r[n] = (P[n] - y[n] 2^s) 2^k
//
// with every product exact (64 bits). P is the section's output in units of
// 2^-s LSB; r is what the rounding of y dropped, in units of 2^-31 LSB
// (|r| <= 2^30, half an LSB, whatever k is). Feeding r back through the
// section's own feedback coefficients makes y + r follow the ideal recursion
// of the quantised coefficients, so the output carries only its own rounding
// (white, +-0.5 LSB) and that of the residual term (2^-(s+1) LSB, amplified
// by the section's DC gain; below 2^-6 LSB at 20 Hz and 192 kHz). A
// saturated output leaves r = 0. 16-bit samples enter as x * 2^16, like the
// exact 16-bit kernel, and leave as the rounded upper half of y, saturated.
#ifndef PEQ_BIQUAD_PRECISE_H
#define PEQ_BIQUAD_PRECISE_H

#include <cstddef>
#include <cstdint>

#include "para_eq.h"

// What rounding left of a section's last two outputs: 2^31 is one LSB.
typedef struct {
    PEQ_I32 r1;
    PEQ_I32 r2;
} FILTER_RESIDUAL;

// The precise mode's state, after the instance record in the same block:
// the residuals per channel and band of each width. The delay lines are the
// instance's own filter_vars / filter_vars_16, shared with the exact mode.
typedef struct {
    FILTER_RESIDUAL res32[NPCMCHANS][BANDSINGRP];
    FILTER_RESIDUAL res16[NPCMCHANS][BANDSINGRP];
} PRECISE_STATE;

namespace peq {

// Offset of PRECISE_STATE in the block and the block's whole size.
constexpr size_t kPreciseOffset = (sizeof(Global_structure) + 7) / 8 * 8;
constexpr size_t kPreciseBlockSize = kPreciseOffset + sizeof(PRECISE_STATE);

// Global_structure::blkcnt, unused by the exact mode, holds this while the
// instance is precise; peq_ppp_init clears it.
constexpr PEQ_I32 kPreciseMarker = 0x50524543;  // "PREC"

inline bool precise_active(const Global_structure *g) { return g->blkcnt == kPreciseMarker; }
inline PRECISE_STATE *precise_state(Global_structure *g) {
    return reinterpret_cast<PRECISE_STATE *>(reinterpret_cast<unsigned char *>(g) + kPreciseOffset);
}

// One precise section step, the definition (every input, no overflow).
// in: the coefficients, scale shift k (scale_shift's 2 or 5; any other
// value is taken as 2), the input x0 (a 32-bit sample, or a 16-bit one
// times 2^16), the delay line and residuals. out: y, r.
struct PreciseStep {
    int32_t y;
    int32_t r;
};
PreciseStep precise_step(const FILTER_COEF_FIXED &c, int k, int32_t x0, int32_t x1, int32_t x2,
                         int32_t y1, int32_t y2, int32_t r1, int32_t r2);

// A 16-bit output from y: round(y / 2^16), saturated.
constexpr int16_t precise_out16(int32_t y) {
    const int64_t v = (int64_t{y} + (1 << 15)) >> 16;
    return static_cast<int16_t>(v > 32767 ? 32767 : v);
}

// One section over a channel, as biquad / biquad2 (any count >= 0).
void biquad_precise16(const PEQ_I16 *in16, PEQ_I16 *out16, const FILTER_COEF_FIXED *filter_coef,
                      FILTER_VARS_16 *filter_vars, FILTER_RESIDUAL *res, PEQ_I32 stride,
                      PEQ_I32 count);
void biquad_precise32(const PEQ_I32 *in32, PEQ_I32 *out32, const FILTER_COEF_FIXED *filter_coef,
                      FILTER_VARS *filter_vars, FILTER_RESIDUAL *res, PEQ_I32 stride,
                      PEQ_I32 count);

// True when the fast path's 64-bit sum of the five products is exact for
// the section: sum |c| <= 2^32 - 16, so the sum stays within 2^63 - 2^35.
bool precise_sum_fits_64(const FILTER_COEF_FIXED &coef);

enum class PrecisePath : int32_t {
    reference = 0,  // the plain loop over biquad_precise16 / 32
    avx2 = 1,       // x86: the band pipeline, 4 sections of 64-bit sums a vector
    sse41 = 2,      // x86 without AVX2: the same, 2 sections a vector
    avx512 = 3,     // x86 with AVX-512 F, VL, DQ, BW: the same, 8 sections a vector
};

bool precise_path_available(PrecisePath path);
PrecisePath precise_path_best();

// The frame's cascade in the precise mode, in place on outputptr: the plain
// loop, and the same on a path (bit-exact to it; an unavailable path, and
// any job with a section outside precise_sum_fits_64, runs the plain loop).
void precise_cascade_plain(Global_structure *global_ptr);
void precise_cascade_run(Global_structure *global_ptr, PrecisePath path);

// The attenuation of the precise mode: round(x * g / 2^11), saturated to the
// sample's width (32-bit samples keep their low bits); one sample, the
// definition, and n samples in order, on `path` where it has a body (in and
// out may be the same buffer or overlap any way).
int16_t precise_attenuate16_one(int16_t x, int16_t gain_q11);
int32_t precise_attenuate32_one(int32_t x, int16_t gain_q11);
void precise_attenuate16(const int16_t *in, int16_t *out, ptrdiff_t n, int16_t gain_q11,
                         PrecisePath path);
void precise_attenuate32(const int32_t *in, int32_t *out, ptrdiff_t n, int16_t gain_q11,
                         PrecisePath path);

// The frame stages the driver calls instead of peq_attenuate / peq_biquad
// while precise_active(global_ptr).
void precise_attenuate_frame(Global_structure *global_ptr);
void precise_biquad_frame(Global_structure *global_ptr);

// Channel i through its first `bands` bands of group m with the plain
// precise kernels, in place (the frame has samples).
void precise_channel_plain(Global_structure *g, PRECISE_STATE *st, PEQ_I32 i, PEQ_I32 m,
                           PEQ_I32 bands);
PEQ_I32 precise_bands_held(PEQ_I32 count);  // a group's count clamped to 0..10

#if defined(PEQ_HAVE_X86_PATHS)
// The AVX-512 cascade (biquad_precise_avx512.cpp), the AVX2 one
// (biquad_precise_avx2.cpp) and the SSE4.1 one (biquad_precise_sse41.cpp);
// call each only when the CPU has it.
void precise_cascade_avx512(Global_structure *global_ptr, PRECISE_STATE *st);
void precise_cascade_avx2(Global_structure *global_ptr, PRECISE_STATE *st);
void precise_cascade_sse41(Global_structure *global_ptr, PRECISE_STATE *st);
// The attenuation's AVX2 bodies: whole vectors of the n samples from in to
// out, which are the same buffer or disjoint; they return how many they did.
ptrdiff_t precise_attenuate16_avx2(const int16_t *in, int16_t *out, ptrdiff_t n, int16_t gain_q11);
ptrdiff_t precise_attenuate32_avx2(const int32_t *in, int32_t *out, ptrdiff_t n, int16_t gain_q11);
#endif

}  // namespace peq

#endif  // PEQ_BIQUAD_PRECISE_H
