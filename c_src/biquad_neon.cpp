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
// words of SMULL/SMULL2 products of the full values X; those of a band's
// output, which enters the next band as y = 2s, are SQDMULH of s.
#include "biquad_neon.h"

#if defined(PEQ_HAVE_NEON)

#include <arm_neon.h>

#include <cstdint>
#include <utility>

#include "biquad.h"
#include "biquad_fast.h"
#include "peq_limits.h"

#if !defined(__aarch64__)
#include <sys/auxv.h>
#endif

namespace peq {

namespace {

#define PEQ_NEON_INLINE __attribute__((always_inline)) inline
// The lambdas that build lanes, inlined whole: each call is a few loads.
#define PEQ_NEON_LAMBDA __attribute__((always_inline))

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

// Up to four channels of a job (the same band count) and their groups in
// one word, so that a chunk travels in one register: channel c of the chunk
// at bits 4c, its group at bits 16 + 4c.
struct Chunk {
    uint32_t bits;
    int32_t chan(int c) const { return static_cast<int32_t>((bits >> (4 * c)) & 15u); }
    int32_t group(int c) const { return static_cast<int32_t>((bits >> (16 + 4 * c)) & 15u); }
};

// f(0) .. f(N - 1) with the index a constant of the type (std::integral_constant),
// so that every array index below is known when the compiler first looks:
// the arrays of vectors become registers.
template <typename F, int... I>
PEQ_NEON_INLINE void each_of(F &&f, std::integer_sequence<int, I...>) {
    (f(std::integral_constant<int, I>{}), ...);
}
template <int N, typename F>
PEQ_NEON_INLINE void each(F &&f) {
    each_of(f, std::make_integer_sequence<int, N>{});
}

// A vector whose lane i is f(i), i a constant.
template <typename F>
PEQ_NEON_INLINE int32x4_t lanes_of(F &&f) {
    int32x4_t v = vdupq_n_s32(0);
    each<4>([&](auto i) PEQ_NEON_LAMBDA { v = vsetq_lane_s32(f(i), v, decltype(i)::value); });
    return v;
}

#if !defined(PEQ_NEON_VECTORS)
#define PEQ_NEON_VECTORS 1
#endif
// Vectors a step at most. One vector's state (ten vectors of coefficients
// and delay line) fits the caller-saved registers; a build may set
// PEQ_NEON_VECTORS to 2 to measure again: on AArch64 about 1.5x faster on the
// Cortex-A72 model, but its passes take up to 240 bytes of stack (saves and
// spills) against 96 (docs/targets.md).
constexpr int kMaxVectors = PEQ_NEON_VECTORS;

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

    // The inputs of band j0's lanes at step t: 16-bit ones as X / 2 in lanes
    // 4 - C .. 3, 32-bit ones as X in lanes 0 .. C - 1; the others zero.
    template <typename P>
    PEQ_NEON_INLINE static int32x4_t load_in(P at) {
        if constexpr (kSixteen) {
            int16x8_t a = vdupq_n_s16(0);
            each<C>([&](auto c) PEQ_NEON_LAMBDA {
                a = vld1q_lane_s16(at(c), a, 2 * (4 - C + decltype(c)::value) + 1);
            });
            return vshrq_n_s32(vreinterpretq_s32_s16(a), 1);  // x * 2^15
        } else {
            int32x4_t a = vdupq_n_s32(0);
            each<C>([&](auto c) PEQ_NEON_LAMBDA {
                a = vld1q_lane_s32(at(c), a, decltype(c)::value);
            });
            return a;
        }
    }

    // The last band's samples from the output vector q = sat32(acc * 2^(k+1)):
    // the 16-bit sample is its upper half, the 32-bit one q & ~1.
    template <typename P>
    PEQ_NEON_INLINE static void store_out(P at, int32x4_t q) {
        const int32x4_t y = vbicq_s32(q, vdupq_n_s32(1));
        each<C>([&](auto c) PEQ_NEON_LAMBDA {
            constexpr int lane = OL + decltype(c)::value;
            if constexpr (kSixteen) {
                vst1q_lane_s16(at(c), vreinterpretq_s16_s32(q), 2 * lane + 1);
            } else {
                vst1q_lane_s32(at(c), y, lane);
            }
        });
    }

