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
#include <utility>

#include "biquad.h"
#include "biquad_fast.h"
#include "peq_limits.h"

#if !defined(__aarch64__)
#include <sys/auxv.h>
#endif

namespace peq {

namespace {

#define PEQ_NEON_UNROLL _Pragma("GCC unroll 4")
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

// Up to four channels of a job (the same band count), with their groups:
// four bits a channel, channel c of the chunk at bits 4c, so that a chunk
// travels in registers.
struct Chunk {
    uint32_t chans;
    uint32_t groups;
    int32_t n;  // channels in the chunk
    int32_t chan(int c) const { return static_cast<int32_t>((chans >> (4 * c)) & 15u); }
    int32_t group(int c) const { return static_cast<int32_t>((groups >> (4 * c)) & 15u); }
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

// A vector whose lane i is f(i), i a constant: built in registers.
template <typename F>
PEQ_NEON_INLINE int32x4_t lanes_of(F &&f) {
    int32x4_t v = vdupq_n_s32(0);
    each<4>([&](auto i) PEQ_NEON_LAMBDA { v = vsetq_lane_s32(f(i), v, decltype(i)::value); });
    return v;
}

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
    PEQ_NEON_INLINE static int32x4_t load_in(S *const (&in)[C]) {
        if constexpr (kSixteen) {
            int16x8_t a = vdupq_n_s16(0);
            each<C>([&](auto c) PEQ_NEON_LAMBDA {
                a = vld1q_lane_s16(in[c], a, 2 * (4 - C + decltype(c)::value) + 1);
            });
            return vshrq_n_s32(vreinterpretq_s32_s16(a), 1);  // x * 2^15
        } else {
            int32x4_t a = vdupq_n_s32(0);
            each<C>([&](auto c) PEQ_NEON_LAMBDA {
                a = vld1q_lane_s32(in[c], a, decltype(c)::value);
            });
            return a;
        }
    }

