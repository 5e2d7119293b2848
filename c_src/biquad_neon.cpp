// biquad_neon.cpp - the NEON cascade (see biquad_neon.h for the lanes and
// why the arithmetic is exact).
//
// Scaling and overflow. One domain for both widths, as the lane cores of
// biquad_fast.h: a 16-bit sample x enters as X = x * 2^16, so every term is
// (c * v) >> 32, the upper word of an exact 64-bit product (a floor). A
// section passing section_sum_fits_32 has its exact five-term sum inside 32
// bits, so the lanes' sum modulo 2^32 is that sum. y = sat32(acc * 2^(k+1))
// with bit 0 cleared equals 2 * sat_bits(acc * 2^k, 31), the plain kernels'
// internal output. A 16-bit band's output enters the next band as
// y & 0xFFFF0000 (its sample y >> 16 times 2^16); the frame gets y >> 16.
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

// Upper words of the four exact products a * b.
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

// Up to four channels of a job (the same band count), with where their
// samples lie in the frame.
struct Chunk {
    int32_t chan[4];
    int32_t group[4];
    int32_t n;  // channels in the chunk
};

template <typename S>
int32_t to_lane(S v) {
    if constexpr (sizeof(S) == 2) {
        return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint16_t>(v)) << 16);
    } else {
        return v;
    }
}

template <typename S>
S from_lane(int32_t y) {
    if constexpr (sizeof(S) == 2) {
        return static_cast<S>(y >> 16);
    } else {
        return y;
    }
}

// One step's arithmetic: the sum of the five terms and the end. The sum is
// modulo 2^32, so its order is free: the terms of x1, x2 and y2, known a
// step ahead, first; those of y1 and x0, which the previous step has just
// made, last, so that the step-to-step dependency is short.
inline int32x4_t section_step(const int32x4_t (&k)[5], int32x4_t shift, int32x4_t x0,
                              int32x4_t x1, int32x4_t x2, int32x4_t y1, int32x4_t y2) {
    const int32x4_t early = vaddq_s32(vaddq_s32(mul_hi(k[1], x1), mul_hi(k[2], x2)),
                                      mul_hi(k[4], y2));
    const int32x4_t late = vaddq_s32(mul_hi(k[3], y1), mul_hi(k[0], x0));
    return vbicq_s32(vqshlq_s32(vaddq_s32(early, late), shift), vdupq_n_s32(1));
}

// Steps t0 .. t1 - 1 of a group of C channels and r bands (lanes p >= r
// idle), any step: a lane before or after its samples keeps its delay line.
template <typename S, int C>
inline __attribute__((always_inline)) void steps_edge(
    S *const *base, ptrdiff_t stride, int32_t count, int32_t r, int32_t t0, int32_t t1,
    const int32x4_t (&k)[5], int32x4_t shift, int32x4_t xmask, int32x4_t &x1, int32x4_t &x2,
    int32x4_t &y1, int32x4_t &y2) {
    const int32_t p_of[4] = {0, 1 / C, 2 / C, 3 / C};
    const int32x4_t pv = vld1q_s32(p_of);
    const int32_t out_lane = (r - 1) * C;
    for (int32_t t = t0; t < t1; ++t) {
        // Inputs: the frame's sample t for band j0 (lanes p = 0), the
        // previous step's outputs moved up by C lanes for the others.
        int32_t in[4] = {0, 0, 0, 0};
        if (t < count) {
            for (int c = 0; c < C; ++c) in[c] = to_lane(base[c][t * stride]);
        }
        int32x4_t x0 = vextq_s32(vdupq_n_s32(0), y1, 4 - C);
        const int32x4_t fresh = vld1q_s32(in);
        if constexpr (C == 4) {
            x0 = fresh;
        } else if constexpr (C == 2) {
            x0 = vcombine_s32(vget_low_s32(fresh), vget_high_s32(x0));
        } else {
            x0 = vsetq_lane_s32(in[0], x0, 0);
        }
        x0 = vandq_s32(x0, xmask);
        const int32x4_t y0 = section_step(k, shift, x0, x1, x2, y1, y2);
        // Lane p is active at step t when 0 <= t - p < count.
        const int32x4_t tp = vsubq_s32(vdupq_n_s32(t), pv);
        const uint32x4_t on = vandq_u32(vcgeq_s32(tp, vdupq_n_s32(0)),
                                        vcltq_s32(tp, vdupq_n_s32(count)));
        x2 = vbslq_s32(on, x1, x2);
        x1 = vbslq_s32(on, x0, x1);
        y2 = vbslq_s32(on, y1, y2);
        y1 = vbslq_s32(on, y0, y1);
        // Lane (r - 1, c) finished sample t - (r - 1) of the group's last band.
        const int32_t done = t - (r - 1);
        if (done >= 0 && done < count) {
            int32_t out[4];
            vst1q_s32(out, y0);
            for (int c = 0; c < C; ++c) base[c][done * stride] = from_lane<S>(out[out_lane + c]);
        }
    }
}

