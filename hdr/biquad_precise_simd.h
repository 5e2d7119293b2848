// biquad_precise_simd.h - the precise cascade's bank and job driver, shared
// by the x86 vector paths (biquad_precise_avx2.cpp, biquad_precise_sse41.cpp)
// and written once over a small traits struct each of them supplies. Every
// function here is a template over those traits, which live in the including
// file's anonymous namespace: each instantiation is local to its file, so no
// body compiled with -mavx2 can stand in for the SSE4.1 one at link time.
//
// Lanes: 64 bits, values in the lower word; lane L = band * C + channel of a
// job (channels of the same band count). A job's samples enter row 0's lanes
// R.. of the input vectors, step by step, and leave from the last band's
// lanes B - 1 steps later; the bank holds each section's coefficients, its
// scale's constants, its delay line and twice its residuals.
#ifndef PEQ_BIQUAD_PRECISE_SIMD_H
#define PEQ_BIQUAD_PRECISE_SIMD_H

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "biquad_precise.h"
#include "filter_design.h"

namespace peq {

// Expected from the including file, inside its anonymous namespace:
//   struct Shift {                       // the per-lane fields of the scale shift
//     ...                                // arrays of kPreciseRow int64_t
//     void set(int L, int k);            // lane L scales by 2^k (k = 5 or 2)
//   };
//   using Bank = PreciseBank<Shift, alignment of vec>;
//   struct Traits {
//     using vec = ...;  static constexpr int W = lanes;  static constexpr int kAlign;
//     using Bank = ...;
//     static constexpr int64_t kPadBand;       // band index of padding lanes
//     static constexpr bool kFlowThrees;       // Flow groups of three (precise_flow_chunk)
//     static constexpr bool kLongChunks;       // chunks of 64 steps for 1-2 channels
//     static vec ld(const int64_t *p);  static void st(int64_t *p, vec v);  // aligned
//     template <bool Sixteen> static vec forward(vec y);  // next band's input
//     template <int C, bool Sixteen> using Pass = ...;   // one vector through a chunk:
//       load(const Bank &, int32_t vector), save(Bank &) const,
//       step(const int64_t *in, int64_t *out, int32_t i, int32_t t, int32_t count, int32_t bands)
//     template <int C, bool Sixteen, bool Clamp> using Flow = ...;  // the same, for a chunk
//       load(const Bank &, int32_t vector),               // in which every section is active
//       step(const int64_t *in, int64_t *out, int32_t i, vec &flag),
//       keep() before the last step, flagged(vec flag) const,
//       save(Bank &, const int64_t *in, const int64_t *out, int32_t steps) const
//     static bool any(vec);                    // a bit set
//   };

constexpr int kPreciseRow = NPCMCHANS * BANDSINGRP;  // 80 lanes
constexpr int kPreciseSteps = 32;                    // pipeline steps a chunk

template <typename Shift, int Align>
struct alignas(Align) PreciseBank {
    int64_t b0[kPreciseRow], b1[kPreciseRow], b2[kPreciseRow], a1[kPreciseRow], a2[kPreciseRow];
    Shift shift;               // the scale shift, in the form the pass reads
    int64_t bias[kPreciseRow];  // 2^(s-1) - 2^31: the rounding half, less the offset of the residual term
    int64_t lo[kPreciseRow];    // clamp points of P + 2^(s-1)
    int64_t hi[kPreciseRow];
    // The clamp test in one signed compare (precise_set_span): lo <= v <= hi
    // exactly when v + span_off <= span, sums modulo 2^64.
    int64_t span_off[kPreciseRow];  // 2^63 - lo
    int64_t span[kPreciseRow];      // hi - lo - 2^63
    // The unclamped pass's test: v = P + span_off may exceed span only
    // where v's upper word is not below span's, i.e. exceeds this lane's
    // upper word (span's, less 1); its lower word, 2^31 - 1, no lower word
    // exceeds, so a signed compare per 32-bit word flags nothing else.
    int64_t guard[kPreciseRow];
    // The 16-bit unclamped pass's (PreciseFlow's lift), which holds y + 2^15
    // and sums P + 2^(46-k): its bias, bias - (a1 + a2) 2^15 + 2^(46-k);
    // its span_off, less 2^(46-k) (the same P + span_off); its guard, below
    // guard by 2^(s-17), the upper word's step from a y of 2^31 - 2^15 on.
    int64_t bias16[kPreciseRow];
    int64_t span_off16[kPreciseRow];
    int64_t guard16[kPreciseRow];
    int64_t band[kPreciseRow];  // band index, Traits::kPadBand for padding lanes
    int64_t x1[kPreciseRow], x2[kPreciseRow], y1[kPreciseRow], y2[kPreciseRow];
    int64_t r1[kPreciseRow], r2[kPreciseRow];  // twice the residuals: within [-2^31, 2^31)
};

// One chunk of pipeline steps t0 .. t0 + steps - 1, three vectors a pass
// (two for the last ones when three do not divide their count): vector u + n
// runs n steps behind vector u, so the recurrences of a pass are independent
// and overlap (one alone is latency-bound, two still leave the multiplier
// idle), while each still finds the outputs it reads already stored. The
// caller fills row 0 of out.
template <typename T, int C, bool Sixteen>
void precise_run_chunk(typename T::Bank &bk, int32_t nv, const int64_t *in, int64_t *out, int32_t t0, int32_t steps,
               int32_t count, int32_t bands) {
    int32_t u = 0;
    for (; nv - u >= 3 && nv - u != 4; u += 3) {
        typename T::template Pass<C, Sixteen> a, b, c;
        a.load(bk, u);
        b.load(bk, u + 1);
        c.load(bk, u + 2);
        for (int32_t i = 0; i < steps + 2; ++i) {
            if (i < steps) a.step(in, out, i, t0 + i, count, bands);
            if (i >= 1 && i <= steps) b.step(in, out, i - 1, t0 + i - 1, count, bands);
            if (i >= 2) c.step(in, out, i - 2, t0 + i - 2, count, bands);
        }
        a.save(bk);
        b.save(bk);
        c.save(bk);
    }
    for (; u + 2 <= nv; u += 2) {
        typename T::template Pass<C, Sixteen> a, b;
        a.load(bk, u);
        b.load(bk, u + 1);
        a.step(in, out, 0, t0, count, bands);
        for (int32_t i = 1; i < steps; ++i) {
            a.step(in, out, i, t0 + i, count, bands);
            b.step(in, out, i - 1, t0 + i - 1, count, bands);
        }
        b.step(in, out, steps - 1, t0 + steps - 1, count, bands);
        a.save(bk);
        b.save(bk);
    }
    if (u < nv) {
        typename T::template Pass<C, Sixteen> a;
        a.load(bk, u);
        for (int32_t i = 0; i < steps; ++i) a.step(in, out, i, t0 + i, count, bands);
        a.save(bk);
    }
}

// N vectors u .. u + N - 1 (N = 1, 2, or 3 with steps >= 3) through a chunk
// in which every section is active, on Flow pass F, a step apart, each pass
// in a straight line. Returns whether F flagged a lane (Flow's Clamp); the
// bank takes the delay lines unless an unclamped pass flagged one, so that
// the chunk can run again from the same state (the rows it read are
// unchanged, and the ones it wrote are written again).
template <typename T, typename F, int N>
bool precise_flow_group(typename T::Bank &bk, int32_t u, const int64_t *in, int64_t *out,
                        int32_t steps, bool clamped) {
    typename T::vec flag = T::set1_64(0);
    F a, b, c;
    a.load(bk, u);
    if constexpr (N >= 2) b.load(bk, u + 1);
    if constexpr (N == 3) c.load(bk, u + 2);
    if constexpr (N == 3) {
        // Three vectors, two steps apart at most, rather than one left
        // alone, whose recurrence would set the pace.
        a.step(in, out, 0, flag);
        a.step(in, out, 1, flag);
        b.step(in, out, 0, flag);
        for (int32_t i = 2; i < steps - 1; ++i) {
            a.step(in, out, i, flag);
            b.step(in, out, i - 1, flag);
            c.step(in, out, i - 2, flag);
        }
        a.keep();
        a.step(in, out, steps - 1, flag);
        b.step(in, out, steps - 2, flag);
        c.step(in, out, steps - 3, flag);
        b.keep();
        b.step(in, out, steps - 1, flag);
        c.step(in, out, steps - 2, flag);
        c.keep();
        c.step(in, out, steps - 1, flag);
    } else if constexpr (N == 2) {
        if (steps == 1) {
            a.keep();
            a.step(in, out, 0, flag);
            b.keep();
            b.step(in, out, 0, flag);
        } else {
            a.step(in, out, 0, flag);
            for (int32_t i = 1; i < steps - 1; ++i) precise_flow_steps(a, i, b, i - 1, in, out, flag);
            a.keep();
            a.step(in, out, steps - 1, flag);
            b.step(in, out, steps - 2, flag);
            b.keep();
            b.step(in, out, steps - 1, flag);
        }
    } else {
        for (int32_t i = 0; i < steps - 1; ++i) a.step(in, out, i, flag);
        a.keep();
        a.step(in, out, steps - 1, flag);
    }
    bool flagged = a.flagged(flag);
    if constexpr (N >= 2) flagged = b.flagged(flag) || flagged;
    if constexpr (N == 3) flagged = c.flagged(flag) || flagged;
    if (clamped || !flagged) {
        a.save(bk, in, out, steps);
        if constexpr (N >= 2) b.save(bk, in, out, steps);
        if constexpr (N == 3) c.save(bk, in, out, steps);
    }
    return flagged;
}

// Whether the traits end the clamped pass's step themselves (T::kClampEnd):
//   clamp_end<Sixteen>(p, v, bank, L, flag, y0, r0, own)
// with v = P + span_off, giving y0, 2r0 and the next band's input as
// PreciseFlow::end's clamp and forward do, and gathering into the flag at
// least the lanes clamped (see AVX-512's, which clamps P with min and max).
template <typename T, typename = void>
struct PreciseClampEnd : std::false_type {};
template <typename T>
struct PreciseClampEnd<T, std::void_t<decltype(T::kClampEnd)>> : std::bool_constant<T::kClampEnd> {
};

// A group of three on the unclamped pass kept out of line for traits with
// clamp_end, as it is without (which the compiler then inlines the clamped
// passes instead of: the free pass of three, inlined, runs slower).
template <typename T, typename F, int N>
__attribute__((noinline)) bool precise_flow_group_apart(typename T::Bank &bk, int32_t u,
                                                        const int64_t *in, int64_t *out,
                                                        int32_t steps) {
    return precise_flow_group<T, F, N>(bk, u, in, out, steps, false);
}

// Vectors u .. u + N - 1 through a chunk: the unclamped pass, and where it
// flags a lane that might clip, the clamped one again from the same state.
// A group that clamped in a chunk starts the next on the clamped pass (bit u
// of `clipping`, kept across the chunks of a job), until a chunk passes
// without a clamp: a clipping signal mostly clips in runs, which would
// otherwise cost both passes a chunk.
template <typename T, int C, bool Sixteen, int N>
void precise_flow_run(typename T::Bank &bk, int32_t u, const int64_t *in, int64_t *out,
                      int32_t steps, uint64_t &clipping) {
    using Free = typename T::template Flow<C, Sixteen, false>;
    using Clamped = typename T::template Flow<C, Sixteen, true>;
    static_assert(kPreciseRow / T::W <= 64, "a bit of `clipping` a vector");
    const uint64_t bit = uint64_t{1} << u;
    if ((clipping & bit) == 0) {
        if constexpr (PreciseClampEnd<T>::value && N == 3) {
            if (!precise_flow_group_apart<T, Free, N>(bk, u, in, out, steps)) return;
        } else {
            if (!precise_flow_group<T, Free, N>(bk, u, in, out, steps, false)) return;
        }
    }
    if (precise_flow_group<T, Clamped, N>(bk, u, in, out, steps, true)) {
        clipping |= bit;
    } else {
        clipping &= ~bit;
    }
}

// A chunk in which every section is active at every step (t0 >= bands - 1
// and t0 + steps <= count: no band starts or ends in it, as in all chunks
// of a frame but the first and the last), on the traits' Flow passes: no
// band test, two vectors a pass (three for the first of an odd count), or,
// with Traits::kFlowThrees, three.
template <typename T, int C, bool Sixteen>
void precise_flow_chunk(typename T::Bank &bk, int32_t nv, const int64_t *in, int64_t *out,
                        int32_t steps, uint64_t &clipping) {
    int32_t u = 0;
    if constexpr (T::kFlowThrees) {
        // Registers for three vectors' delay lines: threes, then twos for
        // the last four.
        if (steps >= 3) {
            for (; nv - u >= 3 && nv - u != 4; u += 3) {
                precise_flow_run<T, C, Sixteen, 3>(bk, u, in, out, steps, clipping);
            }
        }
    } else if (nv % 2 == 1 && nv >= 3 && steps >= 3) {
        precise_flow_run<T, C, Sixteen, 3>(bk, 0, in, out, steps, clipping);
        u = 3;
    }
    for (; u + 2 <= nv; u += 2) precise_flow_run<T, C, Sixteen, 2>(bk, u, in, out, steps, clipping);
    if (u < nv) precise_flow_run<T, C, Sixteen, 1>(bk, u, in, out, steps, clipping);
}

template <typename T>
struct PreciseJob {
    int32_t channels = 0;
    int32_t bands = 0;
    int32_t chan[NPCMCHANS] = {};
    int32_t group[NPCMCHANS] = {};
};

// lo <= v <= hi is v - lo <= hi - lo unsigned (v - lo wraps below lo), and
// adding 2^63 to both sides (mod 2^64) turns it into a signed compare.
template <typename Bank>
void precise_set_span(Bank &bk, int L) {
    const uint64_t lo = static_cast<uint64_t>(bk.lo[L]), hi = static_cast<uint64_t>(bk.hi[L]);
    const uint64_t top = uint64_t{1} << 63;
    bk.span_off[L] = static_cast<int64_t>(top - lo);
    bk.span[L] = static_cast<int64_t>(hi - lo - top);
    const uint64_t span_hi = static_cast<uint64_t>(bk.span[L]) >> 32;  // a negative word, above -2^31 + 2^25
    bk.guard[L] = static_cast<int64_t>(((span_hi - 1) << 32) | 0x7FFFFFFFu);
}

// PreciseBank's bias16, span_off16 and guard16 of lane L, whose bias,
// span_off, guard and a1, a2 are set; k its scale shift.
template <typename Bank>
void precise_set_lift(Bank &bk, int L, int k) {
    const int s = 31 - k;
    const int64_t c = int64_t{1} << (46 - k);  // 2^47 in Q
    bk.bias16[L] = bk.bias[L] - (bk.a1[L] + bk.a2[L]) * (int64_t{1} << 15) + c;
    bk.span_off16[L] =
        static_cast<int64_t>(static_cast<uint64_t>(bk.span_off[L]) - static_cast<uint64_t>(c));
    bk.guard16[L] =
        static_cast<int64_t>(static_cast<uint64_t>(bk.guard[L]) - (uint64_t{1} << (s - 17 + 32)));
}

template <typename T>
void precise_load_bank(const Global_structure *g, const PRECISE_STATE *ps, const PreciseJob<T> &job,
                       bool sixteen, typename T::Bank &bk) {
    for (int L = 0; L < kPreciseRow; ++L) {
        bk.b0[L] = bk.b1[L] = bk.b2[L] = bk.a1[L] = bk.a2[L] = 0;
        const int64_t half = int64_t{1} << 28;
        bk.shift.set(L, 2);  // padding lanes: the non-shelf scale
        bk.bias[L] = half - (int64_t{1} << 31);
        bk.lo[L] = -(int64_t{1} << 60) + half;
        bk.hi[L] = ((int64_t{1} << 31) - 1) * (int64_t{1} << 29) + half;
        bk.band[L] = T::kPadBand;
        precise_set_span(bk, L);
        precise_set_lift(bk, L, 2);
        bk.x1[L] = bk.x2[L] = bk.y1[L] = bk.y2[L] = bk.r1[L] = bk.r2[L] = 0;
    }
    const int32_t C = job.channels;
    for (int32_t j = 0; j < job.bands; ++j) {
        for (int32_t c = 0; c < C; ++c) {
            const int32_t L = j * C + c;
            const FILTER_COEF_FIXED &cf = g->filter_coef[job.group[c]][j];
            bk.b0[L] = cf.b0;
            bk.b1[L] = cf.b1;
            bk.b2[L] = cf.b2;
            bk.a1[L] = cf.a1;
            bk.a2[L] = cf.a2;
            const int k = cf.scalefactor == SHEVSCALE ? 5 : 2;  // the kernels' scale shift
            const int s = 31 - k;
            const int64_t half = int64_t{1} << (s - 1);
            bk.shift.set(L, k);
            bk.bias[L] = half - (int64_t{1} << 31);
            bk.lo[L] = -(int64_t{1} << (31 + s)) + half;
            bk.hi[L] = ((int64_t{1} << 31) - 1) * (int64_t{1} << s) + half;
            bk.band[L] = j;
            precise_set_span(bk, L);
            precise_set_lift(bk, L, k);
            const int32_t ch = job.chan[c];
            if (sixteen) {
                const FILTER_VARS_16 &v = g->filter_vars_16[ch][j];
                bk.x1[L] = static_cast<int32_t>(static_cast<uint32_t>(v.x1) << 16);
                bk.x2[L] = static_cast<int32_t>(static_cast<uint32_t>(v.x2) << 16);
                bk.y1[L] = v.y1;
                bk.y2[L] = v.y2;
                bk.r1[L] = int64_t{ps->res16[ch][j].r1} * 2;
                bk.r2[L] = int64_t{ps->res16[ch][j].r2} * 2;
            } else {
                const FILTER_VARS &v = g->filter_vars[ch][j];
                bk.x1[L] = v.x1;
                bk.x2[L] = v.x2;
                bk.y1[L] = v.y1;
                bk.y2[L] = v.y2;
                bk.r1[L] = int64_t{ps->res32[ch][j].r1} * 2;
                bk.r2[L] = int64_t{ps->res32[ch][j].r2} * 2;
            }
        }
    }
}

template <typename T>
int32_t precise_low_word(int64_t v) { return static_cast<int32_t>(static_cast<uint64_t>(v) & 0xFFFFFFFFu); }

template <typename T>
void precise_store_bank(Global_structure *g, PRECISE_STATE *ps, const PreciseJob<T> &job, bool sixteen,
                        const typename T::Bank &bk) {
    for (int32_t j = 0; j < job.bands; ++j) {
        for (int32_t c = 0; c < job.channels; ++c) {
            const int32_t L = j * job.channels + c;
            const int32_t ch = job.chan[c];
            if (sixteen) {
                FILTER_VARS_16 &v = g->filter_vars_16[ch][j];
                v.x1 = static_cast<int32_t>(static_cast<uint32_t>(precise_low_word<T>(bk.x1[L])) >> 16);
                v.x2 = static_cast<int32_t>(static_cast<uint32_t>(precise_low_word<T>(bk.x2[L])) >> 16);
                v.y1 = precise_low_word<T>(bk.y1[L]);
                v.y2 = precise_low_word<T>(bk.y2[L]);
                ps->res16[ch][j] = FILTER_RESIDUAL{precise_low_word<T>(bk.r1[L]) >> 1, precise_low_word<T>(bk.r2[L]) >> 1};
            } else {
                FILTER_VARS &v = g->filter_vars[ch][j];
                v.x1 = precise_low_word<T>(bk.x1[L]);
                v.x2 = precise_low_word<T>(bk.x2[L]);
                v.y1 = precise_low_word<T>(bk.y1[L]);
                v.y2 = precise_low_word<T>(bk.y2[L]);
                ps->res32[ch][j] = FILTER_RESIDUAL{precise_low_word<T>(bk.r1[L]) >> 1, precise_low_word<T>(bk.r2[L]) >> 1};
            }
        }
    }
}

template <typename T>
int32_t precise_to_lane(PEQ_I16 x) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint16_t>(x)) << 16); }
template <typename T>
int32_t precise_to_lane(PEQ_I32 x) { return x; }
template <typename T>
void precise_from_lane(int64_t y, PEQ_I16 &out) { out = static_cast<PEQ_I16>(precise_low_word<T>(y) >> 16); }
template <typename T>
void precise_from_lane(int64_t y, PEQ_I32 &out) { out = precise_low_word<T>(y); }

