// biquad_precise_pass.h - the precise cascade's passes, one vector of
// sections through a chunk of steps, written once over the operations each
// x86 vector path supplies (biquad_precise_avx512.cpp, biquad_precise_avx2.cpp,
// biquad_precise_sse41.cpp; the driver is biquad_precise_simd.h's). Included
// by those files only, after their traits, which live in their anonymous
// namespaces.
//
// The traits T, besides biquad_precise_simd.h's: 64-bit lanes, values in the
// lower word,
//   ld32(const int32_t *), sel(mask, if_set, if_clear), window<R>(a, b),
//   add64, add32, mul (the signed 32x32 product of the lower words),
//   srl32 (a logical shift right by 32), set1_64, andnot(a, b) (~a & b),
//   bit_xor, bit_and, min32 (per 32-bit word),
//   gt64(a, b) (signed 64-bit a > b), gt32(a, b) (signed, per 32-bit word),
//   gt_index(a, b) (a > b for values that fit the lower word), bit_or,
//   any(v) (a bit of v set), shift_up(p, shift, L) (P << (k + 1), for lanes
//   L..), by_sign(p, if_neg, if_nonneg).
// The compares may return a mask type of their own instead of vec (AVX-512's
// mask registers): the traits then take it in sel, andnot, bit_or, bit_and
// and any, and bit_or(flag, mask) gathers it into a vector flag.
//
// The scale. With Q = P << (k + 1) (mod 2^64), Q's upper word holds bits
// s .. s + 31 of P (s = 31 - k), y's bits, and its lower word P's s low bits
// at the top, 2r's bits but for the sign bit: one per-lane shift and one
// fixed one give both, where P >> s would take a second per-lane shift.
#ifndef PEQ_BIQUAD_PRECISE_PASS_H
#define PEQ_BIQUAD_PRECISE_PASS_H

#include <cstdint>

#include "biquad_precise_simd.h"

namespace peq {

// 2^63 + 2^31 (mod 2^64): the residual term's offset, F' + this in [0, 2^64).
constexpr int64_t kPreciseOff = static_cast<int64_t>((uint64_t{1} << 63) + (uint64_t{1} << 31));

// Vector u's input at step i of a chunk: lanes R..W-1 of the first vector
// it spans, then lanes 0..R-1 of the next (the caller's rows, or the outputs
// of the step before; for one input vector, self: the vector's own).
template <typename T, int C>
__attribute__((always_inline)) inline typename T::vec precise_input(const int64_t *in,
                                                                    const int64_t *out, int32_t i,
                                                                    int32_t u, typename T::vec self) {
    constexpr int W = T::W;
    constexpr int K = (C + W - 1) / W;  // input vectors a step
    constexpr int R = K * W - C;        // first input lane of them
    const int64_t *prev = out + i * kPreciseRow;
    const typename T::vec lo = u < K ? T::ld(in + (i * K + u) * W) : T::ld(prev + (u - K) * W);
    typename T::vec hi = lo;
    if (R != 0) {
        if (u + 1 < K) {
            hi = T::ld(in + (i * K + u + 1) * W);
        } else if (K == 1) {
            hi = self;
        } else {
            hi = T::ld(prev + (u + 1 - K) * W);
        }
    }
    return T::template window<R>(lo, hi);
}

// One vector of sections through the steps of a chunk: its delay line and
// coefficients stay in registers, and what it needs of the other vectors
// (lane L reads lane L - C of the step before: an earlier vector, or its
// own lanes) was stored whole by them, at least one step earlier.
template <typename T, int C, bool Sixteen>
struct PreciseLane {
    using vec = typename T::vec;
    using Bank = typename T::Bank;
    static constexpr int W = T::W;
    static constexpr int kRow = kPreciseRow;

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
        x1 = T::ld(bk.x1 + L), x2 = T::ld(bk.x2 + L), y1 = T::ld(bk.y1 + L), y2 = T::ld(bk.y2 + L);
        r1 = T::ld(bk.r1 + L), r2 = T::ld(bk.r2 + L);
        own = T::template forward<Sixteen>(y1);
    }

