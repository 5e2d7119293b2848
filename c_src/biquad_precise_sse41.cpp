// biquad_precise_sse41.cpp - the precise cascade on SSE4.1, for x86 CPUs
// without AVX2: the AVX2 path's structure (biquad_precise_avx2.cpp) in
// 128-bit vectors of 2 sections, bit-exact to the plain loop over
// biquad_precise16 / 32. Compiled with -msse4.1; called only when the CPU
// has it. The bank and job driver are biquad_precise_simd.h's, instantiated
// over this file's traits (local to it); the pass and its shifts are here.
//
// What SSE4.1 lacks is built from what it has: the per-lane shifts by s and
// k + 1 (26 or 29, 6 or 3) as both fixed shifts and a blend by the lane's
// scale; the signed 64-bit compare of the clamp from 32-bit compares of the
// upper words and the sign of the difference when they are equal; the band
// activity from 32-bit compares of the lower words (band and step indices
// fit them).
//
// Scaling and overflow, as on the AVX2 path: 64-bit lanes, values in the
// lower word; the five exact products summed modulo 2^64, exact for the
// sections the driver sends (sum |c| <= 2^32 - 16: |sum| <= 2^63 - 2^35);
// twice the residual in the lanes (|2r| <= 2^31) and the residual term
// rounded as ((2F + 2^63 + 2^31) >> 32) - 2^31, a logical shift of a value
// in [0, 2^64); P + 2^(s-1) clamped to the plain kernel's clamp points. The
// compare's difference b - a is read only where the upper words are equal,
// so it cannot wrap there.
#include <smmintrin.h>

#include "biquad_precise_simd.h"

namespace peq {

namespace {

using vec = __m128i;
constexpr int W = 2;                            // sections a vector
constexpr int kRow = kPreciseRow;               // 80 lanes: 40 vectors

// The scale shift as a blend mask: SSE4.1 has no per-lane 64-bit shifts, so
// the pass shifts by both (26 and 29, 6 and 3) and picks by the lane's scale.
struct Shift {
    int64_t shev[kPreciseRow];  // all ones where k = 5 (s = 26), else zero (k = 2, s = 29)
    void set(int L, int k) { shev[L] = k == 5 ? -1 : 0; }
};

using Bank = PreciseBank<Shift, 16>;

vec ld(const int64_t *p) { return _mm_load_si128(reinterpret_cast<const vec *>(p)); }
vec ld32(const int32_t *p) { return _mm_load_si128(reinterpret_cast<const vec *>(p)); }
void st(int64_t *p, vec v) { _mm_store_si128(reinterpret_cast<vec *>(p), v); }
vec sel(vec mask, vec if_set, vec if_clear) { return _mm_blendv_epi8(if_clear, if_set, mask); }

// a > b, signed, per 64-bit lane: the upper words' compare, or, where they
// are equal, the sign of b - a (the lower words' unsigned compare).
vec gt64(vec a, vec b) {
    const vec r = _mm_or_si128(_mm_and_si128(_mm_cmpeq_epi32(a, b), _mm_sub_epi64(b, a)),
                               _mm_cmpgt_epi32(a, b));
    return _mm_shuffle_epi32(r, 0xF5);  // each lane's upper word in both
}

// a > b per 64-bit lane whose values fit the lower word.
vec gt_low(vec a, vec b) { return _mm_shuffle_epi32(_mm_cmpgt_epi32(a, b), 0xA0); }

// Lanes R..1 of a, then lanes 0..R-1 of b (64-bit lanes).
template <int R>
vec window(vec a, vec b) {
    if constexpr (R == 0) {
        (void)b;
        return a;
    } else {
        return _mm_alignr_epi8(b, a, 8);
    }
}

// The next band's input from an output: for 16-bit samples the rounded
// upper half, saturated, times 2^16; else the output itself.
template <bool Sixteen>
vec forward(vec y) {
    if (!Sixteen) return y;
    const vec top = _mm_set1_epi32(0x7FFF7FFF);  // 2^31 - 2^15 - 1 in each word
    const vec v = _mm_add_epi32(_mm_min_epi32(y, top), _mm_set1_epi32(1 << 15));
    return _mm_and_si128(v, _mm_set1_epi32(static_cast<int32_t>(0xFFFF0000u)));
}

// One vector of sections through the steps of a chunk: its delay line and
// coefficients stay in registers, and what it needs of the other vectors
// (lane L reads lane L - C of the step before: an earlier vector, or its
// own lanes) was stored whole by them, at least one step earlier.
template <int C, bool Sixteen>
struct Lane4 {
    static constexpr int K = (C + W - 1) / W;  // input vectors a step
    static constexpr int R = K * W - C;        // first input lane of them