    // The last band's samples from the output vector q = sat32(acc * 2^(k+1)):
    // the 16-bit sample is its upper half, the 32-bit one q & ~1.
    PEQ_NEON_INLINE static void store_out(S *const (&out)[C], int32x4_t q) {
        const int32x4_t y = vbicq_s32(q, vdupq_n_s32(1));
        each<C>([&](auto c) PEQ_NEON_LAMBDA {
            constexpr int lane = OL + decltype(c)::value;
            if constexpr (kSixteen) {
                vst1q_lane_s16(out[c], vreinterpretq_s16_s32(q), 2 * lane + 1);
            } else {
                vst1q_lane_s32(out[c], y, lane);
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

    // Steps t0 .. t1 - 1, every lane active. in[c]: channel c's sample t0;
    // the last band's output of step t goes to sample t - (R - 1).
    //
    // Lane L's input x0 is lane L - C's output of the last step, s = y1 of
    // that lane (X / 2 of its sample, s & 0xFFFF8000, for 16-bit samples),
    // or a frame sample for band j0's lanes. The terms known a step ahead
    // come first (with b0 * x0 of a 32-bit frame sample, an exact product
    // of an odd value perhaps), the two that wait on the last step, both
    // SQDMULH of halves, last: the sum is modulo 2^32, its order is free.
    PEQ_NEON_INLINE static void steady(Lanes (&l)[NV], S *(&in)[C], ptrdiff_t stride, int32_t t0,
                                       int32_t t1) {
        S *out[C];
        each<C>([&](auto c) PEQ_NEON_LAMBDA { out[c] = in[c] - (R - 1) * stride; });
        const int32x4_t zero = vdupq_n_s32(0);
        const int32x4_t mask = vdupq_n_s32(static_cast<int32_t>(0xFFFF8000u));
        for (int32_t t = t0; t < t1; ++t) {
            const int32x4_t a = load_in(in);
            int32x4_t q[NV], x0[NV];
            each<NV>([&](auto vc) PEQ_NEON_LAMBDA {
                constexpr int v = decltype(vc)::value;
                Lanes &z = l[v];
                // x0 / 2 of the lanes fed by the last step (zero in band
                // j0's lanes of a 32-bit pass).
                int32x4_t xh;
                const int32x4_t below = v == 0 ? (kSixteen ? a : zero) : l[v == 0 ? 0 : v - 1].y1;
                if constexpr (C == 4) {
                    xh = below;
                } else {
                    xh = vextq_s32(below, z.y1, (4 - C) % 4);
                }
                if constexpr (kSixteen) xh = vandq_s32(xh, mask);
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
            each<NV>([&](auto vc) PEQ_NEON_LAMBDA {
                constexpr int v = decltype(vc)::value;
                l[v].x2 = l[v].x1;
                l[v].x1 = x0[v];
                l[v].y2 = l[v].y1;
                l[v].y1 = vshrq_n_s32(q[v], 1);
            });
            store_out(out, q[OV]);
            each<C>([&](auto c) PEQ_NEON_LAMBDA {
                in[c] += stride;
                out[c] += stride;
            });
        }
    }
};

#if defined(__aarch64__)
constexpr int kMaxVectors = 2;  // vectors a step: 32 q registers hold two vectors' state
#else
constexpr int kMaxVectors = 1;  // 16 q registers: one vector's state
#endif

// Steps R - 1 .. count - 1 of bands j0 .. j0 + R - 1 of the chunk, in place:
// the lanes read sample t of band j0 at step t and write the last band's
// sample t - (R - 1), never ahead of what they have read. The pipeline's
// ends are the plain kernels' (run_chunk): at step R - 1 band p has run
// samples 0 .. R - 2 - p, so its delay line's y1 is the input of band p + 1
// at that step; after step count - 1 the lanes put band p's output for
// sample count - 1 - p, the plain tail's input, in the frame. count >= R.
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
    // Lane (p, c) of vector v, i its lane in the vector: a constant.
    auto band = [](int v, int i) { return (4 * v + i) / C; };
    auto chan = [](int v, int i) { return (4 * v + i) % C; };
    Lanes l[NV];
    each<NV>([&](auto vc) PEQ_NEON_LAMBDA {
        constexpr int v = decltype(vc)::value;
        Lanes &z = l[v];
        auto coef = [&](auto i) PEQ_NEON_LAMBDA -> const FILTER_COEF_FIXED & {
            return g->filter_coef[ch.group(chan(v, i))][j0 + band(v, i)];
        };
        // Idle lanes: zero.
#define PEQ_NEON_LANES(expr) \
    lanes_of([&](auto i) PEQ_NEON_LAMBDA -> int32_t { \
        if constexpr (band(v, decltype(i)::value) < R) { return expr; } else { return 0; } })
        z.b0 = PEQ_NEON_LANES(coef(i).b0);
        z.b1 = PEQ_NEON_LANES(coef(i).b1);
        z.b2 = PEQ_NEON_LANES(coef(i).b2);
        z.a1 = PEQ_NEON_LANES(coef(i).a1);
        z.a2 = PEQ_NEON_LANES(coef(i).a2);
        z.sh = PEQ_NEON_LANES(scale_shift(coef(i).scalefactor) + 1);
        if constexpr (sixteen) {
            auto vars = [&](auto i) PEQ_NEON_LAMBDA -> const FILTER_VARS_16 & {
                return g->filter_vars_16[ch.chan(chan(v, i))][j0 + band(v, i)];
            };
            // The record keeps the 16-bit input pattern; the lanes hold it times 2^15.
            auto half = [](int32_t pattern) PEQ_NEON_LAMBDA {
                return static_cast<int32_t>(static_cast<int16_t>(pattern)) * 32768;
            };
            z.x1 = PEQ_NEON_LANES(half(vars(i).x1));
            z.x2 = PEQ_NEON_LANES(half(vars(i).x2));
            z.y1 = PEQ_NEON_LANES(vars(i).y1 >> 1);
            z.y2 = PEQ_NEON_LANES(vars(i).y2 >> 1);
        } else {
            auto vars = [&](auto i) PEQ_NEON_LAMBDA -> const FILTER_VARS & {
                return g->filter_vars[ch.chan(chan(v, i))][j0 + band(v, i)];
            };
            z.x1 = PEQ_NEON_LANES(vars(i).x1);
            z.x2 = PEQ_NEON_LANES(vars(i).x2);
            z.y1 = PEQ_NEON_LANES(vars(i).y1 >> 1);
            z.y2 = PEQ_NEON_LANES(vars(i).y2 >> 1);
        }
#undef PEQ_NEON_LANES
    });
    S *in[C];
    each<C>([&](auto c) PEQ_NEON_LAMBDA { in[c] = base[c] + (R - 1) * stride; });
    Ps::steady(l, in, stride, R - 1, count);
    // Back to the records, and the frame's samples for the plain tails.
    each<NV>([&](auto vc) PEQ_NEON_LAMBDA {
        constexpr int v = decltype(vc)::value;
        const Lanes &z = l[v];
        each<4>([&](auto ic) PEQ_NEON_LAMBDA {
            constexpr int i = decltype(ic)::value;
            constexpr int p = band(v, i);
            if constexpr (p < R) {
                const int32_t chn = ch.chan(chan(v, i));
                const int32_t x1 = vgetq_lane_s32(z.x1, i), x2 = vgetq_lane_s32(z.x2, i);
                const int32_t y1 = static_cast<int32_t>(static_cast<uint32_t>(vgetq_lane_s32(z.y1, i)) << 1);
                const int32_t y2 = static_cast<int32_t>(static_cast<uint32_t>(vgetq_lane_s32(z.y2, i)) << 1);
                if constexpr (sixteen) {
                    FILTER_VARS_16 &r = g->filter_vars_16[chn][j0 + p];
                    r.x1 = static_cast<int32_t>((static_cast<uint32_t>(x1) >> 15) & 0xFFFFu);
                    r.x2 = static_cast<int32_t>((static_cast<uint32_t>(x2) >> 15) & 0xFFFFu);
                    r.y1 = y1;
                    r.y2 = y2;
                } else {
                    FILTER_VARS &r = g->filter_vars[chn][j0 + p];
                    r.x1 = x1;
                    r.x2 = x2;
                    r.y1 = y1;
                    r.y2 = y2;
                }
            }
            if constexpr (p < R - 1) {
                S &x = base[chan(v, i)][(count - 1 - p) * stride];
                const int32_t s1 = vgetq_lane_s32(z.y1, i);
                x = static_cast<S>(sixteen ? s1 >> 15 : static_cast<int32_t>(static_cast<uint32_t>(s1) << 1));
            }
        });
    });
}

// The plain kernels for band j of the chunk's channels, on samples
// t0 .. t0 + n - 1.
template <typename S>
void plain_band(Global_structure *g, Chunk ch, int32_t j, int32_t t0, int32_t n) {
    const int32_t count = g->blknum;
    const bool interleaved = g->blkmode == PPP_INTERLEAVE;
    const PEQ_I32 stride = interleaved ? g->channelnumber : 1;
    for (int c = 0; c < ch.n; ++c) {
        const int32_t chan = ch.chan(c);
        S *x = static_cast<S *>(g->outputptr) +
               (interleaved ? chan : static_cast<ptrdiff_t>(chan) * count) +
               static_cast<ptrdiff_t>(t0) * stride;
        const FILTER_COEF_FIXED *k = &g->filter_coef[ch.group(c)][j];
        if constexpr (sizeof(S) == 2) {
            biquad(x, x, k, &g->filter_vars_16[chan][j], stride, n);
        } else {
            biquad2(x, x, k, &g->filter_vars[chan][j], stride, n);
        }
    }
}

// Band j of every channel of the chunk can run on the lanes: its sum stays
// inside 32 bits and its delay line holds even outputs (always so, unless a
// record was written by other means).
template <typename S>
bool on_lanes(const Global_structure *g, Chunk ch, int32_t j) {
    for (int c = 0; c < ch.n; ++c) {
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

// R bands of a pass: whole vectors (a multiple of 4 / C bands) or, short of
// one vector's bands, all of them.
template <typename S, int C>
void run_pass_of(Global_structure *g, Chunk ch, int32_t j0, int32_t r) {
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

// The chunk's bands: runs of bands that can take the lanes in passes of up
// to kMaxVectors vectors, the pipeline's ends and the other bands on the
// plain kernels.
template <typename S, int C>
__attribute__((noinline)) void run_chunk(Global_structure *g, Chunk ch, int32_t bands) {
    constexpr int32_t P = 4 / C, most = kMaxVectors * P;
    const int32_t count = g->blknum;
    int32_t j = 0;
    while (j < bands) {
        if (!on_lanes<S>(g, ch, j)) {
            plain_band<S>(g, ch, j, 0, count);
            ++j;
            continue;
        }
        int32_t r = 1;
        while (r < most && j + r < bands && on_lanes<S>(g, ch, j + r)) ++r;
        if (r > P) r = r / P * P;
        if (count < r) {
            // Fewer samples than bands: all of it is the pipeline's ends.
            for (int32_t p = 0; p < r; ++p) plain_band<S>(g, ch, j + p, 0, count);
        } else {
            for (int32_t p = 0; p < r - 1; ++p) plain_band<S>(g, ch, j + p, 0, r - 1 - p);
            run_pass_of<S, C>(g, ch, j, r);
            for (int32_t p = 1; p < r; ++p) plain_band<S>(g, ch, j + p, count - p, p);
        }
        j += r;
    }
}

template <typename S>
void run_chunk_of(Global_structure *g, Chunk ch, int32_t bands) {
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
            ch.chans |= static_cast<uint32_t>(i) << (4 * ch.n);
            ch.groups |= static_cast<uint32_t>(group_of_channel(global_ptr->chanfilsel, i))
                         << (4 * ch.n);
            ++ch.n;
            const int32_t size = left >= 4 ? 4 : (left >= 2 ? 2 : 1);
            if (ch.n < size) continue;
            if (sixteen) {
                run_chunk_of<PEQ_I16>(global_ptr, ch, b);
            } else {
                run_chunk_of<PEQ_I32>(global_ptr, ch, b);
            }
            left -= ch.n;
            ch = Chunk{};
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
