// biquad_neon.cpp - the NEON cascade (see biquad_neon.h for the lanes and
// why the arithmetic is exact).
//
// Scaling and overflow. One domain for both widths, as the lane cores of
// biquad_fast.h: a 16-bit sample x enters as X = x * 2^16, so every term is
// (c * v) >> 32, the upper word of an exact 64-bit product (a floor). A
// section passing section_sum_fits_32 has its exact five-term sum inside 32
// bits, so the lanes' sum modulo 2^32 is that sum. q = sat32(acc * 2^(k+1))
// (SQSHL by k + 1) gives the plain kernels' s = sat_bits(acc * 2^k, 31) as
// q >> 1 and their internal output y = 2s as q with bit 0 cleared.
//
// Halves. The lanes keep y1, y2 as s = y / 2 (y is always even: 2s, or 0
// after a reset; a record with an odd y runs the plain kernels), and
// SQDMULH(c, s) = (2 * c * s) >> 32 = (c * y) >> 32 exactly: it saturates
// only for c = s = -2^31, and |s| <= 2^30. 16-bit inputs are even too
// (X = x * 2^16), so their terms are SQDMULH of X / 2 = x * 2^15; a 16-bit
// band's output enters the next band as s & 0xFFFF8000 (X / 2 of its
// sample s >> 15). 32-bit inputs may be odd: their terms are the upper
// words of SMULL/SMULL2 products of the full values, and a band's output
// enters the next band as y.
#include "biquad_neon.h"

#if defined(PEQ_HAVE_NEON)

#include <arm_neon.h>

#include <cstdint>

#include "biquad.h"
#include "biquad_fast.h"
#include "peq_limits.h"

#if !defined(__aarch64__)
#include <sys/auxv.h>
#endif

namespace peq {

namespace {

// Upper words of the four exact products a * b, any b.
inline int32x4_t mul_hi(int32x4_t a, int32x4_t b) {
    const int64x2_t lo = vmull_s32(vget_low_s32(a), vget_low_s32(b));
#if defined(__aarch64__)
    const int64x2_t hi = vmull_high_s32(a, b);
    return vuzp2q_s32(vreinterpretq_s32_s64(lo), vreinterpretq_s32_s64(hi));
#else
    const int64x2_t hi = vmull_s32(vget_high_s32(a), vget_high_s32(b));
    return vcombine_s32(vshrn_n_s64(lo, 32), vshrn_n_s64(hi, 32));
#endif
}

// (a * 2h) >> 32 for |h| <= 2^30: exact, SQDMULH cannot saturate here.
inline int32x4_t mul_half(int32x4_t a, int32x4_t h) { return vqdmulhq_s32(a, h); }

// Up to four channels of a job (the same band count), with where their
// samples lie in the frame.
struct Chunk {
    int32_t chan[4];
    int32_t group[4];
    int32_t n;  // channels in the chunk
};

// Lane L of a vector from an int32 that f gives for lane L: built in
// registers, no array on the stack.
template <typename F>
inline int32x4_t lanes_of(F f) {
    int32x4_t v = vdupq_n_s32(0);
    v = vsetq_lane_s32(f(0), v, 0);
    v = vsetq_lane_s32(f(1), v, 1);
    v = vsetq_lane_s32(f(2), v, 2);
    v = vsetq_lane_s32(f(3), v, 3);
    return v;
}

#define PEQ_NEON_UNROLL _Pragma("GCC unroll 4")
#define PEQ_NEON_INLINE __attribute__((always_inline)) inline

// One pass: bands j0 .. j0 + R - 1 of a chunk of C channels in NV vectors,
// lane L = p * C + c (vector L / 4) runs band j0 + p of channel c on sample
// t - p at step t. Lanes L >= R * C are idle: zero coefficients and state,
// never stored back. The last band's lanes start at lane (R - 1) * C.
template <typename S, int C, int R>
struct Pass {
    static constexpr bool kSixteen = sizeof(S) == 2;
    static constexpr int NV = (R * C + 3) / 4;
    static constexpr int OV = (R - 1) * C / 4;  // vector and first lane of the output
    static constexpr int OL = (R - 1) * C % 4;
    static_assert(OL + C <= 4, "the last band's lanes lie in one vector");