    // The delay line lives in registers; the coefficients and constants are
    // read from the bank at each step (loads, which do not compete with the
    // arithmetic for registers).
    int32_t u, L;
    const Bank *bk_;
    vec x1, x2, y1, y2, r1, r2, own;

    __attribute__((always_inline)) void load(const Bank &bk, int32_t vector) {
        u = vector;
        L = u * W;
        bk_ = &bk;
        x1 = ld(bk.x1 + L), x2 = ld(bk.x2 + L), y1 = ld(bk.y1 + L), y2 = ld(bk.y2 + L);
        r1 = ld(bk.r1 + L), r2 = ld(bk.r2 + L);
        own = forward<Sixteen>(y1);
    }

    __attribute__((always_inline)) void save(Bank &bk) const {
        st(bk.x1 + L, x1);
        st(bk.x2 + L, x2);
        st(bk.y1 + L, y1);
        st(bk.y2 + L, y2);
        st(bk.r1 + L, r1);
        st(bk.r2 + L, r2);
    }

    // Step i of the chunk (pipeline step t): in holds K vectors a step; row
    // i of out what every vector passed on after the step before; row i + 1
    // receives this vector's.
    // Inlined, so that the delay line stays in registers across steps.
    __attribute__((always_inline)) void step(const int64_t *in, int64_t *out, int32_t i,
                                             int32_t t, int32_t count, int32_t bands) {
        const Bank &bk = *bk_;
        const vec b0 = ld(bk.b0 + L), b1 = ld(bk.b1 + L), b2 = ld(bk.b2 + L);
        const vec a1 = ld(bk.a1 + L), a2 = ld(bk.a2 + L);
        // 2^63 + 2^31 (mod 2^64): F' + this lies in [0, 2^64).
        const vec off = _mm_set1_epi64x(static_cast<int64_t>((uint64_t{1} << 63) + (uint64_t{1} << 31)));
        const int64_t *prev = out + i * kRow;
        const vec lo = u < K ? ld(in + (i * K + u) * W) : ld(prev + (u - K) * W);
        vec hi = lo;
        if (R != 0) {
            if (u + 1 < K) {
                hi = ld(in + (i * K + u + 1) * W);
            } else if (K == 1) {
                hi = own;
            } else {
                hi = ld(prev + (u + 1 - K) * W);
            }
        }
        const vec x0 = window<R>(lo, hi);
        // The terms of older values first; then those of the step before's
        // outputs (y1, r1 and, for the lanes a vector feeds itself, x0),
        // each a short chain to this step's y and r.
        vec p = _mm_add_epi64(_mm_mul_epi32(b1, x1), _mm_mul_epi32(b2, x2));
        p = _mm_add_epi64(_mm_add_epi64(p, ld(bk.bias + L)), _mm_mul_epi32(a2, y2));
        const vec f = _mm_add_epi64(
            _mm_add_epi64(_mm_mul_epi32(a2, r2), off), _mm_mul_epi32(a1, r1));
        p = _mm_add_epi64(_mm_add_epi64(p, _mm_mul_epi32(a1, y1)),
                             _mm_mul_epi32(b0, x0));
        p = _mm_add_epi64(p, _mm_srli_epi64(f, 32));
        const vec plo = ld(bk.lo + L), phi = ld(bk.hi + L);
        const vec below = gt64(plo, p), above = gt64(p, phi);
        p = sel(above, phi, sel(below, plo, p));
        const vec shev = ld(bk.shift.shev + L);
        const vec y0 = sel(shev, _mm_srli_epi64(p, 26), _mm_srli_epi64(p, 29));
        // 2r = 2((P mod 2^s) - 2^(s-1)) 2^k: the s low bits of P moved to the
        // top of the lower word, its sign bit flipped (less 2^31).
        const vec r0 = _mm_xor_si128(sel(shev, _mm_slli_epi64(p, 6), _mm_slli_epi64(p, 3)),
                                        _mm_set1_epi64x(int64_t{1} << 31));
        if (t < bands - 1 || t >= count) {
            // Band j is active when t - count < j <= t.
            const vec band = ld(bk.band + L);
            const vec on = _mm_andnot_si128(
                gt_low(band, _mm_set1_epi64x(t)), gt_low(band, _mm_set1_epi64x(int64_t{t} - count)));
            x2 = sel(on, x1, x2);
            x1 = sel(on, x0, x1);
            y2 = sel(on, y1, y2);
            y1 = sel(on, y0, y1);
            r2 = sel(on, r1, r2);
            r1 = sel(on, r0, r1);
        } else {
            x2 = x1;
            x1 = x0;
            y2 = y1;
            y1 = y0;
            r2 = r1;
            r1 = r0;
        }
        own = forward<Sixteen>(y1);
        st(out + (i + 1) * kRow + L, own);
    }
};

// The Flow pass's constants, read through an opaque pointer like the bank
// (as operands, not registers: see Flow2::step).
struct alignas(16) FlowConsts {
    int64_t off[4];   // 2^63 + 2^31 (mod 2^64): F' + this lies in [0, 2^64)
    int64_t flip[4];  // 2^31: the sign bit of 2r's lower word
    int64_t ymax[4];  // the saturated outputs
    int64_t ymin[4];
    int32_t top[8];   // forward<true>'s bound, half and mask, as there
    int32_t half[8];
    int32_t mask[8];
};
constexpr int64_t kOff = static_cast<int64_t>((uint64_t{1} << 63) + (uint64_t{1} << 31));
constexpr int32_t kTop = 0x7FFF7FFF, kHalf = 1 << 15, kMask = static_cast<int32_t>(0xFFFF0000u);
alignas(16) constexpr FlowConsts kFlowConsts = {
    {kOff, kOff, kOff, kOff},
    {int64_t{1} << 31, int64_t{1} << 31, int64_t{1} << 31, int64_t{1} << 31},
    {INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX},
    {INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN},
    {kTop, kTop, kTop, kTop, kTop, kTop, kTop, kTop},
    {kHalf, kHalf, kHalf, kHalf, kHalf, kHalf, kHalf, kHalf},
    {kMask, kMask, kMask, kMask, kMask, kMask, kMask, kMask}};

// One vector of sections through a chunk in which every section of the
// vector is active at every step (none starts or ends in it), the form
// most chunks take. The same sums as Lane4's, grouped as they fall due:
// after each step a vector keeps
//   A = b1 x0 + b2 x1 + a2 y1 + bias      (this step's x0, the step before's)
//   B = b2 x0 + a2 y0 + bias              (A's terms one step older)
//   H = a2 2r1 + 2^63 + 2^31              (the residual term's older half)
// beside y0 and 2r0, so that the next step adds A, a1 y1, b0 x0 and
// (a1 2r1 + H) >> 32: five registers a vector instead of six, which leaves
// two vectors' delay lines and every temporary in the sixteen registers.
// The sums are modulo 2^64 like Lane4's, and a section's total fits it, so
// the grouping gives the same P. The raw delay line the bank keeps is
// rebuilt at the end: x from the rows the chunk read, y1 and 2r1 from the
// values held before the last step.
template <int C, bool Sixteen>
struct Flow2 {
    static constexpr int K = (C + W - 1) / W;  // input vectors a step
    static constexpr int R = K * W - C;        // first input lane of them