    __attribute__((always_inline)) void save(Bank &bk) const {
        T::st(bk.x1 + L, x1);
        T::st(bk.x2 + L, x2);
        T::st(bk.y1 + L, y1);
        T::st(bk.y2 + L, y2);
        T::st(bk.r1 + L, r1);
        T::st(bk.r2 + L, r2);
    }

    // Step i of the chunk (pipeline step t): in holds the input vectors of
    // each step (precise_input); row
    // i of out what every vector passed on after the step before; row i + 1
    // receives this vector's.
    // Inlined, so that the delay line stays in registers across steps.
    __attribute__((always_inline)) void step(const int64_t *in, int64_t *out, int32_t i,
                                             int32_t t, int32_t count, int32_t bands) {
        const Bank &bk = *bk_;
        const vec b0 = T::ld(bk.b0 + L), b1 = T::ld(bk.b1 + L), b2 = T::ld(bk.b2 + L);
        const vec a1 = T::ld(bk.a1 + L), a2 = T::ld(bk.a2 + L);
        // 2^63 + 2^31 (mod 2^64): F' + this lies in [0, 2^64).
        const vec off = T::set1_64(kPreciseOff);
        const vec x0 = precise_input<T, C>(in, out, i, u, own);
        // The terms of older values first; then those of the step before's
        // outputs (y1, r1 and, for the lanes a vector feeds itself, x0),
        // each a short chain to this step's y and r.
        vec p = T::add64(T::mul(b1, x1), T::mul(b2, x2));
        p = T::add64(T::add64(p, T::ld(bk.bias + L)), T::mul(a2, y2));
        const vec f = T::add64(
            T::add64(T::mul(a2, r2), off), T::mul(a1, r1));
        p = T::add64(T::add64(p, T::mul(a1, y1)),
                             T::mul(b0, x0));
        p = T::add64(p, T::srl32(f));
        const vec plo = T::ld(bk.lo + L), phi = T::ld(bk.hi + L);
        const auto below = T::gt64(plo, p), above = T::gt64(p, phi);
        p = T::sel(above, phi, T::sel(below, plo, p));
        // y from Q's upper word; 2r = 2((P mod 2^s) - 2^(s-1)) 2^k: Q's lower
        // word, its sign bit flipped (less 2^31).
        const vec q = T::shift_up(p, bk.shift, L);
        const vec y0 = T::srl32(q);
        const vec r0 = T::bit_xor(q, T::set1_64(int64_t{1} << 31));
        if (t < bands - 1 || t >= count) {
            // Band j is active when t - count < j <= t.
            const vec band = T::ld(bk.band + L);
            const auto on = T::andnot(T::gt_index(band, T::set1_64(t)),
                                      T::gt_index(band, T::set1_64(int64_t{t} - count)));
            x2 = T::sel(on, x1, x2);
            x1 = T::sel(on, x0, x1);
            y2 = T::sel(on, y1, y2);
            y1 = T::sel(on, y0, y1);
            r2 = T::sel(on, r1, r2);
            r1 = T::sel(on, r0, r1);
        } else {
            x2 = x1;
            x1 = x0;
            y2 = y1;
            y1 = y0;
            r2 = r1;
            r1 = r0;
        }
        own = T::template forward<Sixteen>(y1);
        T::st(out + (i + 1) * kRow + L, own);
    }
};