    // Per vector: coefficients, the shift k + 1, and the delay line (x1, x2
    // as X / 2 for 16-bit samples, as X for 32-bit ones; y1, y2 halved).
    struct Lanes {
        int32x4_t b0, b1, b2, a1, a2, sh;
        int32x4_t x1, x2, y1, y2;
    };

    // The inputs of band j0's lanes (0 .. C - 1) at step t, in lanes
    // 4 - C .. 3 (the others zero or stale; they are not read).
    PEQ_NEON_INLINE static int32x4_t load_in(S *const *in) {
        if constexpr (kSixteen) {
            int16x8_t a = vdupq_n_s16(0);
            a = vld1q_lane_s16(in[0], a, 2 * (4 - C) + 1);
            if constexpr (C >= 2) a = vld1q_lane_s16(in[1], a, 2 * (5 - C) + 1);
            if constexpr (C == 4) {
                a = vld1q_lane_s16(in[2], a, 5);
                a = vld1q_lane_s16(in[3], a, 7);
            }
            return vshrq_n_s32(vreinterpretq_s32_s16(a), 1);  // x * 2^15
        } else {
            int32x4_t a = vdupq_n_s32(0);
            a = vld1q_lane_s32(in[0], a, 4 - C);
            if constexpr (C >= 2) a = vld1q_lane_s32(in[1], a, 5 - C);
            if constexpr (C == 4) {
                a = vld1q_lane_s32(in[2], a, 2);
                a = vld1q_lane_s32(in[3], a, 3);
            }
            return a;
        }
    }

    // The frame's samples from the output vector q (sat32(acc * 2^(k+1)):
    // the 16-bit sample is its upper half, the 32-bit one q & ~1).
    PEQ_NEON_INLINE static void store_out(S *const *out, int32x4_t q, int32x4_t next) {
        if constexpr (kSixteen) {
            const int16x8_t h = vreinterpretq_s16_s32(q);
            vst1q_lane_s16(out[0], h, 2 * OL + 1);
            if constexpr (C >= 2) vst1q_lane_s16(out[1], h, 2 * OL + 3);
            if constexpr (C == 4) {
                vst1q_lane_s16(out[2], h, 5);
                vst1q_lane_s16(out[3], h, 7);
            }
        } else {
            vst1q_lane_s32(out[0], next, OL);
            if constexpr (C >= 2) vst1q_lane_s32(out[1], next, OL + 1);
            if constexpr (C == 4) {
                vst1q_lane_s32(out[2], next, 2);
                vst1q_lane_s32(out[3], next, 3);
            }
        }
    }

    // A band's output as the next band's input.
    PEQ_NEON_INLINE static int32x4_t next_in(int32x4_t q, int32x4_t half) {
        if constexpr (kSixteen) {
            return vandq_s32(half, vdupq_n_s32(static_cast<int32_t>(0xFFFF8000u)));
        } else {
            return vbicq_s32(q, vdupq_n_s32(1));
        }
    }

    PEQ_NEON_INLINE static int32x4_t xterm(int32x4_t c, int32x4_t x) {
        if constexpr (kSixteen) {
            return mul_half(c, x);
        } else {
            return mul_hi(c, x);
        }
    }

    // One step of every vector: new inputs a (band j0's lanes at the top),
    // the last step's next-band inputs in[v]; q[v] the step's outputs.
    // Terms known a step ahead first, the two that wait on the last step
    // (a1 * y1, b0 * x0) last: the sum is modulo 2^32, its order is free.
    PEQ_NEON_INLINE static void step(const Lanes (&l)[NV], int32x4_t a, const int32x4_t (&prev)[NV],
                                     int32x4_t (&x0)[NV], int32x4_t (&q)[NV]) {
        PEQ_NEON_UNROLL
        for (int v = 0; v < NV; ++v) {
            if (v == 0) {
                x0[v] = C == 4 ? a : vextq_s32(a, prev[0], (4 - C) % 4);
            } else {
                x0[v] = C == 4 ? prev[v - 1] : vextq_s32(prev[v - 1], prev[v], (4 - C) % 4);
            }
            const int32x4_t early = vaddq_s32(vaddq_s32(xterm(l[v].b1, l[v].x1), xterm(l[v].b2, l[v].x2)),
                                              mul_half(l[v].a2, l[v].y2));
            const int32x4_t sum = vaddq_s32(vaddq_s32(early, mul_half(l[v].a1, l[v].y1)),
                                            xterm(l[v].b0, x0[v]));
            q[v] = vqshlq_s32(sum, l[v].sh);
        }
    }

