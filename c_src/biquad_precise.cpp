// biquad_precise.cpp - the precise mode's plain arithmetic (the definition
// every fast path is held to), its cascade, its attenuation and its frame
// stages. See biquad_precise.h for the section's equations.
//
// Scaling and overflow. The five products b x and a y are exact 64-bit
// products (|c|, |v| <= 2^31: each within 2^62); their sum is kept exactly
// as acc + wraps * 2^64 (add_wrap64_counted), so no input can overflow it.
// The residual term a1 r1 + a2 r2 lies within 2^62 (|r| <= 2^30) and is
// rounded to units of 2^-s LSB by a 64-bit add and shift. The rounding of P
// to y adds 2^(s-1) and floors by 2^s; P is clamped first to the values
// whose y fits 32 bits, and the clamp points are chosen so that a saturated
// y has a zero residual.
//
// Stack. On 32-bit targets every 64-bit value takes two registers, and the
// section's state, coefficients and pointers do not fit the register file:
// the step keeps one 64-bit sum and a count live, its body is inlined into
// both kernels so that its temporaries share their frame, and the cascade
// walks channels and bands in one frame, so the deepest path is the
// cascade's frame, one kernel's and no more.
#include "biquad_precise.h"

#include "biquad.h"
#include "fixed_ops.h"