template <typename T, typename S, int C>
void precise_run_job_c(Global_structure *g, PRECISE_STATE *ps, const PreciseJob<T> &job) {
    constexpr int W = T::W;
    constexpr int kRow = kPreciseRow;
    // Jobs of one or two channels with Traits::kLongChunks: chunks twice as
    // long, the per-chunk work (rows in and out, the passes' loads and
    // saves) spread over more steps (their rows use at most 24 lanes).
    constexpr int kSteps = T::kLongChunks && C <= 2 ? 2 * kPreciseSteps : kPreciseSteps;
    constexpr bool sixteen = sizeof(S) == 2;
    constexpr int K = (C + W - 1) / W;
    constexpr int R = K * W - C;
    const int32_t B = job.bands;
    const int32_t nv = (B * C + W - 1) / W;
    const int32_t count = g->blknum;
    const bool interleaved = g->blkmode == PPP_INTERLEAVE;
    const ptrdiff_t step_stride = interleaved ? g->channelnumber : 1;
    ptrdiff_t start[C];
    for (int32_t c = 0; c < C; ++c) {
        start[c] = interleaved ? job.chan[c] : static_cast<ptrdiff_t>(job.chan[c]) * count;
    }
    S *const frame = static_cast<S *>(g->outputptr);

    typename T::Bank bk;
    precise_load_bank<T>(g, ps, job, sixteen, bk);
    alignas(T::kAlign) int64_t in[kSteps * K * W] = {};
    alignas(T::kAlign) int64_t out[(kSteps + 1) * kRow];
    const int32_t total = count + B - 1;  // the last band ends B - 1 steps late
    const int32_t out_lane = (B - 1) * C;
    uint64_t clipping = 0;  // precise_flow_run's, a bit a vector (up to 40)
    for (int32_t t0 = 0; t0 < total; t0 += kSteps) {
        const int32_t steps = total - t0 < kSteps ? total - t0 : kSteps;
        const int32_t fresh = count - t0 < steps ? (count - t0 > 0 ? count - t0 : 0) : steps;
        const S *src = frame + static_cast<ptrdiff_t>(t0) * step_stride;
        for (int32_t i = 0; i < fresh; ++i, src += step_stride) {
            for (int32_t c = 0; c < C; ++c) in[i * K * W + R + c] = precise_to_lane<T>(src[start[c]]);
        }
        for (int32_t u = 0; u < nv; ++u) T::st(out + u * W, T::template forward<sixteen>(T::ld(bk.y1 + u * W)));
        if (t0 >= B - 1 && t0 + steps <= count) {
            precise_flow_chunk<T, C, sixteen>(bk, nv, in, out, steps, clipping);
        } else {
            precise_run_chunk<T, C, sixteen>(bk, nv, in, out, t0, steps, count, B);
        }
        // Step t finished sample t - (B - 1) of every channel.
        const int32_t first = t0 < B - 1 ? B - 1 - t0 : 0;
        S *dst = frame + static_cast<ptrdiff_t>(t0 + first - (B - 1)) * step_stride;
        const int64_t *row = out + (first + 1) * kRow + out_lane;
        for (int32_t i = first; i < steps; ++i, dst += step_stride, row += kRow) {
            for (int32_t c = 0; c < C; ++c) precise_from_lane<T>(row[c], dst[start[c]]);
        }
    }
    precise_store_bank<T>(g, ps, job, sixteen, bk);
}