    PEQ_NEON_INLINE static int32x4_t xterm(int32x4_t c, int32x4_t x) {
        if constexpr (kSixteen) {
            return mul_half(c, x);
        } else {
            return mul_hi(c, x);
        }
    }

    // One step of every vector: q, the outputs sat32(acc * 2^(k+1)), and
    // x0, the inputs in the delay line's domain, from the frame's inputs a
    // (load_in) and the state.
    //
    // Lane L's input is lane L - C's output of the last step, s = y1 of
    // that lane (X / 2 of its sample, s & 0xFFFF8000, for 16-bit samples),
    // or a frame sample for band j0's lanes. The terms known a step ahead
    // come first (with b0 * x0 of a 32-bit frame sample, an exact product
    // of a value that may be odd), the two that wait on the last step, both
    // SQDMULH of halves, last: the sum is modulo 2^32, its order is free.
    PEQ_NEON_INLINE static void compute(Lanes (&l)[NV], int32x4_t a, int32x4_t (&q)[NV],
                                        int32x4_t (&x0)[NV]) {
        each<NV>([&](auto vc) PEQ_NEON_LAMBDA {
            constexpr int v = decltype(vc)::value;
            Lanes &z = l[v];
            // x0 / 2 of the lanes the last step feeds (zero in band j0's
            // lanes of a 32-bit pass).
            int32x4_t xh;
            if constexpr (v == 0) {
                xh = kSixteen ? a : vdupq_n_s32(0);
            } else {
                xh = l[v - 1].y1;
            }
            if constexpr (C < 4) xh = vextq_s32(xh, z.y1, 4 - C);
            if constexpr (kSixteen) {
                xh = vandq_s32(xh, vdupq_n_s32(static_cast<int32_t>(0xFFFF8000u)));
            }
            int32x4_t early = vaddq_s32(vaddq_s32(xterm(z.b1, z.x1), xterm(z.b2, z.x2)),
                                        mul_half(z.a2, z.y2));
            if constexpr (!kSixteen && v == 0) early = vaddq_s32(early, mul_hi(z.b0, a));
            int32x4_t sum = vaddq_s32(early, mul_half(z.a1, z.y1));
            if constexpr (kSixteen || v > 0 || C < 4) sum = vaddq_s32(sum, mul_half(z.b0, xh));
            q[v] = vqshlq_s32(sum, z.sh);
            if constexpr (kSixteen) {
                x0[v] = xh;
            } else if constexpr (v == 0) {
                x0[v] = vaddq_s32(a, vaddq_s32(xh, xh));
            } else {
                x0[v] = vaddq_s32(xh, xh);
            }
        });
    }

    // Steps t0 .. t1 - 1 at the pipeline's ends: lane (p, c) is active at
    // step t when 0 <= t - p < count, and an idle lane keeps its delay line.
    // at[c]: channel c's sample t0.
    PEQ_NEON_INLINE static void edge(Lanes (&l)[NV], S *const (&at)[C], ptrdiff_t stride,
                                     int32_t count, int32_t t0, int32_t t1) {
        for (int32_t t = t0; t < t1; ++t) {
            int32x4_t a = vdupq_n_s32(0);
            if (t < count) {
                a = load_in([&](auto c) PEQ_NEON_LAMBDA { return at[c] + (t - t0) * stride; });
            }
            int32x4_t q[NV], x0[NV];
            compute(l, a, q, x0);
            each<NV>([&](auto vc) PEQ_NEON_LAMBDA {
                constexpr int v = decltype(vc)::value;
                Lanes &z = l[v];
                const int32x4_t p = lanes_of([](auto i) PEQ_NEON_LAMBDA {
                    return (4 * v + decltype(i)::value) / C;
                });
                const int32x4_t tp = vsubq_s32(vdupq_n_s32(t), p);
                const uint32x4_t on = vandq_u32(vcgeq_s32(tp, vdupq_n_s32(0)),
                                                vcltq_s32(tp, vdupq_n_s32(count)));
                z.x2 = vbslq_s32(on, z.x1, z.x2);
                z.x1 = vbslq_s32(on, x0[v], z.x1);
                z.y2 = vbslq_s32(on, z.y1, z.y2);
                z.y1 = vbslq_s32(on, vshrq_n_s32(q[v], 1), z.y1);
            });
            const int32_t done = t - (R - 1);  // the last band's sample
            if (done >= 0 && done < count) {
                auto out = [&](auto c) PEQ_NEON_LAMBDA { return at[c] + (done - t0) * stride; };
                store_out(out, q[OV]);
            }
        }
    }