    // Steps t0 .. t1 - 1 at the pipeline's ends: lane (p, c) is active at
    // step t when 0 <= t - p < count, and an idle lane keeps its delay line.
    // Channel c's samples are offset[c] from channel 0's at first.
    PEQ_NEON_INLINE static void edge(Lanes (&l)[NV], int32x4_t (&prev)[NV], S *first,
                                     const ptrdiff_t (&offset)[C], ptrdiff_t stride,
                                     int32_t count, int32_t t0, int32_t t1) {
        for (int32_t t = t0; t < t1; ++t) {
            int32x4_t a = vdupq_n_s32(0);
            if (t < count) {
                S *in[C];
                PEQ_NEON_UNROLL
                for (int c = 0; c < C; ++c) in[c] = first + offset[c] + t * stride;
                a = load_in(in);
            }
            int32x4_t x0[NV], q[NV];
            step(l, a, prev, x0, q);
            PEQ_NEON_UNROLL
            for (int v = 0; v < NV; ++v) {
                const int32x4_t p = lanes_of([v](int i) { return (4 * v + i) / C; });
                const int32x4_t tp = vsubq_s32(vdupq_n_s32(t), p);
                const uint32x4_t on = vandq_u32(vcgeq_s32(tp, vdupq_n_s32(0)),
                                                vcltq_s32(tp, vdupq_n_s32(count)));
                const int32x4_t h = vshrq_n_s32(q[v], 1);
                l[v].x2 = vbslq_s32(on, l[v].x1, l[v].x2);
                l[v].x1 = vbslq_s32(on, x0[v], l[v].x1);
                l[v].y2 = vbslq_s32(on, l[v].y1, l[v].y2);
                l[v].y1 = vbslq_s32(on, h, l[v].y1);
                prev[v] = next_in(q[v], h);
            }
            const int32_t done = t - (R - 1);  // the last band's sample
            if (done >= 0 && done < count) {
                S *out[C];
                PEQ_NEON_UNROLL
                for (int c = 0; c < C; ++c) out[c] = first + offset[c] + done * stride;
                store_out(out, q[OV], prev[OV]);
            }
        }
    }

