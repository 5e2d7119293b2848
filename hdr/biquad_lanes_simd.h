// biquad_lanes_simd.h - the lane core of the band pipeline, written once over
// a vector traits type (V: W lanes of 32 bits). Included only by the per-ISA
// sources, each of which defines its traits in an anonymous namespace, so
// every instantiation stays local to its translation unit and is compiled
// only with that unit's instruction set (no weak symbol can leak an AVX2 body
// into a caller on an older CPU). Nothing from the standard library is used
// here for the same reason.
//
// Scaling and overflow. Per lane and step, the five terms (c * v) >> 32 are
// the odd 32-bit words of the exact 64-bit products (signed 32x32 multiplies
// of the even and of the odd lanes); they are added modulo 2^32 in those
// words, which is the exact sum because the driver gives this core only
// sections whose sum |c| <= 2^32 - 16 (biquad_fast.h). The scale and
// saturation then stay inside 32 bits: clamping the sum to
// [-2^(30-k), 2^(30-k)] first keeps sum * 2^k in [-2^30, 2^30], the upper
// end is lowered to 2^30 - 1, and y = 2s.
#ifndef PEQ_BIQUAD_LANES_SIMD_H
#define PEQ_BIQUAD_LANES_SIMD_H

#include "biquad_fast.h"

namespace peq {

// Expected from the including file, inside its anonymous namespace:
//   struct Traits {
//     using vec = ...;  static constexpr int W = lanes;
//     static vec load(const int32_t *p);  static vec loadu(const int32_t *p);
//     static void store(int32_t *p, vec v);
//     static vec set1(int32_t v);
//     static vec odd_down(vec v);            // words 1, 3, ... to 0, 2, ...
//     static vec mul_even(vec a, vec b);     // signed 32x32 -> 64 of the even words
//     static vec add(vec a, vec b);          // modulo 2^32 per word
//     static vec take_odd(vec even_sums, vec odd_sums);  // hi words, lane order
//     static vec max(vec a, vec b);  static vec min(vec a, vec b);
//     static vec scale(vec a, vec shift, vec pow2);  // a * 2^k, no overflow
//     static vec bit_and(vec a, vec b);
//     static vec select(vec mask, vec if_set, vec if_clear);
//     static vec gt(vec a, vec b);
//     template <int R> static vec window(vec a, vec b);  // lanes R.. of a, then b
//   };

// The loops over a step's vectors are unrolled whole, so that every vector
// of the sections' state is a variable of its own that can stay in a
// register across steps (a loop over an array index keeps it in memory).
#define PEQ_UNROLL _Pragma("GCC unroll 16")

template <typename T, int C, int NV, int LO>
struct LaneSteps {
    using vec = typename T::vec;
    static constexpr int W = T::W;
    static constexpr int K = (C + W - 1) / W;  // input vectors a step
    static constexpr int R = K * W - C;        // first input lane of them

    vec b0[NV], b1[NV], b2[NV], a1[NV], a2[NV];
    vec b0o[NV], b1o[NV], b2o[NV], a1o[NV], a2o[NV];
    vec lo[NV], hi[NV], shift[NV], pow2[NV], band[NV];
    vec x1[NV], x2[NV], y1[NV], y2[NV];

    void load(const LaneBank &k) {
        for (int v = 0; v < NV; ++v) {
            b0[v] = T::load(k.b0 + v * W);
            b1[v] = T::load(k.b1 + v * W);
            b2[v] = T::load(k.b2 + v * W);
            a1[v] = T::load(k.a1 + v * W);
            a2[v] = T::load(k.a2 + v * W);
            b0o[v] = T::odd_down(b0[v]);
            b1o[v] = T::odd_down(b1[v]);
            b2o[v] = T::odd_down(b2[v]);
            a1o[v] = T::odd_down(a1[v]);
            a2o[v] = T::odd_down(a2[v]);
            lo[v] = T::load(k.sat_lo + v * W);
            hi[v] = T::load(k.sat_hi + v * W);
            shift[v] = T::load(k.shift + v * W);
            pow2[v] = T::load(k.pow2 + v * W);
            band[v] = T::load(k.band + v * W);
            x1[v] = T::load(k.x1 + v * W);
            x2[v] = T::load(k.x2 + v * W);
            y1[v] = T::load(k.y1 + v * W);
            y2[v] = T::load(k.y2 + v * W);
        }
    }

    void save(LaneBank &k) const {
        for (int v = 0; v < NV; ++v) {
            T::store(k.x1 + v * W, x1[v]);
            T::store(k.x2 + v * W, x2[v]);
            T::store(k.y1 + v * W, y1[v]);
            T::store(k.y2 + v * W, y2[v]);
        }
    }

