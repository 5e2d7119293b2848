// biquad_precise_avx2.cpp - the precise cascade on AVX2, bit-exact to the
// plain loop over biquad_precise16 / 32. Compiled with -mavx2; called only
// when the CPU has AVX2. The bank and job driver are biquad_precise_simd.h's,
// instantiated over this file's traits (local to it, so no AVX2 body can
// stand in for another file's); the pass and its shifts are here.
//
// Band pipeline, as on the exact paths: the sections (channel, band) of a
// job are lanes, L = band * C + channel; at step t band j handles sample
// t - j, so every section of a step is independent, and the outputs of a step
// moved up by C lanes are the inputs of the next. Unlike the exact paths,
// which run every vector of a step before the next step, a chunk of 32 steps
// is run vector by vector (three at a time, a step apart): a section's
// 64-bit arithmetic needs more registers than a step of all vectors leaves,
// and this way each vector's delay line stays in registers for the chunk.
// Chunks in which no band starts or ends (all but a frame's first and last)
// take the Flow pass instead: no band test, the older terms kept as running
// sums (five registers a vector), two vectors a pass, and the clamp in one
// compare; those are most of a frame's steps.
//
// Scaling and overflow. A lane is 64 bits (4 sections a vector); its values
// sit in the lower word, which is all the signed 32x32 multiply reads. The
// five products are summed modulo 2^64, which is their exact sum: the driver
// runs only sections with sum |c| <= 2^32 - 16, so |sum| <= 2^63 - 2^35. The
// lanes keep twice the residual, 2r (|r| <= 2^30, so 2r fits the word), and
// the residual term 2F = a1 2r1 + a2 2r2 (|2F| <= 2^63 - 2^35) is rounded as
// ((2F + 2^63 + 2^31) >> 32) - 2^31: a value in [0, 2^64), so the logical
// shift is the floor. P + 2^(s-1) is clamped with 64-bit compares to the
// plain kernel's clamp points; y is its lower word after a logical shift by
// s <= 29 (the same bits as an arithmetic one), 2r the lower word of
// (P mod 2^s) 2^(k+1) - 2^31.
#include <immintrin.h>

#include "biquad_precise_simd.h"