    int32_t u, L;
    const Bank *bk_;
    vec A, B, H, y1, r1, own;
    vec y2, r2;  // y1 and 2r1 before the last step (see keep)

    __attribute__((always_inline)) void load(const Bank &bk, int32_t vector) {
        u = vector;
        L = u * W;
        bk_ = &bk;
        const vec x1 = ld(bk.x1 + L), x2 = ld(bk.x2 + L);
        y1 = ld(bk.y1 + L);
        const vec yy = ld(bk.y2 + L);
        r1 = ld(bk.r1 + L);
        const vec rr = ld(bk.r2 + L);
        const vec b1 = ld(bk.b1 + L), b2 = ld(bk.b2 + L), a2 = ld(bk.a2 + L);
        const vec bias = ld(bk.bias + L);
        A = _mm_add_epi64(_mm_add_epi64(_mm_mul_epi32(b1, x1), _mm_mul_epi32(b2, x2)),
                             _mm_add_epi64(_mm_mul_epi32(a2, yy), bias));
        B = _mm_add_epi64(_mm_add_epi64(_mm_mul_epi32(b2, x1), _mm_mul_epi32(a2, y1)),
                             bias);
        H = _mm_add_epi64(_mm_mul_epi32(a2, rr), _mm_set1_epi64x(kOff));
        own = forward<Sixteen>(y1);
        y2 = y1;
        r2 = r1;
    }

    // The input of step i: lanes R..3 of the first vector it spans, then
    // lanes 0..R-1 of the next (the caller's rows, or the outputs of the
    // step before; for one input vector, this vector's own).
    __attribute__((always_inline)) vec input(const int64_t *in, const int64_t *out, int32_t i,
                                             vec self) const {
        const int64_t *prev = out + i * kRow;
        const vec lo = u < K ? ld(in + (i * K + u) * W) : ld(prev + (u - K) * W);
        vec hi = lo;
        if (R != 0) {
            if (u + 1 < K) {
                hi = ld(in + (i * K + u + 1) * W);
            } else if (K == 1) {
                hi = self;
            } else {
                hi = ld(prev + (u + 1 - K) * W);
            }
        }
        return window<R>(lo, hi);
    }

    // Before the last step of the chunk: what the bank will need as y2, 2r2.
    __attribute__((always_inline)) void keep() {
        y2 = y1;
        r2 = r1;
    }