    // Sum of the five terms of vector v, exact (see above), lane order.
    vec sum(int v, vec x0) const {
        const vec x0o = T::odd_down(x0);
        vec e = T::add(T::add(T::mul_even(b1[v], x1[v]), T::mul_even(b2[v], x2[v])),
                       T::add(T::mul_even(a1[v], y1[v]), T::mul_even(a2[v], y2[v])));
        vec o = T::add(T::add(T::mul_even(b1o[v], T::odd_down(x1[v])),
                              T::mul_even(b2o[v], T::odd_down(x2[v]))),
                       T::add(T::mul_even(a1o[v], T::odd_down(y1[v])),
                              T::mul_even(a2o[v], T::odd_down(y2[v]))));
        e = T::add(e, T::mul_even(b0[v], x0));
        o = T::add(o, T::mul_even(b0o[v], x0o));
        return T::take_odd(e, o);
    }

    // y = 2 * clamp(sum * 2^k, -2^30, 2^30 - 1), inside 32 bits.
    vec saturate(int v, vec acc) const {
        vec a = T::min(T::max(acc, lo[v]), hi[v]);
        a = T::min(T::scale(a, shift[v], pow2[v]), T::set1((1 << 30) - 1));
        return T::add(a, a);
    }

    template <bool Masked>
    void step(const int32_t *in, int32_t *row, vec xmask, int32_t t, int32_t count) {
        // A: the step's new inputs (top C lanes of K vectors), then the last
        // outputs as inputs; lane L of the step reads lane L + R of A.
        vec a[K + NV];
        PEQ_UNROLL
        for (int k = 0; k < K; ++k) a[k] = T::loadu(in + C - K * W + k * W);
        PEQ_UNROLL
        for (int v = 0; v < NV; ++v) a[K + v] = T::bit_and(y1[v], xmask);
        vec active_t = T::set1(0), active_c = T::set1(0);
        if (Masked) {
            active_t = T::set1(t);          // band <= t
            active_c = T::set1(t - count);  // band > t - count
        }
        PEQ_UNROLL
        for (int v = 0; v < NV; ++v) {
            const vec x0 = R == 0 ? a[v] : T::template window<R>(a[v], a[v + 1]);
            const vec y0 = saturate(v, sum(v, x0));
            if (Masked) {
                const vec on = T::bit_and(T::gt(band[v], active_c),
                                           T::select(T::gt(band[v], active_t), T::set1(0),
                                                     T::set1(-1)));
                x2[v] = T::select(on, x1[v], x2[v]);
                x1[v] = T::select(on, x0, x1[v]);
                y2[v] = T::select(on, y1[v], y2[v]);
                y1[v] = T::select(on, y0, y1[v]);
            } else {
                x2[v] = x1[v];
                x1[v] = x0;
                y2[v] = y1[v];
                y1[v] = y0;
            }
            if (v >= LO) T::store(row + v * W, y0);
        }
    }

    void run(const LaneRun &r) {
        const vec xmask = T::set1(r.xmask);
        for (int32_t s = 0; s < r.steps; ++s) {
            const int32_t t = r.t0 + s;
            const int32_t *in = r.in + s * C;
            int32_t *row = r.tail + s * kLaneRow;
            if (t < r.bands - 1 || t >= r.count) {
                step<true>(in, row, xmask, t, r.count);
            } else {
                step<false>(in, row, xmask, t, r.count);
            }
        }
    }
};

// Vectors for B bands of C channels.
static constexpr int lane_vectors(int C, int B, int W) { return (B * C + W - 1) / W; }

template <typename T, int C, int NV, int LO>
void lane_run(LaneBank &bank, const LaneRun &r) {
    LaneSteps<T, C, NV, LO> s;
    s.load(bank);
    s.run(r);
    s.save(bank);
}

// Two sizes per channel count: up to 5 bands and up to 10. The first row
// vector stored is the lowest that can hold the last band's lanes.
template <typename T, int C>
void lane_run_c(LaneBank &bank, const LaneRun &r) {
    constexpr int W = T::W;
    if (r.bands <= 5) {
        lane_run<T, C, lane_vectors(C, 5, W), 0>(bank, r);
    } else {
        lane_run<T, C, lane_vectors(C, BANDSINGRP, W), (5 * C) / W>(bank, r);
    }
}

template <typename T>
void lane_dispatch(LaneBank &bank, const LaneRun &r) {
    switch (r.channels) {
        case 1: lane_run_c<T, 1>(bank, r); break;
        case 2: lane_run_c<T, 2>(bank, r); break;
        case 3: lane_run_c<T, 3>(bank, r); break;
        case 4: lane_run_c<T, 4>(bank, r); break;
        case 5: lane_run_c<T, 5>(bank, r); break;
        case 6: lane_run_c<T, 6>(bank, r); break;
        case 7: lane_run_c<T, 7>(bank, r); break;
        default: lane_run_c<T, 8>(bank, r); break;
    }
}

}  // namespace peq

#endif  // PEQ_BIQUAD_LANES_SIMD_H