// The Flow pass's constants, read through an opaque pointer like the bank
// (as operands, not registers: see PreciseFlow::step), for W lanes.
template <int W>
struct alignas(8 * W) PreciseFlowConsts {
    int64_t off[W];   // 2^63 + 2^31 (mod 2^64): F' + this lies in [0, 2^64)
    int64_t flip[W];  // 2^31: the sign bit of 2r's lower word
    int64_t ymax[W];  // the saturated outputs
    int64_t ymin[W];
    int32_t top[2 * W];  // forward<true>'s bound, half and mask, as there
    int32_t half[2 * W];
    int32_t mask[2 * W];
    int32_t drop[2 * W];  // -2^15: y + 2^15 back to y
    int64_t low[W];       // the lower word
};
template <int W>
constexpr PreciseFlowConsts<W> precise_flow_consts() {
    PreciseFlowConsts<W> c{};
    for (int l = 0; l < W; ++l) {
        c.off[l] = kPreciseOff;
        c.flip[l] = int64_t{1} << 31;
        c.ymax[l] = INT32_MAX;
        c.ymin[l] = INT32_MIN;
    }
    for (int l = 0; l < 2 * W; ++l) {
        c.top[l] = 0x7FFF7FFF;
        c.half[l] = 1 << 15;
        c.mask[l] = static_cast<int32_t>(0xFFFF0000u);
        c.drop[l] = -(1 << 15);
    }
    for (int l = 0; l < W; ++l) {
        c.low[l] = 0xFFFFFFFF;
    }
    return c;
}

// One vector of sections through a chunk in which every section of the
// vector is active at every step (none starts or ends in it), the form
// most chunks take. The same sums as PreciseLane's, grouped as they fall due:
// after each step a vector keeps
//   A = b1 x0 + b2 x1 + a2 y1 + bias      (this step's x0, the step before's)
//   B = b2 x0 + a2 y0 + bias              (A's terms one step older)
//   H = a2 2r1 + 2^63 + 2^31              (the residual term's older half)
// beside y0 and 2r0, so that the next step adds A, a1 y1, b0 x0 and
// (a1 2r1 + H) >> 32: five registers a vector instead of six, which leaves
// two vectors' delay lines and every temporary in the sixteen registers.
// The sums are modulo 2^64 like PreciseLane's, and a section's total fits it, so
// the grouping gives the same P. The raw delay line the bank keeps is
// rebuilt at the end: x from the rows the chunk read, y1 and 2r1 from the
// values held before the last step.
//
// Clamp: with it, P is clamped as the plain kernel does, and the group's
// flag gathers the lanes that were. Without it, the pass skips the clamp and
// only gathers into the flag the lanes whose P might lie beyond a clamp
// point (a compare of upper words: see PreciseBank::guard); flagged() tells
// whether there were any. Where none might, its outputs are
// the clamped pass's, bit for bit, and where one might, the driver runs the
// chunk again with the clamp (precise_flow_group). The skipped clamp is the
// pass's costliest part: on Zen 2 its 64-bit compare and byte blend issue to
// the vector multiplier's pipe, beside the seven products.
//
// Lift (the 16-bit unclamped pass): the registers hold y + 2^15 instead of
// y, so that the next band's input is that value's upper half (the rounding
// add of forward<true> folded into the sum, as 2^(46-k) in P, which adds
// 2^47 to Q: see PreciseBank::bias16), its products corrected by the bias.
// Its saturation is left out: a y within 2^15 of 2^31 - 1, where y + 2^15
// would wrap, is flagged (guard16), and so is a chunk that starts from one.
template <typename T, int C, bool Sixteen, bool Clamp>
struct PreciseFlow {
    using vec = typename T::vec;
    using Bank = typename T::Bank;
    static constexpr int W = T::W;
    static constexpr int kRow = kPreciseRow;
    static constexpr PreciseFlowConsts<W> kConsts = precise_flow_consts<W>();

    static constexpr bool kLift = Sixteen && !Clamp;
    // The clamped pass on traits with clamp_end (PreciseClampEnd): P summed
    // with b0 x0 last, x0 being the latest operand to arrive (the step
    // before's next-band input, shifted a lane).
    static constexpr bool kTraitsEnd = Clamp && PreciseClampEnd<T>::value;

    int32_t u, L;
    const Bank *bk_;
    vec A, B, H, y1, r1, own;
    vec y2, r2;  // y1 and 2r1 before the last step (see keep)
    bool hot_;   // lift: a y of the bank's within 2^15 of 2^31 - 1