    // Steps t0 .. t1 - 1 with every lane active: no masks. The state is
    // copied into variables of the loop's own, so that it stays in registers.
    PEQ_NEON_INLINE static void steady(Lanes (&state)[NV], int32x4_t (&last)[NV], S *first,
                                       const ptrdiff_t (&offset)[C], ptrdiff_t stride,
                                       int32_t t0, int32_t t1) {
        if (t0 >= t1) return;
        Lanes l[NV];
        int32x4_t prev[NV];
        S *in[C], *out[C];
        PEQ_NEON_UNROLL
        for (int v = 0; v < NV; ++v) {
            l[v] = state[v];
            prev[v] = last[v];
        }
        PEQ_NEON_UNROLL
        for (int c = 0; c < C; ++c) {
            in[c] = first + offset[c] + t0 * stride;
            out[c] = in[c] - (R - 1) * stride;
        }
        for (int32_t t = t0; t < t1; ++t) {
            int32x4_t x0[NV], q[NV];
            step(l, load_in(in), prev, x0, q);
            PEQ_NEON_UNROLL
            for (int v = 0; v < NV; ++v) {
                const int32x4_t h = vshrq_n_s32(q[v], 1);
                l[v].x2 = l[v].x1;
                l[v].x1 = x0[v];
                l[v].y2 = l[v].y1;
                l[v].y1 = h;
                prev[v] = next_in(q[v], h);
            }
            store_out(out, q[OV], prev[OV]);
            PEQ_NEON_UNROLL
            for (int c = 0; c < C; ++c) {
                in[c] += stride;
                out[c] += stride;
            }
        }
        PEQ_NEON_UNROLL
        for (int v = 0; v < NV; ++v) {
            state[v] = l[v];
            last[v] = prev[v];
        }
    }
};


#if defined(__aarch64__)
constexpr int kMaxVectors = 2;  // vectors a step: 32 q registers hold two passes' state
#else
constexpr int kMaxVectors = 1;  // 16 q registers: one vector's state
#endif

// Runs bands j0 .. j0 + R - 1 of the chunk over the whole frame, in place:
// the lanes read sample t of band j0 at step t and write the last band's
// sample t - (R - 1), never ahead of what they have read.
template <typename S, int C, int R>
__attribute__((noinline)) void run_pass(Global_structure *g, const Chunk &ch, int32_t j0) {
    using Ps = Pass<S, C, R>;
    constexpr bool sixteen = Ps::kSixteen;
    constexpr int NV = Ps::NV;
    const int32_t count = g->blknum;
    const bool interleaved = g->blkmode == PPP_INTERLEAVE;
    const ptrdiff_t stride = interleaved ? g->channelnumber : 1;
    S *const frame = static_cast<S *>(g->outputptr);
    auto base = [&](int c) {
        const int32_t chan = ch.chan[c];
        return frame + (interleaved ? chan : static_cast<ptrdiff_t>(chan) * count);
    };
    typename Ps::Lanes l[NV];
    PEQ_NEON_UNROLL
    for (int v = 0; v < NV; ++v) {
        auto coef = [&](int i) -> const FILTER_COEF_FIXED * {
            const int L = 4 * v + i, p = L / C, c = L % C;
            return p < R ? &g->filter_coef[ch.group[c]][j0 + p] : nullptr;
        };
        l[v].b0 = lanes_of([&](int i) { return coef(i) ? coef(i)->b0 : 0; });
        l[v].b1 = lanes_of([&](int i) { return coef(i) ? coef(i)->b1 : 0; });
        l[v].b2 = lanes_of([&](int i) { return coef(i) ? coef(i)->b2 : 0; });
        l[v].a1 = lanes_of([&](int i) { return coef(i) ? coef(i)->a1 : 0; });
        l[v].a2 = lanes_of([&](int i) { return coef(i) ? coef(i)->a2 : 0; });
        l[v].sh = lanes_of(
            [&](int i) { return coef(i) ? scale_shift(coef(i)->scalefactor) + 1 : 1; });
        if constexpr (sixteen) {
            auto vars = [&](int i) -> const FILTER_VARS_16 * {
                const int L = 4 * v + i, p = L / C, c = L % C;
                return p < R ? &g->filter_vars_16[ch.chan[c]][j0 + p] : nullptr;
            };
            // The record keeps the 16-bit input pattern; the lanes hold it times 2^15.
            auto half = [](int32_t pattern) {
                return static_cast<int32_t>(static_cast<int16_t>(pattern)) * 32768;
            };
            l[v].x1 = lanes_of([&](int i) { return vars(i) ? half(vars(i)->x1) : 0; });
            l[v].x2 = lanes_of([&](int i) { return vars(i) ? half(vars(i)->x2) : 0; });
            l[v].y1 = lanes_of([&](int i) { return vars(i) ? vars(i)->y1 >> 1 : 0; });
            l[v].y2 = lanes_of([&](int i) { return vars(i) ? vars(i)->y2 >> 1 : 0; });
        } else {
            auto vars = [&](int i) -> const FILTER_VARS * {
                const int L = 4 * v + i, p = L / C, c = L % C;
                return p < R ? &g->filter_vars[ch.chan[c]][j0 + p] : nullptr;
            };
            l[v].x1 = lanes_of([&](int i) { return vars(i) ? vars(i)->x1 : 0; });
            l[v].x2 = lanes_of([&](int i) { return vars(i) ? vars(i)->x2 : 0; });
            l[v].y1 = lanes_of([&](int i) { return vars(i) ? vars(i)->y1 >> 1 : 0; });
            l[v].y2 = lanes_of([&](int i) { return vars(i) ? vars(i)->y2 >> 1 : 0; });
        }
    }
    int32x4_t prev[NV];  // the last step's outputs as the next bands' inputs
    PEQ_NEON_UNROLL
    for (int v = 0; v < NV; ++v) prev[v] = vdupq_n_s32(0);
    S *const first = base(0);
    ptrdiff_t offset[C];  // channel c's samples from channel 0's
    PEQ_NEON_UNROLL
    for (int c = 0; c < C; ++c) offset[c] = base(c) - first;
    const int32_t total = count + R - 1;
    const int32_t head = R - 1 < total ? R - 1 : total;  // steps before every lane is on
    const int32_t tail = count > head ? count : head;     // first step after the last input
    Ps::edge(l, prev, first, offset, stride, count, 0, head);
    Ps::steady(l, prev, first, offset, stride, head, tail);
    Ps::edge(l, prev, first, offset, stride, count, tail, total);

    // Back to the records, lane by lane.
    PEQ_NEON_UNROLL
    for (int v = 0; v < NV; ++v) {
        auto put = [&](int i, int32_t x1, int32_t x2, int32_t s1, int32_t s2) {
            const int L = 4 * v + i, p = L / C, c = L % C;
            if (p >= R) return;
            const int32_t y1 = static_cast<int32_t>(static_cast<uint32_t>(s1) << 1);
            const int32_t y2 = static_cast<int32_t>(static_cast<uint32_t>(s2) << 1);
            if constexpr (sixteen) {
                FILTER_VARS_16 &r = g->filter_vars_16[ch.chan[c]][j0 + p];
                r.x1 = static_cast<int32_t>((static_cast<uint32_t>(x1) >> 15) & 0xFFFFu);
                r.x2 = static_cast<int32_t>((static_cast<uint32_t>(x2) >> 15) & 0xFFFFu);
                r.y1 = y1;
                r.y2 = y2;
            } else {
                FILTER_VARS &r = g->filter_vars[ch.chan[c]][j0 + p];
                r.x1 = x1;
                r.x2 = x2;
                r.y1 = y1;
                r.y2 = y2;
            }
        };
        put(0, vgetq_lane_s32(l[v].x1, 0), vgetq_lane_s32(l[v].x2, 0), vgetq_lane_s32(l[v].y1, 0),
            vgetq_lane_s32(l[v].y2, 0));
        put(1, vgetq_lane_s32(l[v].x1, 1), vgetq_lane_s32(l[v].x2, 1), vgetq_lane_s32(l[v].y1, 1),
            vgetq_lane_s32(l[v].y2, 1));
        put(2, vgetq_lane_s32(l[v].x1, 2), vgetq_lane_s32(l[v].x2, 2), vgetq_lane_s32(l[v].y1, 2),
            vgetq_lane_s32(l[v].y2, 2));
        put(3, vgetq_lane_s32(l[v].x1, 3), vgetq_lane_s32(l[v].x2, 3), vgetq_lane_s32(l[v].y1, 3),
            vgetq_lane_s32(l[v].y2, 3));
    }
}

// The plain kernels for band j of the chunk's channels.
template <typename S>
void plain_band(Global_structure *g, const Chunk &ch, int32_t j) {
    const int32_t count = g->blknum;
    const bool interleaved = g->blkmode == PPP_INTERLEAVE;
    const PEQ_I32 stride = interleaved ? g->channelnumber : 1;
    for (int c = 0; c < ch.n; ++c) {
        const int32_t chan = ch.chan[c];
        S *x = static_cast<S *>(g->outputptr) +
               (interleaved ? chan : static_cast<ptrdiff_t>(chan) * count);
        const FILTER_COEF_FIXED *k = &g->filter_coef[ch.group[c]][j];
        if constexpr (sizeof(S) == 2) {
            biquad(x, x, k, &g->filter_vars_16[chan][j], stride, count);
        } else {
            biquad2(x, x, k, &g->filter_vars[chan][j], stride, count);
        }
    }
}

// Band j of every channel of the chunk can run on the lanes: its sum stays
// inside 32 bits and its delay line holds even outputs (always so, unless a
// record was written by other means).
template <typename S>
bool on_lanes(const Global_structure *g, const Chunk &ch, int32_t j) {
    for (int c = 0; c < ch.n; ++c) {
        if (!section_sum_fits_32(g->filter_coef[ch.group[c]][j])) return false;
        int32_t y1, y2;
        if constexpr (sizeof(S) == 2) {
            y1 = g->filter_vars_16[ch.chan[c]][j].y1;
            y2 = g->filter_vars_16[ch.chan[c]][j].y2;
        } else {
            y1 = g->filter_vars[ch.chan[c]][j].y1;
            y2 = g->filter_vars[ch.chan[c]][j].y2;
        }
        if (((y1 | y2) & 1) != 0) return false;
    }
    return true;
}

// R bands of a pass: whole vectors (a multiple of 4 / C bands) or, short of
// one vector's bands, all of them.
template <typename S, int C>
void run_pass_of(Global_structure *g, const Chunk &ch, int32_t j0, int32_t r) {
    constexpr int P = 4 / C;
    if constexpr (kMaxVectors >= 2) {
        if (r >= 2 * P) return run_pass<S, C, 2 * P>(g, ch, j0);
    }
    if (r >= P) return run_pass<S, C, P>(g, ch, j0);
    if constexpr (P > 1) {
        if (r == 1) return run_pass<S, C, 1>(g, ch, j0);
    }
    if constexpr (P > 2) {
        if (r == 2) return run_pass<S, C, 2>(g, ch, j0);
        return run_pass<S, C, 3>(g, ch, j0);
    }
}

template <typename S, int C>
void run_chunk(Global_structure *g, const Chunk &ch, int32_t bands) {
    constexpr int32_t most = kMaxVectors * (4 / C);
    int32_t j = 0;
    while (j < bands) {
        if (!on_lanes<S>(g, ch, j)) {
            plain_band<S>(g, ch, j);
            ++j;
            continue;
        }
        int32_t r = 1;
        while (r < most && j + r < bands && on_lanes<S>(g, ch, j + r)) ++r;
        const int32_t P = 4 / C;
        if (r > P) r = r / P * P;
        run_pass_of<S, C>(g, ch, j, r);
        j += r;
    }
}

template <typename S>
void run_chunk_of(Global_structure *g, const Chunk &ch, int32_t bands) {
    if (ch.n == 4) {
        run_chunk<S, 4>(g, ch, bands);
    } else if (ch.n == 2) {
        run_chunk<S, 2>(g, ch, bands);
    } else {
        run_chunk<S, 1>(g, ch, bands);
    }
}

}  // namespace

bool neon_available() {
#if defined(__aarch64__)
    return true;  // Advanced SIMD is part of every AArch64 core
#else
    return (getauxval(AT_HWCAP) & HWCAP_ARM_NEON) != 0;
#endif
}

void cascade_neon(Global_structure *global_ptr) {
    if (global_ptr->blknum <= 0) return;
    const PEQ_I32 chans = channels_held(global_ptr->channelnumber);
    const bool sixteen = global_ptr->bitwidth == INPUTBITS;
    // The channels of one band count form a job, in channel order, run in
    // chunks of four channels, then two, then one: every lane of a chunk is
    // a real channel.
    for (int32_t b = 1; b <= BANDSINGRP; ++b) {
        auto in_job = [&](PEQ_I32 i) {
            return channel_enabled(global_ptr->chanmask, i) &&
                   bands_held(global_ptr->grpinfo[group_of_channel(global_ptr->chanfilsel, i)]) == b;
        };
        int32_t left = 0;
        for (PEQ_I32 i = 0; i < chans; ++i) left += in_job(i) ? 1 : 0;
        Chunk ch{};
        for (PEQ_I32 i = 0; i < chans && left > 0; ++i) {
            if (!in_job(i)) continue;
            ch.chan[ch.n] = i;
            ch.group[ch.n] = group_of_channel(global_ptr->chanfilsel, i);
            ++ch.n;
            const int32_t size = left >= 4 ? 4 : (left >= 2 ? 2 : 1);
            if (ch.n < size) continue;
            if (sixteen) {
                run_chunk_of<PEQ_I16>(global_ptr, ch, b);
            } else {
                run_chunk_of<PEQ_I32>(global_ptr, ch, b);
            }
            left -= ch.n;
            ch.n = 0;
        }
    }
}

}  // namespace peq

#else  // no NEON in this build

namespace peq {

bool neon_available() { return false; }

void cascade_neon(Global_structure *global_ptr) { (void)global_ptr; }

}  // namespace peq

#endif