    // The inputs of band j0's lanes at a step, as load_in, when the chunk's
    // channels are neighbours in an interleaved frame: one load from p.
    PEQ_NEON_INLINE static int32x4_t load_next(const S *p) {
        if constexpr (kSixteen) {
            if constexpr (C == 4) return vshll_n_s16(vld1_s16(p), 15);
            uint32_t two;  // the pair of 16-bit samples
            __builtin_memcpy(&two, p, sizeof two);
            const int16x4_t pair = vreinterpret_s16_u32(vdup_n_u32(two));
            return vcombine_s32(vdup_n_s32(0), vget_low_s32(vshll_n_s16(pair, 15)));
        } else {
            if constexpr (C == 4) return vld1q_s32(p);
            return vcombine_s32(vld1_s32(p), vdup_n_s32(0));
        }
    }

    // The last band's samples, as store_out, to neighbours from p.
    PEQ_NEON_INLINE static void store_next(S *p, int32x4_t q) {
        if constexpr (kSixteen) {
            const int16x4_t n = vshrn_n_s32(q, 16);
            if constexpr (C == 4) {
                vst1_s16(p, n);
            } else {
                const uint32_t two = vget_lane_u32(vreinterpret_u32_s16(n), OL / 2);
                __builtin_memcpy(p, &two, sizeof two);
            }
        } else {
            const int32x4_t y = vbicq_s32(q, vdupq_n_s32(1));
            if constexpr (C == 4) {
                vst1q_s32(p, y);
            } else {
                vst1_s32(p, OL == 0 ? vget_low_s32(y) : vget_high_s32(y));
            }
        }
    }