namespace peq {

namespace {

using vec = __m256i;
constexpr int W = 4;                            // sections a vector
constexpr int kRow = kPreciseRow;               // 80 lanes: 20 vectors

// The scale shift as the per-lane shift counts AVX2's variable shifts read.
struct Shift {
    int64_t s[kPreciseRow];   // 31 - k
    int64_t k1[kPreciseRow];  // the scale shift k, + 1
    void set(int L, int k) {
        s[L] = 31 - k;
        k1[L] = k + 1;
    }
};

using Bank = PreciseBank<Shift, 32>;

vec ld(const int64_t *p) { return _mm256_load_si256(reinterpret_cast<const vec *>(p)); }
vec ld32(const int32_t *p) { return _mm256_load_si256(reinterpret_cast<const vec *>(p)); }
void st(int64_t *p, vec v) { _mm256_store_si256(reinterpret_cast<vec *>(p), v); }
vec sel(vec mask, vec if_set, vec if_clear) { return _mm256_blendv_epi8(if_clear, if_set, mask); }

// Lanes R..3 of a, then lanes 0..R-1 of b (64-bit lanes).
template <int R>
vec window(vec a, vec b) {
    const vec mid = _mm256_permute2x128_si256(a, b, 0x21);  // a.hi, b.lo
    if constexpr (R == 0) {
        return a;
    } else if constexpr (R == 1) {
        return _mm256_alignr_epi8(mid, a, 8);
    } else if constexpr (R == 2) {
        return mid;
    } else {
        return _mm256_alignr_epi8(b, mid, 8);
    }
}

// The next band's input from an output: for 16-bit samples the rounded
// upper half, saturated, times 2^16; else the output itself.
template <bool Sixteen>
vec forward(vec y) {
    if (!Sixteen) return y;
    const vec top = _mm256_set1_epi32(0x7FFF7FFF);  // 2^31 - 2^15 - 1 in each word
    const vec v = _mm256_add_epi32(_mm256_min_epi32(y, top), _mm256_set1_epi32(1 << 15));
    return _mm256_and_si256(v, _mm256_set1_epi32(static_cast<int32_t>(0xFFFF0000u)));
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
        const vec off = _mm256_set1_epi64x(static_cast<int64_t>((uint64_t{1} << 63) + (uint64_t{1} << 31)));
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
        vec p = _mm256_add_epi64(_mm256_mul_epi32(b1, x1), _mm256_mul_epi32(b2, x2));
        p = _mm256_add_epi64(_mm256_add_epi64(p, ld(bk.bias + L)), _mm256_mul_epi32(a2, y2));
        const vec f = _mm256_add_epi64(
            _mm256_add_epi64(_mm256_mul_epi32(a2, r2), off), _mm256_mul_epi32(a1, r1));
        p = _mm256_add_epi64(_mm256_add_epi64(p, _mm256_mul_epi32(a1, y1)),
                             _mm256_mul_epi32(b0, x0));
        p = _mm256_add_epi64(p, _mm256_srli_epi64(f, 32));
        const vec plo = ld(bk.lo + L), phi = ld(bk.hi + L);
        const vec below = _mm256_cmpgt_epi64(plo, p), above = _mm256_cmpgt_epi64(p, phi);
        p = sel(above, phi, sel(below, plo, p));
        const vec y0 = _mm256_srlv_epi64(p, ld(bk.shift.s + L));
        // 2r = 2((P mod 2^s) - 2^(s-1)) 2^k: the s low bits of P moved to the
        // top of the lower word, its sign bit flipped (less 2^31).
        const vec r0 = _mm256_xor_si256(_mm256_sllv_epi64(p, ld(bk.shift.k1 + L)),
                                        _mm256_set1_epi64x(int64_t{1} << 31));
        if (t < bands - 1 || t >= count) {
            // Band j is active when t - count < j <= t.
            const vec band = ld(bk.band + L);
            const vec on = _mm256_andnot_si256(
                _mm256_cmpgt_epi64(band, _mm256_set1_epi64x(t)),
                _mm256_cmpgt_epi64(band, _mm256_set1_epi64x(int64_t{t} - count)));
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
// (as operands, not registers: see Flow4::step).
struct alignas(32) FlowConsts {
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
alignas(32) constexpr FlowConsts kFlowConsts = {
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
struct Flow4 {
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
        A = _mm256_add_epi64(_mm256_add_epi64(_mm256_mul_epi32(b1, x1), _mm256_mul_epi32(b2, x2)),
                             _mm256_add_epi64(_mm256_mul_epi32(a2, yy), bias));
        B = _mm256_add_epi64(_mm256_add_epi64(_mm256_mul_epi32(b2, x1), _mm256_mul_epi32(a2, y1)),
                             bias);
        H = _mm256_add_epi64(_mm256_mul_epi32(a2, rr), _mm256_set1_epi64x(kOff));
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
        const vec f = _mm256_add_epi64(_mm256_mul_epi32(ld(bk.a1 + L), r1), H);
        vec p = _mm256_add_epi64(_mm256_mul_epi32(ld(bk.b0 + L), x0), A);
        p = _mm256_add_epi64(_mm256_add_epi64(p, _mm256_mul_epi32(ld(bk.a1 + L), y1)),
                             _mm256_srli_epi64(f, 32));
        // The clamp, as the plain kernel's, in fewer operations on the pipe
        // of the vector multiplier, which its seven products keep busy (on
        // Zen 2 the 64-bit compare, the variable shifts and the byte blend
        // all run there), and with a shorter recurrence: one compare tells
        // whether P lies beyond a clamp point, P's sign which one; there y0
        // is the saturated value and 2r0 zero (a clamp point's residual),
        // elsewhere both come from P itself.
        const vec beyond = _mm256_cmpgt_epi64(_mm256_add_epi64(p, ld(bk.span_off + L)),
                                              ld(bk.span + L));
        const vec sat = _mm256_castpd_si256(_mm256_blendv_pd(_mm256_castsi256_pd(ld(kc->ymax)),
                                                             _mm256_castsi256_pd(ld(kc->ymin)),
                                                             _mm256_castsi256_pd(p)));
        const vec y0 = sel(beyond, sat, _mm256_srlv_epi64(p, ld(bk.shift.s + L)));
        const vec r0 = _mm256_andnot_si256(
            beyond, _mm256_xor_si256(_mm256_sllv_epi64(p, ld(bk.shift.k1 + L)), ld(kc->flip)));
        const vec a2 = ld(bk.a2 + L);
        H = _mm256_add_epi64(_mm256_mul_epi32(a2, r1), ld(kc->off));
        A = _mm256_add_epi64(_mm256_mul_epi32(ld(bk.b1 + L), x0), B);
        B = _mm256_add_epi64(_mm256_add_epi64(_mm256_mul_epi32(ld(bk.b2 + L), x0), ld(bk.bias + L)),
                             _mm256_mul_epi32(a2, y0));
        y1 = y0;
        r1 = r0;
        if (Sixteen) {
            // forward<true>, its constants as operands.
            const vec v = _mm256_add_epi32(_mm256_min_epi32(y0, ld32(kc->top)), ld32(kc->half));
            own = _mm256_and_si256(v, ld32(kc->mask));
        } else {
            own = y0;
        }
        st(out + (i + 1) * kRow + L, own);
    }
};

struct Traits {
    using vec = peq::vec;
    static constexpr int W = peq::W;
    static constexpr int kAlign = 32;
    using Bank = peq::Bank;
    static constexpr int64_t kPadBand = int64_t{1} << 40;  // beyond every band index and t
    static vec ld(const int64_t *p) { return peq::ld(p); }
    static void st(int64_t *p, vec v) { peq::st(p, v); }
    template <bool Sixteen>
    static vec forward(vec y) { return peq::forward<Sixteen>(y); }
    template <int C, bool Sixteen>
    using Pass = Lane4<C, Sixteen>;
    template <int C, bool Sixteen>
    using Flow = Flow4<C, Sixteen>;
};

}  // namespace

void precise_cascade_avx2(Global_structure *g, PRECISE_STATE *ps) {
    precise_cascade_lanes<Traits>(g, ps);
}

// The precise attenuation, 16 samples of 16 bits a step: the 32-bit
// products g * x from their low and high halves, + 2^10, >> 11, and packs'
// signed saturation to 16 bits (unpack and pack work per 128-bit half, so
// the order is kept).
ptrdiff_t precise_attenuate16_avx2(const int16_t *in, int16_t *out, ptrdiff_t n, int16_t gain_q11) {
    const vec g = _mm256_set1_epi16(gain_q11);
    const vec half = _mm256_set1_epi32(1 << (ATTNSHIFT - 1));
    ptrdiff_t p = 0;
    for (; p + 16 <= n; p += 16) {
        const vec x = _mm256_loadu_si256(reinterpret_cast<const vec *>(in + p));
        const vec lo = _mm256_mullo_epi16(x, g), hi = _mm256_mulhi_epi16(x, g);
        const vec y0 = _mm256_srai_epi32(_mm256_add_epi32(_mm256_unpacklo_epi16(lo, hi), half), ATTNSHIFT);
        const vec y1 = _mm256_srai_epi32(_mm256_add_epi32(_mm256_unpackhi_epi16(lo, hi), half), ATTNSHIFT);
        _mm256_storeu_si256(reinterpret_cast<vec *>(out + p), _mm256_packs_epi32(y0, y1));
    }
    return p;
}

// The precise attenuation, 8 samples of 32 bits a step: the exact 64-bit
// products of the even and of the odd samples, + 2^10, clamped to the values
// whose >> 11 fits 32 bits, then the logical shift (the same lower word as
// the arithmetic one), the odd results moved up into the odd words.
ptrdiff_t precise_attenuate32_avx2(const int32_t *in, int32_t *out, ptrdiff_t n, int16_t gain_q11) {
    const vec g = _mm256_set1_epi64x(gain_q11);
    const vec half = _mm256_set1_epi64x(1 << (ATTNSHIFT - 1));
    const vec lo = _mm256_set1_epi64x(-(int64_t{1} << (31 + ATTNSHIFT)));
    const vec hi = _mm256_set1_epi64x(((int64_t{1} << 31) - 1) * (int64_t{1} << ATTNSHIFT) +
                                      ((1 << ATTNSHIFT) - 1));
    auto scale = [&](vec x) {
        vec v = _mm256_add_epi64(_mm256_mul_epi32(x, g), half);
        v = sel(_mm256_cmpgt_epi64(lo, v), lo, v);
        v = sel(_mm256_cmpgt_epi64(v, hi), hi, v);
        return _mm256_srli_epi64(v, ATTNSHIFT);
    };
    ptrdiff_t p = 0;
    for (; p + 8 <= n; p += 8) {
        const vec x = _mm256_loadu_si256(reinterpret_cast<const vec *>(in + p));
        const vec even = scale(x), odd = scale(_mm256_srli_epi64(x, 32));
        _mm256_storeu_si256(reinterpret_cast<vec *>(out + p),
                            _mm256_blend_epi32(even, _mm256_slli_epi64(odd, 32), 0xAA));
    }
    return p;
}

}  // namespace peq