// Lane c of a vector, c a constant.
template <int L>
inline int32x4_t set_lane(int32x4_t v, int32_t x) {
    return vsetq_lane_s32(x, v, L);
}

// Steps t0 .. t1 - 1 in the steady state of a full group (r = 4 / C): every
// lane active, every input a frame sample (t < count), and lane (P - 1, c)
// ends sample t - (P - 1) of the last band. No masks, no memory round trips.
template <typename S, int C>
inline __attribute__((always_inline)) void steps_steady(
    S *const *base, ptrdiff_t stride, int32_t t0, int32_t t1, const int32x4_t (&k)[5],
    int32x4_t shift, int32x4_t xmask, int32x4_t &x1, int32x4_t &x2, int32x4_t &y1,
    int32x4_t &y2) {
    constexpr int32_t P = 4 / C;
    S *in[C], *out[C];
    for (int c = 0; c < C; ++c) {
        in[c] = base[c] + t0 * stride;
        out[c] = base[c] + (t0 - (P - 1)) * stride;
    }
    for (int32_t t = t0; t < t1; ++t) {
        // The frame's samples into registers of their own, then joined with
        // the previous outputs (lanes p > 0) in one step.
        int32x4_t x0;
        if constexpr (C == 4) {
            int32x4_t v = vdupq_n_s32(to_lane(*in[0]));
            v = set_lane<1>(v, to_lane(*in[1]));
            v = set_lane<2>(v, to_lane(*in[2]));
            x0 = set_lane<3>(v, to_lane(*in[3]));
        } else if constexpr (C == 2) {
            const int32x2_t v = vset_lane_s32(to_lane(*in[1]), vdup_n_s32(to_lane(*in[0])), 1);
            x0 = vcombine_s32(v, vget_low_s32(y1));
        } else {
            x0 = vextq_s32(vdupq_n_s32(to_lane(*in[0])), y1, 3);
        }
        x0 = vandq_s32(x0, xmask);
        const int32x4_t y0 = section_step(k, shift, x0, x1, x2, y1, y2);
        x2 = x1;
        x1 = x0;
        y2 = y1;
        y1 = y0;
        *out[0] = from_lane<S>(vgetq_lane_s32(y0, 4 - C));
        if constexpr (C >= 2) *out[1] = from_lane<S>(vgetq_lane_s32(y0, 5 - C));
        if constexpr (C == 4) {
            *out[2] = from_lane<S>(vgetq_lane_s32(y0, 2));
            *out[3] = from_lane<S>(vgetq_lane_s32(y0, 3));
        }
        for (int c = 0; c < C; ++c) {
            in[c] += stride;
            out[c] += stride;
        }
    }
}

// Lane L of a vector from an int32 that f gives for lane L, or 0 when
// f(L) says the lane is idle: built in registers, no array on the stack.
template <typename F>
inline int32x4_t lanes_of(F f) {
    int32x4_t v = vdupq_n_s32(0);
    v = vsetq_lane_s32(f(0), v, 0);
    v = vsetq_lane_s32(f(1), v, 1);
    v = vsetq_lane_s32(f(2), v, 2);
    v = vsetq_lane_s32(f(3), v, 3);
    return v;
}