    __attribute__((always_inline)) void load(const Bank &bk, int32_t vector) {
        u = vector;
        L = u * W;
        bk_ = &bk;
        const PreciseFlowConsts<W> &kc = consts();
        const vec x1 = T::ld(bk.x1 + L), x2 = T::ld(bk.x2 + L);
        y1 = T::ld(bk.y1 + L);
        vec yy = T::ld(bk.y2 + L);
        own = T::template forward<Sixteen>(y1);
        hot_ = false;
        if (kLift) {
            const auto near = T::bit_or(T::gt32(y1, T::ld32(kc.top)), T::gt32(yy, T::ld32(kc.top)));
            hot_ = T::any(T::bit_and(near, T::ld(kc.low)));
            y1 = T::add32(y1, T::ld32(kc.half));
            yy = T::add32(yy, T::ld32(kc.half));
        }
        r1 = T::ld(bk.r1 + L);
        const vec rr = T::ld(bk.r2 + L);
        const vec b1 = T::ld(bk.b1 + L), b2 = T::ld(bk.b2 + L), a2 = T::ld(bk.a2 + L);
        const vec bias = T::ld((kLift ? bk.bias16 : bk.bias) + L);
        A = T::add64(T::add64(T::mul(b1, x1), T::mul(b2, x2)),
                             T::add64(T::mul(a2, yy), bias));
        B = T::add64(T::add64(T::mul(b2, x1), T::mul(a2, y1)),
                             bias);
        H = T::add64(T::mul(a2, rr), T::set1_64(kPreciseOff));
        y2 = y1;
        r2 = r1;
    }

    // Whether, with the group's flag, the chunk must run again with the clamp
    // (unclamped), or a lane was clamped.
    __attribute__((always_inline)) bool flagged(vec flag) const { return hot_ || T::any(flag); }

    // The input of step i (precise_input).
    __attribute__((always_inline)) vec input(const int64_t *in, const int64_t *out, int32_t i,
                                             vec self) const {
        return precise_input<T, C>(in, out, i, u, self);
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
        const vec x1 = input(in, out, steps - 1, T::ld(out + (steps - 1) * kRow + L));
        const vec x2 = steps >= 2 ? input(in, out, steps - 2, T::ld(out + (steps - 2) * kRow + L))
                                  : T::ld(bk.x1 + L);
        T::st(bk.x1 + L, x1);
        T::st(bk.x2 + L, x2);
        if (kLift) {
            const PreciseFlowConsts<W> &kc = consts();
            T::st(bk.y1 + L, T::add32(y1, T::ld32(kc.drop)));
            T::st(bk.y2 + L, T::add32(y2, T::ld32(kc.drop)));
        } else {
            T::st(bk.y1 + L, y1);
            T::st(bk.y2 + L, y2);
        }
        T::st(bk.r1 + L, r1);
        T::st(bk.r2 + L, r2);
    }

    // A step in three stages, so that a pass can interleave the stages of
    // its vectors (precise_flow_steps): each vector's recurrence (a product,
    // adds and shifts from 2r1 to 2r0, about nine cycles a step on Zen 2)
    // then overlaps the other's within the reach of the scheduler, instead
    // of the other's instructions waiting behind it.
    vec x0_, p_, f_;

    // The terms that do not wait on the step before's outputs.
    __attribute__((always_inline)) void begin(const int64_t *in, const int64_t *out, int32_t i) {
        const Bank &bk = bank();
        x0_ = input(in, out, i, own);
        f_ = T::add64(T::mul(T::ld(bk.a1 + L), r1), H);
        if (!kTraitsEnd) p_ = T::add64(T::mul(T::ld(bk.b0 + L), x0_), A);
    }

    // P, from the step before's y1 and 2r1.
    __attribute__((always_inline)) void sum() {
        const Bank &bk = bank();
        if (kTraitsEnd) {
            p_ = T::add64(T::add64(T::add64(A, T::mul(T::ld(bk.a1 + L), y1)), T::srl32(f_)),
                          T::mul(T::ld(bk.b0 + L), x0_));
        } else {
            p_ = T::add64(T::add64(p_, T::mul(T::ld(bk.a1 + L), y1)), T::srl32(f_));
        }
    }