namespace peq {

namespace {

// The shift k (2 or 5). Where speed counts it is a type, so the clamp
// points, the half and the masks are constants, not loop-invariant 64-bit
// values held on the stack; in builds for size (-Os: firmware) it is a
// run-time value, one copy of each kernel instead of two. Same arithmetic.
template <int K>
struct FixedShift {
    static constexpr int k() { return K; }
};
struct RunShift {
    int v;
    int k() const { return v; }
};

template <typename Shift>
inline __attribute__((always_inline)) PreciseStep step_body(Shift shift,
                                                            const FILTER_COEF_FIXED &c,
                                                            int32_t x0, int32_t x1, int32_t x2,
                                                            int32_t y1, int32_t y2, int32_t r1,
                                                            int32_t r2) {
    const int K = shift.k();
    const int s = 31 - K;
    const int64_t half = int64_t{1} << (s - 1);
    // P + 2^(s-1) = acc + wraps * 2^64: the rounded residual term and the
    // half first (together within 2^32), then the products one at a time.
    int32_t wraps = 0;
    int64_t acc =
        shr_round64(mul32x32_wide(c.a1, r1) + mul32x32_wide(c.a2, r2), 31) + half;
    acc = add_wrap64_counted(acc, mul32x32_wide(c.b0, x0), wraps);
    acc = add_wrap64_counted(acc, mul32x32_wide(c.b1, x1), wraps);
    acc = add_wrap64_counted(acc, mul32x32_wide(c.b2, x2), wraps);
    acc = add_wrap64_counted(acc, mul32x32_wide(c.a1, y1), wraps);
    acc = add_wrap64_counted(acc, mul32x32_wide(c.a2, y2), wraps);
    const int64_t lo_lim = -(int64_t{1} << (31 + s)) + half;  // y = -2^31, r = 0
    const int64_t hi_lim =
        ((int64_t{1} << 31) - 1) * (int64_t{1} << s) + half;  // y = 2^31 - 1, r = 0
    // A net wrap puts the exact sum at 2^63 or more in magnitude, beyond
    // both clamp points (|.| < 2^61).
    const int64_t ph = wraps > 0 ? hi_lim : (wraps < 0 ? lo_lim : clamp64(acc, lo_lim, hi_lim));
    // What the floor drops, less the half, within 2^(s-1): times 2^k within 2^30.
    const int32_t frac = static_cast<int32_t>(ph & ((int64_t{1} << s) - 1));
    return PreciseStep{static_cast<int32_t>(ph >> s),
                       (frac - static_cast<int32_t>(half)) * (int32_t{1} << K)};
}

// The delay line of the 16-bit kernel keeps x as the 16-bit pattern; the
// section sees x * 2^16.
inline int32_t widen16(int32_t pattern) {
    return static_cast<int32_t>(static_cast<uint32_t>(pattern) << 16);
}

// Each kernel a frame of its own (noinline): inlined, the four of them would
// stack their spills in the cascade's frame.
template <typename Shift>
__attribute__((noinline)) void section16(Shift shift, const PEQ_I16 *in16, PEQ_I16 *out16,
                                         const FILTER_COEF_FIXED &c, FILTER_VARS_16 *filter_vars,
                                         FILTER_RESIDUAL *res, PEQ_I32 stride, PEQ_I32 count) {
    int32_t x1 = widen16(filter_vars->x1), x2 = widen16(filter_vars->x2);
    int32_t y1 = filter_vars->y1, y2 = filter_vars->y2;
    int32_t r1 = res->r1, r2 = res->r2;
    for (int32_t n = 0; n < count; ++n) {
        const ptrdiff_t at = static_cast<ptrdiff_t>(n) * stride;
        const int32_t x0 = widen16(static_cast<uint16_t>(in16[at]));
        const PreciseStep o = step_body(shift, c, x0, x1, x2, y1, y2, r1, r2);
        out16[at] = precise_out16(o.y);
        x2 = x1;
        x1 = x0;
        y2 = y1;
        y1 = o.y;
        r2 = r1;
        r1 = o.r;
    }
    filter_vars->x1 = static_cast<int32_t>(static_cast<uint32_t>(x1) >> 16);
    filter_vars->x2 = static_cast<int32_t>(static_cast<uint32_t>(x2) >> 16);
    filter_vars->y1 = y1;
    filter_vars->y2 = y2;
    res->r1 = r1;
    res->r2 = r2;
}

template <typename Shift>
__attribute__((noinline)) void section32(Shift shift, const PEQ_I32 *in32, PEQ_I32 *out32,
                                         const FILTER_COEF_FIXED &c, FILTER_VARS *filter_vars,
                                         FILTER_RESIDUAL *res, PEQ_I32 stride, PEQ_I32 count) {
    int32_t x1 = filter_vars->x1, x2 = filter_vars->x2;
    int32_t y1 = filter_vars->y1, y2 = filter_vars->y2;
    int32_t r1 = res->r1, r2 = res->r2;
    for (int32_t n = 0; n < count; ++n) {
        const ptrdiff_t at = static_cast<ptrdiff_t>(n) * stride;
        const int32_t x0 = in32[at];
        const PreciseStep o = step_body(shift, c, x0, x1, x2, y1, y2, r1, r2);
        out32[at] = o.y;
        x2 = x1;
        x1 = x0;
        y2 = y1;
        y1 = o.y;
        r2 = r1;
        r1 = o.r;
    }
    filter_vars->x1 = x1;
    filter_vars->x2 = x2;
    filter_vars->y1 = y1;
    filter_vars->y2 = y2;
    res->r1 = r1;
    res->r2 = r2;
}

}  // namespace

PreciseStep precise_step(const FILTER_COEF_FIXED &c, int k, int32_t x0, int32_t x1, int32_t x2,
                         int32_t y1, int32_t y2, int32_t r1, int32_t r2) {
    return k == 5 ? step_body(FixedShift<5>{}, c, x0, x1, x2, y1, y2, r1, r2)
                  : step_body(FixedShift<2>{}, c, x0, x1, x2, y1, y2, r1, r2);
}

void biquad_precise16(const PEQ_I16 *in16, PEQ_I16 *out16, const FILTER_COEF_FIXED *filter_coef,
                      FILTER_VARS_16 *filter_vars, FILTER_RESIDUAL *res, PEQ_I32 stride,
                      PEQ_I32 count) {
    const bool five = scale_shift(filter_coef->scalefactor) == 5;
#if defined(__OPTIMIZE_SIZE__)
    section16(RunShift{five ? 5 : 2}, in16, out16, *filter_coef, filter_vars, res, stride, count);
#else
    if (five) {
        section16(FixedShift<5>{}, in16, out16, *filter_coef, filter_vars, res, stride, count);
    } else {
        section16(FixedShift<2>{}, in16, out16, *filter_coef, filter_vars, res, stride, count);
    }
#endif
}

void biquad_precise32(const PEQ_I32 *in32, PEQ_I32 *out32, const FILTER_COEF_FIXED *filter_coef,
                      FILTER_VARS *filter_vars, FILTER_RESIDUAL *res, PEQ_I32 stride,
                      PEQ_I32 count) {
    const bool five = scale_shift(filter_coef->scalefactor) == 5;
#if defined(__OPTIMIZE_SIZE__)
    section32(RunShift{five ? 5 : 2}, in32, out32, *filter_coef, filter_vars, res, stride, count);
#else
    if (five) {
        section32(FixedShift<5>{}, in32, out32, *filter_coef, filter_vars, res, stride, count);
    } else {
        section32(FixedShift<2>{}, in32, out32, *filter_coef, filter_vars, res, stride, count);
    }
#endif
}

bool precise_sum_fits_64(const FILTER_COEF_FIXED &coef) {
    auto mag = [](int32_t v) { return v < 0 ? -int64_t{v} : int64_t{v}; };
    const int64_t sum = mag(coef.b0) + mag(coef.b1) + mag(coef.b2) + mag(coef.a1) + mag(coef.a2);
    return sum <= (int64_t{1} << 32) - 16;
}

namespace {

inline __attribute__((always_inline)) void channel_body(Global_structure *g, PRECISE_STATE *st,
                                                        PEQ_I32 i, PEQ_I32 m, PEQ_I32 bands) {
    const PEQ_I32 count = g->blknum;
    const bool interleaved = g->blkmode == PPP_INTERLEAVE;
    const PEQ_I32 stride = interleaved ? g->channelnumber : 1;
    const ptrdiff_t start = interleaved ? i : static_cast<ptrdiff_t>(i) * count;
    const FILTER_COEF_FIXED *c = g->filter_coef[m];
    if (g->bitwidth == INPUTBITS) {
        PEQ_I16 *x = static_cast<PEQ_I16 *>(g->outputptr) + start;
        FILTER_VARS_16 *v = g->filter_vars_16[i];
        FILTER_RESIDUAL *r = st->res16[i];
        for (PEQ_I32 j = 0; j < bands; ++j) {
            biquad_precise16(x, x, c + j, v + j, r + j, stride, count);
        }
    } else {
        PEQ_I32 *x = static_cast<PEQ_I32 *>(g->outputptr) + start;
        FILTER_VARS *v = g->filter_vars[i];
        FILTER_RESIDUAL *r = st->res32[i];
        for (PEQ_I32 j = 0; j < bands; ++j) {
            biquad_precise32(x, x, c + j, v + j, r + j, stride, count);
        }
    }
}

}  // namespace

void precise_channel_plain(Global_structure *g, PRECISE_STATE *st, PEQ_I32 i, PEQ_I32 m,
                           PEQ_I32 bands) {
    channel_body(g, st, i, m, bands);
}

PEQ_I32 precise_bands_held(PEQ_I32 count) {
    return count < 0 ? 0 : (count > BANDSINGRP ? BANDSINGRP : count);
}

void precise_cascade_plain(Global_structure *global_ptr) {
    const PEQ_I32 chans = global_ptr->channelnumber < NPCMCHANS ? global_ptr->channelnumber
                                                                : NPCMCHANS;
    if (global_ptr->blknum <= 0) return;  // an empty frame may have null buffers
    PRECISE_STATE *st = precise_state(global_ptr);
    for (PEQ_I32 i = 0; i < chans; ++i) {
        if (!((global_ptr->chanmask >> i) & 1)) continue;
        const PEQ_I32 m = (global_ptr->chanfilsel >> (3 * i)) & 7;
        channel_body(global_ptr, st, i, m, precise_bands_held(global_ptr->grpinfo[m]));
    }
}

bool precise_path_available(PrecisePath path) {
    switch (path) {
        case PrecisePath::reference: return true;
#if defined(PEQ_HAVE_X86_PATHS)
        case PrecisePath::avx2: return __builtin_cpu_supports("avx2");
        case PrecisePath::sse41: return __builtin_cpu_supports("sse4.1");
        // Its attenuation is the AVX2 body's.
        case PrecisePath::avx512:
            return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
                   __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512bw") &&
                   __builtin_cpu_supports("avx2");
#else
        case PrecisePath::avx2:
        case PrecisePath::sse41:
        case PrecisePath::avx512: return false;
#endif
    }
    return false;
}

PrecisePath precise_path_best() {
    if (precise_path_available(PrecisePath::avx512)) return PrecisePath::avx512;
    if (precise_path_available(PrecisePath::avx2)) return PrecisePath::avx2;
    if (precise_path_available(PrecisePath::sse41)) return PrecisePath::sse41;
    return PrecisePath::reference;
}

void precise_cascade_run(Global_structure *global_ptr, PrecisePath path) {
#if defined(PEQ_HAVE_X86_PATHS)
    if (path == PrecisePath::avx512 && precise_path_available(path)) {
        precise_cascade_avx512(global_ptr, precise_state(global_ptr));
        return;
    }
    if (path == PrecisePath::avx2 && precise_path_available(path)) {
        precise_cascade_avx2(global_ptr, precise_state(global_ptr));
        return;
    }
    if (path == PrecisePath::sse41 && precise_path_available(path)) {
        precise_cascade_sse41(global_ptr, precise_state(global_ptr));
        return;
    }
#else
    (void)path;
#endif
    precise_cascade_plain(global_ptr);
}

int16_t precise_attenuate16_one(int16_t x, int16_t gain_q11) {
    return static_cast<int16_t>(sat_bits(shr_round64(int64_t{gain_q11} * x, ATTNSHIFT), 16));
}

int32_t precise_attenuate32_one(int32_t x, int16_t gain_q11) {
    return sat_bits(shr_round64(int64_t{gain_q11} * x, ATTNSHIFT), 32);
}

namespace {

// The vector bodies load whole vectors before storing them: right when out
// is in, or when the two do not meet.
bool same_or_apart(const void *in, const void *out, size_t bytes) {
    const auto a = reinterpret_cast<uintptr_t>(in), b = reinterpret_cast<uintptr_t>(out);
    return a == b || a + bytes <= b || b + bytes <= a;
}

}  // namespace

void precise_attenuate16(const int16_t *in, int16_t *out, ptrdiff_t n, int16_t gain_q11,
                         PrecisePath path) {
    ptrdiff_t p = 0;
#if defined(PEQ_HAVE_X86_PATHS)
    if (n > 0 && (path == PrecisePath::avx2 || path == PrecisePath::avx512) &&
        precise_path_available(path) &&
        same_or_apart(in, out, static_cast<size_t>(n) * sizeof(int16_t))) {
        p = precise_attenuate16_avx2(in, out, n, gain_q11);
    }
#else
    (void)path;
    (void)same_or_apart;
#endif
    for (; p < n; ++p) out[p] = precise_attenuate16_one(in[p], gain_q11);
}

void precise_attenuate32(const int32_t *in, int32_t *out, ptrdiff_t n, int16_t gain_q11,
                         PrecisePath path) {
    ptrdiff_t p = 0;
#if defined(PEQ_HAVE_X86_PATHS)
    if (n > 0 && (path == PrecisePath::avx2 || path == PrecisePath::avx512) &&
        precise_path_available(path) &&
        same_or_apart(in, out, static_cast<size_t>(n) * sizeof(int32_t))) {
        p = precise_attenuate32_avx2(in, out, n, gain_q11);
    }
#else
    (void)path;
#endif
    for (; p < n; ++p) out[p] = precise_attenuate32_one(in[p], gain_q11);
}

void precise_attenuate_frame(Global_structure *global_ptr) {
    const PEQ_I32 q = global_ptr->attenuation / 5;  // 0.5 dB steps, toward zero
    const int16_t gain_q11 = global_ptr->dc2dbtable[40 + q];
    const int64_t total = int64_t{global_ptr->blknum} * global_ptr->channelnumber;
    if (total <= 0) return;
    const ptrdiff_t n = static_cast<ptrdiff_t>(total);
    if (global_ptr->bitwidth == INPUTBITS) {
        precise_attenuate16(static_cast<const PEQ_I16 *>(global_ptr->inputptr),
                            static_cast<PEQ_I16 *>(global_ptr->outputptr), n, gain_q11,
                            precise_path_best());
    } else {
        precise_attenuate32(static_cast<const PEQ_I32 *>(global_ptr->inputptr),
                            static_cast<PEQ_I32 *>(global_ptr->outputptr), n, gain_q11,
                            precise_path_best());
    }
}

void precise_biquad_frame(Global_structure *global_ptr) {
    precise_cascade_run(global_ptr, precise_path_best());
}

}  // namespace peq