    // The bank's delay line after the chunk's steps: x1 and x2 are the
    // inputs of its last two steps (the rows are all still there; a chunk of
    // one step keeps the bank's x1 as x2).
    __attribute__((always_inline)) void save(Bank &bk, const int64_t *in, const int64_t *out,
                                             int32_t steps) const {
        const vec x1 = input(in, out, steps - 1, ld(out + (steps - 1) * kRow + L));
        const vec x2 = steps >= 2 ? input(in, out, steps - 2, ld(out + (steps - 2) * kRow + L))
                                  : ld(bk.x1 + L);
        st(bk.x1 + L, x1);
        st(bk.x2 + L, x2);
        st(bk.y1 + L, y1);
        st(bk.y2 + L, y2);
        st(bk.r1 + L, r1);
        st(bk.r2 + L, r2);
    }

    __attribute__((always_inline)) void step(const int64_t *in, int64_t *out, int32_t i) {
        // The bank's and the constants' addresses through an empty asm each
        // step: the compiler then reads coefficients and constants as
        // operands of the arithmetic instead of hoisting them out of the pass
        // into registers, which the delay lines need (it would spill those,
        // y1 among them, whose reload would then lengthen the recurrence).
        const Bank *bank = bk_;
        const FlowConsts *kc = &kFlowConsts;
        __asm__("" : "+r"(bank), "+r"(kc));
        const Bank &bk = *bank;
        const vec x0 = input(in, out, i, own);
        const vec f = _mm_add_epi64(_mm_mul_epi32(ld(bk.a1 + L), r1), H);
        vec p = _mm_add_epi64(_mm_mul_epi32(ld(bk.b0 + L), x0), A);
        p = _mm_add_epi64(_mm_add_epi64(p, _mm_mul_epi32(ld(bk.a1 + L), y1)),
                             _mm_srli_epi64(f, 32));
        // The clamp, as the plain kernel's, with one 64-bit compare (built
        // from 32-bit ones) instead of two: it tells whether P lies beyond a
        // clamp point, P's sign which one; there y0 is the saturated value
        // and 2r0 zero (a clamp point's residual), elsewhere both come from
        // P itself.
        const vec beyond = gt64(_mm_add_epi64(p, ld(bk.span_off + L)), ld(bk.span + L));
        const vec sat = _mm_castpd_si128(_mm_blendv_pd(_mm_castsi128_pd(ld(kc->ymax)),
                                                             _mm_castsi128_pd(ld(kc->ymin)),
                                                             _mm_castsi128_pd(p)));
        const vec shev = ld(bk.shift.shev + L);
        const vec y0 = sel(beyond, sat, sel(shev, _mm_srli_epi64(p, 26), _mm_srli_epi64(p, 29)));
        const vec r0 = _mm_andnot_si128(
            beyond, _mm_xor_si128(sel(shev, _mm_slli_epi64(p, 6), _mm_slli_epi64(p, 3)), ld(kc->flip)));
        const vec a2 = ld(bk.a2 + L);
        H = _mm_add_epi64(_mm_mul_epi32(a2, r1), ld(kc->off));
        A = _mm_add_epi64(_mm_mul_epi32(ld(bk.b1 + L), x0), B);
        B = _mm_add_epi64(_mm_add_epi64(_mm_mul_epi32(ld(bk.b2 + L), x0), ld(bk.bias + L)),
                             _mm_mul_epi32(a2, y0));
        y1 = y0;
        r1 = r0;
        if (Sixteen) {
            // forward<true>, its constants as operands.
            const vec v = _mm_add_epi32(_mm_min_epi32(y0, ld32(kc->top)), ld32(kc->half));
            own = _mm_and_si128(v, ld32(kc->mask));
        } else {
            own = y0;
        }
        st(out + (i + 1) * kRow + L, own);
    }
};

struct Traits {
    using vec = peq::vec;
    static constexpr int W = peq::W;
    static constexpr int kAlign = 16;
    using Bank = peq::Bank;
    static constexpr int64_t kPadBand = int64_t{1} << 30;  // 2^30: the band compares read the lower word
    static vec ld(const int64_t *p) { return peq::ld(p); }
    static void st(int64_t *p, vec v) { peq::st(p, v); }
    template <bool Sixteen>
    static vec forward(vec y) { return peq::forward<Sixteen>(y); }
    template <int C, bool Sixteen>
    using Pass = Lane4<C, Sixteen>;
    template <int C, bool Sixteen>
    using Flow = Flow2<C, Sixteen>;
};

}  // namespace

void precise_cascade_sse41(Global_structure *g, PRECISE_STATE *ps) {
    precise_cascade_lanes<Traits>(g, ps);
}

}  // namespace peq