    // y0 and 2r0 from P, the running sums, and the output into row i + 1.
    __attribute__((always_inline)) void end(int64_t *out, int32_t i, vec &flag) {
        const Bank &bk = bank();
        const PreciseFlowConsts<W> &kc = consts();
        const vec p = p_, x0 = x0_;
        // P + span_off against span (precise_set_span): beyond a clamp point
        // exactly when greater as a 64-bit value; possibly beyond one when
        // its upper word is not below span's.
        const vec v = T::add64(p, T::ld((kLift ? bk.span_off16 : bk.span_off) + L));
        const vec q = T::shift_up(p, bk.shift, L);
        vec y0, r0;
        if constexpr (kTraitsEnd) {
            T::template clamp_end<Sixteen>(p, v, bk, L, flag, y0, r0, own);
        } else if (Clamp) {
            // The clamp, as the plain kernel's, in fewer operations: one
            // compare tells whether P lies beyond a clamp point, P's sign
            // which one; there y0 is the saturated value and 2r0 zero (a
            // clamp point's residual), elsewhere both come from Q.
            const auto beyond = T::gt64(v, T::ld(bk.span + L));
            const vec sat = T::by_sign(p, T::ld(kc.ymin), T::ld(kc.ymax));
            y0 = T::sel(beyond, sat, T::srl32(q));
            r0 = T::andnot(beyond, T::bit_xor(q, T::ld(kc.flip)));
            flag = T::bit_or(flag, beyond);
        } else {
            flag = T::bit_or(flag, T::gt32(v, T::ld((kLift ? bk.guard16 : bk.guard) + L)));
            y0 = T::srl32(q);
            r0 = T::bit_xor(q, T::ld(kc.flip));
        }
        const vec a2 = T::ld(bk.a2 + L);
        H = T::add64(T::mul(a2, r1), T::ld(kc.off));
        A = T::add64(T::mul(T::ld(bk.b1 + L), x0), B);
        B = T::add64(
            T::add64(T::mul(T::ld(bk.b2 + L), x0), T::ld((kLift ? bk.bias16 : bk.bias) + L)),
            T::mul(a2, y0));
        y1 = y0;
        r1 = r0;
        if (kTraitsEnd) {
            // own is clamp_end's.
        } else if (kLift) {
            own = T::bit_and(y0, T::ld32(kc.mask));  // y + 2^15, its upper half
        } else if (Sixteen) {
            // forward<true>, its constants as operands.
            const vec v16 = T::add32(T::min32(y0, T::ld32(kc.top)), T::ld32(kc.half));
            own = T::bit_and(v16, T::ld32(kc.mask));
        } else {
            own = y0;
        }
        T::st(out + (i + 1) * kRow + L, own);
    }

    __attribute__((always_inline)) void step(const int64_t *in, int64_t *out, int32_t i, vec &flag) {
        begin(in, out, i);
        sum();
        end(out, i, flag);
    }

  private:
    // The bank's and the constants' addresses through an empty asm at each
    // use: the compiler then reads coefficients and constants as operands
    // of the arithmetic instead of hoisting them out of the pass into
    // registers, which the delay lines need (it would spill those, y1 among
    // them, whose reload would then lengthen the recurrence).
    __attribute__((always_inline)) const Bank &bank() const {
        const Bank *b = bk_;
        __asm__("" : "+r"(b));
        return *b;
    }
    __attribute__((always_inline)) static const PreciseFlowConsts<W> &consts() {
        const PreciseFlowConsts<W> *kc = &kConsts;
        __asm__("" : "+r"(kc));
        return *kc;
    }
};

// Steps i of a and j of b (b a vector behind, its step a step earlier: what
// each reads was stored before), their stages interleaved.
template <typename F>
__attribute__((always_inline)) inline void precise_flow_steps(F &a, int32_t i, F &b, int32_t j,
                                                             const int64_t *in, int64_t *out,
                                                             typename F::vec &flag) {
    a.begin(in, out, i);
    b.begin(in, out, j);
    a.sum();
    b.sum();
    a.end(out, i, flag);
    b.end(out, j, flag);
}

}  // namespace peq

#endif  // PEQ_BIQUAD_PRECISE_PASS_H