// Bands j0 .. j0 + r - 1 of the chunk's C channels, lanes L = p * C + c.
// Not inlined into its callers: one group's vectors and frame at a time.
template <typename S, int C>
__attribute__((noinline)) void run_group(Global_structure *g, const Chunk &ch, S *const *base,
                                         ptrdiff_t stride, int32_t j0, int32_t r) {
    constexpr bool sixteen = sizeof(S) == 2;
    const int32_t count = g->blknum;
    // The section of lane L, null for an idle lane (p >= r): zero
    // coefficients and state, never stored back.
    auto coef = [&](int L) -> const FILTER_COEF_FIXED * {
        const int32_t p = L / C, c = L % C;
        return p < r ? &g->filter_coef[ch.group[c]][j0 + p] : nullptr;
    };
    const int32x4_t k[5] = {
        lanes_of([&](int L) { return coef(L) ? coef(L)->b0 : 0; }),
        lanes_of([&](int L) { return coef(L) ? coef(L)->b1 : 0; }),
        lanes_of([&](int L) { return coef(L) ? coef(L)->b2 : 0; }),
        lanes_of([&](int L) { return coef(L) ? coef(L)->a1 : 0; }),
        lanes_of([&](int L) { return coef(L) ? coef(L)->a2 : 0; })};
    const int32x4_t shift =
        lanes_of([&](int L) { return coef(L) ? scale_shift(coef(L)->scalefactor) + 1 : 1; });
    const int32x4_t xmask = vdupq_n_s32(sixteen ? static_cast<int32_t>(0xFFFF0000u) : -1);
    int32x4_t x1, x2, y1, y2;
    if constexpr (sixteen) {
        auto vars = [&](int L) -> FILTER_VARS_16 * {
            const int32_t p = L / C, c = L % C;
            return p < r ? &g->filter_vars_16[ch.chan[c]][j0 + p] : nullptr;
        };
        // The record keeps the 16-bit input pattern; the lanes hold it times 2^16.
        auto widened = [](int32_t pattern) { return to_lane(static_cast<int16_t>(pattern)); };
        x1 = lanes_of([&](int L) { return vars(L) ? widened(vars(L)->x1) : 0; });
        x2 = lanes_of([&](int L) { return vars(L) ? widened(vars(L)->x2) : 0; });
        y1 = lanes_of([&](int L) { return vars(L) ? vars(L)->y1 : 0; });
        y2 = lanes_of([&](int L) { return vars(L) ? vars(L)->y2 : 0; });
    } else {
        auto vars = [&](int L) -> FILTER_VARS * {
            const int32_t p = L / C, c = L % C;
            return p < r ? &g->filter_vars[ch.chan[c]][j0 + p] : nullptr;
        };
        x1 = lanes_of([&](int L) { return vars(L) ? vars(L)->x1 : 0; });
        x2 = lanes_of([&](int L) { return vars(L) ? vars(L)->x2 : 0; });
        y1 = lanes_of([&](int L) { return vars(L) ? vars(L)->y1 : 0; });
        y2 = lanes_of([&](int L) { return vars(L) ? vars(L)->y2 : 0; });
    }
    const int32_t total = count + r - 1;
    const int32_t head = r - 1 < total ? r - 1 : total;  // steps before every lane is on
    const int32_t tail = count > head ? count : head;     // first step after the last input
    if (r == 4 / C) {
        steps_edge<S, C>(base, stride, count, r, 0, head, k, shift, xmask, x1, x2, y1, y2);
        steps_steady<S, C>(base, stride, head, tail, k, shift, xmask, x1, x2, y1, y2);
        steps_edge<S, C>(base, stride, count, r, tail, total, k, shift, xmask, x1, x2, y1, y2);
    } else {
        // A group short of bands (the job's last): idle lanes p >= r.
        steps_edge<S, C>(base, stride, count, r, 0, total, k, shift, xmask, x1, x2, y1, y2);
    }
    // Back to the records, lane by lane.
    auto put = [&](int L, int32_t vx1, int32_t vx2, int32_t vy1, int32_t vy2) {
        const int32_t p = L / C, c = L % C;
        if (p >= r) return;
        if constexpr (sixteen) {
            FILTER_VARS_16 &v = g->filter_vars_16[ch.chan[c]][j0 + p];
            v.x1 = static_cast<int32_t>(static_cast<uint32_t>(vx1) >> 16);
            v.x2 = static_cast<int32_t>(static_cast<uint32_t>(vx2) >> 16);
            v.y1 = vy1;
            v.y2 = vy2;
        } else {
            FILTER_VARS &v = g->filter_vars[ch.chan[c]][j0 + p];
            v.x1 = vx1;
            v.x2 = vx2;
            v.y1 = vy1;
            v.y2 = vy2;
        }
    };
    put(0, vgetq_lane_s32(x1, 0), vgetq_lane_s32(x2, 0), vgetq_lane_s32(y1, 0),
        vgetq_lane_s32(y2, 0));
    put(1, vgetq_lane_s32(x1, 1), vgetq_lane_s32(x2, 1), vgetq_lane_s32(y1, 1),
        vgetq_lane_s32(y2, 1));
    put(2, vgetq_lane_s32(x1, 2), vgetq_lane_s32(x2, 2), vgetq_lane_s32(y1, 2),
        vgetq_lane_s32(y2, 2));
    put(3, vgetq_lane_s32(x1, 3), vgetq_lane_s32(x2, 3), vgetq_lane_s32(y1, 3),
        vgetq_lane_s32(y2, 3));
}