    // Steps t0 .. t1 - 1 with every lane active: no masks. at[c]: channel
    // c's sample t0, then t1. Next: the chunk's channels are neighbours in an
    // interleaved frame. With R = 1 a step writes the samples it read.
    template <bool Next>
    PEQ_NEON_INLINE static void steady(Lanes (&l)[NV], S *(&at)[C], ptrdiff_t stride,
                                       int32_t t0, int32_t t1) {
        S *out[R > 1 ? C : 1];
        if constexpr (R > 1) {
            each<C>([&](auto c) PEQ_NEON_LAMBDA { out[c] = at[c] - (R - 1) * stride; });
        }
        auto dest = [&](auto c) PEQ_NEON_LAMBDA -> S * {
            if constexpr (R > 1) {
                return out[c];
            } else {
                return at[c];
            }
        };
        for (int32_t t = t0; t < t1; ++t) {
            int32x4_t q[NV], x0[NV];
            int32x4_t a;
            if constexpr (Next) {
                a = load_next(at[0]);
            } else {
                a = load_in([&](auto c) PEQ_NEON_LAMBDA { return at[c]; });
            }
            compute(l, a, q, x0);
            each<NV>([&](auto vc) PEQ_NEON_LAMBDA {
                Lanes &z = l[decltype(vc)::value];
                z.x2 = z.x1;
                z.x1 = x0[decltype(vc)::value];
                z.y2 = z.y1;
                z.y1 = vshrq_n_s32(q[decltype(vc)::value], 1);
            });
            if constexpr (Next) {
                store_next(dest(std::integral_constant<int, 0>{}), q[OV]);
            } else {
                store_out(dest, q[OV]);
            }
            each<C>([&](auto c) PEQ_NEON_LAMBDA {
                at[c] += stride;
                if constexpr (R > 1) out[c] += stride;
            });
        }
    }
};

// Bands j0 .. j0 + R - 1 of the chunk over the whole frame, in place: the
// lanes read sample t of band j0 at step t and write the last band's sample
// t - (R - 1), never ahead of what they have read. A leaf (no calls), the
// coefficients and delay line in registers for the whole frame.
template <typename S, int C, int R>
__attribute__((noinline)) void run_pass(Global_structure *g, Chunk ch, int32_t j0) {
    using Ps = Pass<S, C, R>;
    using Lanes = typename Ps::Lanes;
    constexpr bool sixteen = Ps::kSixteen;
    constexpr int NV = Ps::NV;
    const int32_t count = g->blknum;
    const bool interleaved = g->blkmode == PPP_INTERLEAVE;
    const ptrdiff_t stride = interleaved ? g->channelnumber : 1;
    S *const frame = static_cast<S *>(g->outputptr);
    S *base[C];  // channel c's sample 0
    each<C>([&](auto c) PEQ_NEON_LAMBDA {
        const int32_t chan = ch.chan(c);
        base[c] = frame + (interleaved ? chan : static_cast<ptrdiff_t>(chan) * count);
    });
    // Band and channel of lane i of vector v.
    auto band = [](int v, int i) { return (4 * v + i) / C; };
    auto chan = [](int v, int i) { return (4 * v + i) % C; };
    // The records of lane i of vector v (idle lanes: none, zero in the vector).
    Lanes l[NV];
    each<NV>([&](auto vc) PEQ_NEON_LAMBDA {
        constexpr int v = decltype(vc)::value;
        Lanes &z = l[v];
        auto coef = [&](auto i) PEQ_NEON_LAMBDA -> const FILTER_COEF_FIXED & {
            return g->filter_coef[ch.group(chan(v, i))][j0 + band(v, i)];
        };
        auto vars16 = [&](auto i) PEQ_NEON_LAMBDA -> FILTER_VARS_16 & {
            return g->filter_vars_16[ch.chan(chan(v, i))][j0 + band(v, i)];
        };
        auto vars32 = [&](auto i) PEQ_NEON_LAMBDA -> FILTER_VARS & {
            return g->filter_vars[ch.chan(chan(v, i))][j0 + band(v, i)];
        };
        // Loaded straight into the lanes (no round trip through scalar
        // registers, which the setup of four lanes of ten fields would fill).
#define PEQ_NEON_GATHER(field)                                                        \
    [&] {                                                                             \
        int32x4_t r = vdupq_n_s32(0);                                                 \
        each<4>([&](auto i) PEQ_NEON_LAMBDA {                                         \
            if constexpr (band(v, decltype(i)::value) < R) {                          \
                r = vld1q_lane_s32(&(field), r, decltype(i)::value);                  \
            }                                                                         \
        });                                                                           \
        return r;                                                                     \
    }()
        z.b0 = PEQ_NEON_GATHER(coef(i).b0);
        z.b1 = PEQ_NEON_GATHER(coef(i).b1);
        z.b2 = PEQ_NEON_GATHER(coef(i).b2);
        z.a1 = PEQ_NEON_GATHER(coef(i).a1);
        z.a2 = PEQ_NEON_GATHER(coef(i).a2);
        // k + 1: 6 for a scale factor of 32, else 3 (scale_shift).
        const int32x4_t sf = PEQ_NEON_GATHER(coef(i).scalefactor);
        z.sh = vbslq_s32(vceqq_s32(sf, vdupq_n_s32(32)), vdupq_n_s32(scale_shift(32) + 1),
                         vdupq_n_s32(scale_shift(0) + 1));
        if constexpr (sixteen) {
            // The record keeps the 16-bit input pattern; the lanes hold it times 2^15.
            z.x1 = vshrq_n_s32(vshlq_n_s32(PEQ_NEON_GATHER(vars16(i).x1), 16), 1);
            z.x2 = vshrq_n_s32(vshlq_n_s32(PEQ_NEON_GATHER(vars16(i).x2), 16), 1);
            z.y1 = vshrq_n_s32(PEQ_NEON_GATHER(vars16(i).y1), 1);
            z.y2 = vshrq_n_s32(PEQ_NEON_GATHER(vars16(i).y2), 1);
        } else {
            z.x1 = PEQ_NEON_GATHER(vars32(i).x1);
            z.x2 = PEQ_NEON_GATHER(vars32(i).x2);
            z.y1 = vshrq_n_s32(PEQ_NEON_GATHER(vars32(i).y1), 1);
            z.y2 = vshrq_n_s32(PEQ_NEON_GATHER(vars32(i).y2), 1);
        }
#undef PEQ_NEON_GATHER
    });
    const int32_t total = count + R - 1;
    const int32_t head = R - 1 < total ? R - 1 : total;  // steps before every lane is on
    const int32_t tail = count > head ? count : head;     // first step after the last input
    if constexpr (R > 1) Ps::edge(l, base, stride, count, 0, head);
    bool next = C > 1 && interleaved;
    each<C>([&](auto c) PEQ_NEON_LAMBDA { next = next && base[c] == base[0] + c; });
    each<C>([&](auto c) PEQ_NEON_LAMBDA { base[c] += head * stride; });  // the step's sample
    if (next) {
        Ps::template steady<true>(l, base, stride, head, tail);
    } else {
        Ps::template steady<false>(l, base, stride, head, tail);
    }
    if constexpr (R > 1) Ps::edge(l, base, stride, count, tail, total);
    // Back to the records, lane by lane, at addresses formed anew: kept
    // from the setup across the steps they would take registers the steps
    // need, or stack.
    __asm__("" : "+r"(g), "+r"(ch.bits), "+r"(j0));
    each<NV>([&](auto vc) PEQ_NEON_LAMBDA {
        constexpr int v = decltype(vc)::value;
        const Lanes &z = l[v];
        int32x4_t x1 = z.x1, x2 = z.x2;
        if constexpr (sixteen) {
            // The 16-bit pattern of X / 2 = x * 2^15: bits 15 .. 30.
            auto pattern = [](int32x4_t h) PEQ_NEON_LAMBDA {
                const uint32x4_t u = vshrq_n_u32(vreinterpretq_u32_s32(h), 15);
                return vreinterpretq_s32_u32(vandq_u32(u, vdupq_n_u32(0xFFFFu)));
            };
            x1 = pattern(x1);
            x2 = pattern(x2);
        }
        const int32x4_t y1 = vshlq_n_s32(z.y1, 1), y2 = vshlq_n_s32(z.y2, 1);
        each<4>([&](auto ic) PEQ_NEON_LAMBDA {
            constexpr int i = decltype(ic)::value;
            if constexpr (band(v, i) < R) {
                const int32_t chn = ch.chan(chan(v, i)), j = j0 + band(v, i);
                auto put = [&](auto &r) PEQ_NEON_LAMBDA {
                    vst1q_lane_s32(&r.x1, x1, i);
                    vst1q_lane_s32(&r.x2, x2, i);
                    vst1q_lane_s32(&r.y1, y1, i);
                    vst1q_lane_s32(&r.y2, y2, i);
                };
                if constexpr (sixteen) {
                    put(g->filter_vars_16[chn][j]);
                } else {
                    put(g->filter_vars[chn][j]);
                }
            }
        });
    });
}

// Band j of every channel of the chunk can run on the lanes: its sum stays
// inside 32 bits and its delay line holds even outputs (always so, unless a
// record was written by other means).
template <typename S>
PEQ_NEON_INLINE bool on_lanes(const Global_structure *g, Chunk ch, int32_t n, int32_t j) {
    for (int c = 0; c < n; ++c) {
        if (!section_sum_fits_32(g->filter_coef[ch.group(c)][j])) return false;
        int32_t y1, y2;
        if constexpr (sizeof(S) == 2) {
            y1 = g->filter_vars_16[ch.chan(c)][j].y1;
            y2 = g->filter_vars_16[ch.chan(c)][j].y2;
        } else {
            y1 = g->filter_vars[ch.chan(c)][j].y1;
            y2 = g->filter_vars[ch.chan(c)][j].y2;
        }
        if (((y1 | y2) & 1) != 0) return false;
    }
    return true;
}

// The plain kernels for band j of the chunk's C channels.
template <typename S, int C>
__attribute__((noinline)) void plain_band(Global_structure *g, Chunk ch, int32_t j) {
    each<C>([&](auto c) PEQ_NEON_LAMBDA {
        const int32_t count = g->blknum;
        const bool interleaved = g->blkmode == PPP_INTERLEAVE;
        const int32_t chan = ch.chan(c);
        S *x = static_cast<S *>(g->outputptr) +
               (interleaved ? chan : static_cast<ptrdiff_t>(chan) * count);
        const FILTER_COEF_FIXED *k = &g->filter_coef[ch.group(c)][j];
        const PEQ_I32 stride = interleaved ? g->channelnumber : 1;
        if constexpr (sizeof(S) == 2) {
            biquad(x, x, k, &g->filter_vars_16[chan][j], stride, count);
        } else {
            biquad2(x, x, k, &g->filter_vars[chan][j], stride, count);
        }
    });
}

// Bands j .. j + r - 1 of a chunk of C channels: a pass of r bands, or
// with r = 0 band j alone on the plain kernels. Passes of r bands are
// whole vectors (a multiple of 4 / C bands) or, short of one vector's
// bands, all of them. Direct calls, so that the call graph (and the stack
// it bounds) is whole.
template <typename S, int C>
PEQ_NEON_INLINE void run_bands(Global_structure *g, Chunk ch, int32_t j, int32_t r) {
    constexpr int P = 4 / C;
    if (r == 0) return plain_band<S, C>(g, ch, j);
    if constexpr (kMaxVectors >= 2) {
        if (r >= 2 * P) return run_pass<S, C, 2 * P>(g, ch, j);
    }
    if (r >= P) return run_pass<S, C, P>(g, ch, j);
    if constexpr (P > 1) {
        if (r == 1) return run_pass<S, C, 1>(g, ch, j);
    }
    if constexpr (P > 2) {
        if (r == 2) return run_pass<S, C, 2>(g, ch, j);
        return run_pass<S, C, 3>(g, ch, j);
    }
}

// Where the frame's cascade is: the job (channels of one band count) and
// the chunk of it that runs, the band and what runs it next. Returned by
// value from next_run, so that across the calls of the band runs the
// driver keeps three registers (the record, job, at) and nothing else.
// job: the job's channels left at bits 4k, their groups at bits 32 + 4k,
// the chunk's first at k = 0. at: the fields below.
struct Cursor {
    uint64_t job;
    uint32_t at;
};
constexpr int kAtBand = 0;    // 4 bits: the next band j of the chunk
constexpr int kAtCount = 4;   // 4 bits: the job's band count
constexpr int kAtLeft = 8;    // 4 bits: the job's channels left, the chunk's first
constexpr int kAtRun = 12;    // 4 bits: R, the bands of the next run (0: one plain band)
constexpr int kAtLanes = 16;  // 10 bits: bit j, band j of the chunk can take the lanes
constexpr uint32_t kAtDone = 1u << 31;

PEQ_NEON_INLINE int32_t field(uint32_t at, int at_bit) {
    return static_cast<int32_t>((at >> at_bit) & 15u);
}
#if defined(__aarch64__)
constexpr int32_t kMaxChunk = 4;
#else
constexpr int32_t kMaxChunk = 2;  // four channels' pointers and records overflow 13 core registers
#endif
PEQ_NEON_INLINE int32_t chunk_size(int32_t left) {
    return left >= 4 && kMaxChunk >= 4 ? 4 : (left >= 2 ? 2 : 1);
}
PEQ_NEON_INLINE Chunk chunk_of(uint64_t job) {
    return Chunk{static_cast<uint32_t>(job & 0xFFFFu) |
                 static_cast<uint32_t>((job >> 16) & 0xFFFF0000u)};
}

// The run after the one at cur (or the first, from Cursor{0, 0}): the
// chunk's next bands, else the job's next chunk, else the next job. The
// channels of one band count form a job, in channel order, run in chunks of
// kMaxChunk channels, then two, then one: every lane of a chunk is a real
// channel. A chunk's bands run in order, in passes of up to kMaxVectors
// vectors where they can take the lanes, else one by one on the plain
// kernels.
template <typename S>
__attribute__((noinline)) Cursor next_run(const Global_structure *g, Cursor cur) {
    uint64_t job = cur.job;
    int32_t j = field(cur.at, kAtBand), b = field(cur.at, kAtCount);
    int32_t left = field(cur.at, kAtLeft), r = field(cur.at, kAtRun);
    uint32_t ok = (cur.at >> kAtLanes) & 0x3FFu;
    if (left > 0) j += r > 0 ? r : 1;
    while (left == 0 || j >= b) {
        if (left > 0) {  // the chunk is done
            const int32_t n = chunk_size(left);
            job = (job >> (4 * n)) & 0x0FFFFFFF0FFFFFFFu;
            left -= n;
        }
        if (left == 0) {  // so is the job
            if (b >= BANDSINGRP) return Cursor{0, kAtDone};
            ++b;
            job = 0;
            for (PEQ_I32 i = 0; i < channels_held(g->channelnumber); ++i) {
                if (!channel_enabled(g->chanmask, i)) continue;
                const PEQ_I32 grp = group_of_channel(g->chanfilsel, i);
                if (bands_held(g->grpinfo[grp]) != b) continue;
                job |= (static_cast<uint64_t>(i) | static_cast<uint64_t>(grp) << 32) << (4 * left);
                ++left;
            }
            if (left == 0) continue;
        }
        // A new chunk. Each pass and plain band keeps every other band's
        // answer (they write even outputs only).
        j = 0;
        ok = 0;
        for (int32_t k = 0; k < b; ++k) {
            ok |= static_cast<uint32_t>(on_lanes<S>(g, chunk_of(job), chunk_size(left), k)) << k;
        }
    }
    const int32_t P = 4 / chunk_size(left);
    r = 0;
    while (r < kMaxVectors * P && ((ok >> (j + r)) & 1u) != 0) ++r;  // bits >= b are clear
    if (r > P) r = r / P * P;
    return Cursor{job, static_cast<uint32_t>(j) << kAtBand | static_cast<uint32_t>(b) << kAtCount |
                           static_cast<uint32_t>(left) << kAtLeft |
                           static_cast<uint32_t>(r) << kAtRun | ok << kAtLanes};
}

template <typename S>
PEQ_NEON_INLINE void run_jobs(Global_structure *g) {
    for (Cursor cur = next_run<S>(g, Cursor{0, 0}); (cur.at & kAtDone) == 0;
         cur = next_run<S>(g, cur)) {
        const int32_t n = chunk_size(field(cur.at, kAtLeft));
        const int32_t j = field(cur.at, kAtBand), r = field(cur.at, kAtRun);
        if (kMaxChunk >= 4 && n == 4) {
            run_bands<S, kMaxChunk>(g, chunk_of(cur.job), j, r);
        } else if (n == 2) {
            run_bands<S, 2>(g, chunk_of(cur.job), j, r);
        } else {
            run_bands<S, 1>(g, chunk_of(cur.job), j, r);
        }
    }
}

}  // namespace

#if !defined(__aarch64__)
bool neon_available() { return (getauxval(AT_HWCAP) & HWCAP_ARM_NEON) != 0; }
#endif

void cascade_neon(Global_structure *global_ptr) {
    if (global_ptr->blknum <= 0) return;
    if (global_ptr->bitwidth == INPUTBITS) {
        run_jobs<PEQ_I16>(global_ptr);
    } else {
        run_jobs<PEQ_I32>(global_ptr);
    }
}

}  // namespace peq

#else  // no NEON in this build

#include "biquad_fast.h"

namespace peq {

#if !defined(__aarch64__)
bool neon_available() { return false; }
#endif

// An AArch64 build without the core reaches this (neon_available() is a
// constant there) and still gives the plain loop's bits. Elsewhere it is not
// reached, and it calls nothing, so that no stack path runs through it.
#if defined(__aarch64__)
void cascade_neon(Global_structure *global_ptr) { cascade_plain(global_ptr); }
#else
void cascade_neon(Global_structure *global_ptr) { (void)global_ptr; }
#endif

}  // namespace peq

#endif