template <typename T, typename S>
void precise_run_job(Global_structure *g, PRECISE_STATE *ps, const PreciseJob<T> &job) {
    switch (job.channels) {
        case 1: precise_run_job_c<T, S, 1>(g, ps, job); break;
        case 2: precise_run_job_c<T, S, 2>(g, ps, job); break;
        case 3: precise_run_job_c<T, S, 3>(g, ps, job); break;
        case 4: precise_run_job_c<T, S, 4>(g, ps, job); break;
        case 5: precise_run_job_c<T, S, 5>(g, ps, job); break;
        case 6: precise_run_job_c<T, S, 6>(g, ps, job); break;
        case 7: precise_run_job_c<T, S, 7>(g, ps, job); break;
        default: precise_run_job_c<T, S, 8>(g, ps, job); break;
    }
}

// The whole cascade of a frame: the enabled channels grouped into jobs by
// their band count, each job run on the lanes, or on the plain loop when a
// section's sums or residuals do not fit them.
template <typename T>
void precise_cascade_lanes(Global_structure *g, PRECISE_STATE *ps) {
    if (g->blknum <= 0) return;
    const PEQ_I32 chans = g->channelnumber < NPCMCHANS ? g->channelnumber : NPCMCHANS;
    PreciseJob<T> jobs[BANDSINGRP + 1];
    for (PEQ_I32 i = 0; i < chans; ++i) {
        if (!((g->chanmask >> i) & 1)) continue;
        const PEQ_I32 m = (g->chanfilsel >> (3 * i)) & 7;
        const PEQ_I32 bands = precise_bands_held(g->grpinfo[m]);
        if (bands == 0) continue;
        PreciseJob<T> &job = jobs[bands];
        job.bands = bands;
        job.chan[job.channels] = i;
        job.group[job.channels] = m;
        ++job.channels;
    }
    for (const PreciseJob<T> &job : jobs) {
        if (job.channels == 0) continue;
        // The lanes hold twice the residuals, which fit 32 bits for every
        // residual the kernels leave (|r| <= 2^30); any other runs plain.
        auto held = [](const FILTER_RESIDUAL &r) {
            return r.r1 >= -(1 << 30) && r.r1 < (1 << 30) && r.r2 >= -(1 << 30) && r.r2 < (1 << 30);
        };
        bool fits = true;
        for (int32_t c = 0; c < job.channels; ++c) {
            for (int32_t j = 0; j < job.bands; ++j) {
                const FILTER_RESIDUAL &r = g->bitwidth == INPUTBITS ? ps->res16[job.chan[c]][j]
                                                                    : ps->res32[job.chan[c]][j];
                fits = fits && precise_sum_fits_64(g->filter_coef[job.group[c]][j]) && held(r);
            }
        }
        if (!fits) {
            for (int32_t c = 0; c < job.channels; ++c) {
                precise_channel_plain(g, ps, job.chan[c], job.group[c], job.bands);
            }
        } else if (g->bitwidth == INPUTBITS) {
            precise_run_job<T, PEQ_I16>(g, ps, job);
        } else {
            precise_run_job<T, PEQ_I32>(g, ps, job);
        }
    }
}

}  // namespace peq

#endif  // PEQ_BIQUAD_PRECISE_SIMD_H