// The plain kernels for bands j0 .. j0 + r - 1 of the chunk's channels.
template <typename S>
void plain_group(Global_structure *g, const Chunk &ch, S *const *base, ptrdiff_t stride,
                 int32_t j0, int32_t r) {
    for (int c = 0; c < ch.n; ++c) {
        for (int32_t j = j0; j < j0 + r; ++j) {
            const FILTER_COEF_FIXED *k = &g->filter_coef[ch.group[c]][j];
            if constexpr (sizeof(S) == 2) {
                biquad(base[c], base[c], k, &g->filter_vars_16[ch.chan[c]][j],
                       static_cast<PEQ_I32>(stride), g->blknum);
            } else {
                biquad2(base[c], base[c], k, &g->filter_vars[ch.chan[c]][j],
                        static_cast<PEQ_I32>(stride), g->blknum);
            }
        }
    }
}

template <typename S, int C>
void run_chunk(Global_structure *g, const Chunk &ch, int32_t bands) {
    const int32_t count = g->blknum;
    const bool interleaved = g->blkmode == PPP_INTERLEAVE;
    const ptrdiff_t stride = interleaved ? g->channelnumber : 1;
    S *const frame = static_cast<S *>(g->outputptr);
    S *base[4];
    for (int c = 0; c < C; ++c) {  // C == ch.n (run_job)
        const int32_t chan = ch.chan[c];
        base[c] = frame + (interleaved ? chan : static_cast<ptrdiff_t>(chan) * count);
    }
    constexpr int32_t P = 4 / C;
    for (int32_t j0 = 0; j0 < bands; j0 += P) {
        const int32_t r = bands - j0 < P ? bands - j0 : P;
        bool fits = true;
        for (int c = 0; c < ch.n; ++c) {
            for (int32_t j = j0; j < j0 + r; ++j) {
                fits = fits && section_sum_fits_32(g->filter_coef[ch.group[c]][j]);
            }
        }
        if (fits) {
            run_group<S, C>(g, ch, base, stride, j0, r);
        } else {
            plain_group<S>(g, ch, base, stride, j0, r);
        }
    }
}

template <typename S>
void run_job(Global_structure *g, const int32_t *chan, const int32_t *group, int32_t n,
             int32_t bands) {
    // Chunks of four channels, then two, then one: every lane of a chunk is
    // a real channel.
    int32_t i = 0;
    while (i < n) {
        Chunk ch{};
        const int32_t left = n - i;
        ch.n = left >= 4 ? 4 : (left >= 2 ? 2 : 1);
        for (int c = 0; c < ch.n; ++c) {
            ch.chan[c] = chan[i + c];
            ch.group[c] = group[i + c];
        }
        if (ch.n == 4) {
            run_chunk<S, 4>(g, ch, bands);
        } else if (ch.n == 2) {
            run_chunk<S, 2>(g, ch, bands);
        } else {
            run_chunk<S, 1>(g, ch, bands);
        }
        i += ch.n;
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
    // The channels of one band count form a job, in channel order.
    for (int32_t b = 1; b <= BANDSINGRP; ++b) {
        int32_t chan[NPCMCHANS], group[NPCMCHANS];
        int32_t n = 0;
        for (PEQ_I32 i = 0; i < chans; ++i) {
            if (!channel_enabled(global_ptr->chanmask, i)) continue;
            const PEQ_I32 grp = group_of_channel(global_ptr->chanfilsel, i);
            if (bands_held(global_ptr->grpinfo[grp]) != b) continue;
            chan[n] = i;
            group[n] = grp;
            ++n;
        }
        if (n == 0) continue;
        if (global_ptr->bitwidth == INPUTBITS) {
            run_job<PEQ_I16>(global_ptr, chan, group, n, b);
        } else {
            run_job<PEQ_I32>(global_ptr, chan, group, n, b);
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
