// biquad_precise_sse41.cpp - the precise cascade on SSE4.1, for x86 CPUs
// without AVX2: the AVX2 path's structure (biquad_precise_avx2.cpp) in
// 128-bit vectors of 2 sections, bit-exact to the plain loop over
// biquad_precise16 / 32. Compiled with -msse4.1; called only when the CPU
// has it. Nothing here calls an inline function of a shared header.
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

#include "biquad_precise.h"
#include "filter_design.h"

namespace peq {

namespace {

using vec = __m128i;
constexpr int W = 2;                            // sections a vector
constexpr int kRow = NPCMCHANS * BANDSINGRP;    // 80 lanes: 40 vectors
constexpr int kSteps = 32;                      // pipeline steps a chunk

struct alignas(16) Bank {
    int64_t b0[kRow], b1[kRow], b2[kRow], a1[kRow], a2[kRow];
    int64_t shev[kRow];  // all ones where k = 5 (s = 26), else zero (k = 2, s = 29)
    int64_t bias[kRow];  // 2^(s-1) - 2^31: the rounding half, less the offset of the residual term
    int64_t lo[kRow];    // clamp points of P + 2^(s-1)
    int64_t hi[kRow];
    int64_t band[kRow];  // band index, 2^30 for padding lanes (the compares read the lower word)
    int64_t x1[kRow], x2[kRow], y1[kRow], y2[kRow];
    int64_t r1[kRow], r2[kRow];  // twice the residuals: within [-2^31, 2^31)
};

vec ld(const int64_t *p) { return _mm_load_si128(reinterpret_cast<const vec *>(p)); }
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
        const vec shev = ld(bk.shev + L);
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

// One chunk of pipeline steps t0 .. t0 + steps - 1, three vectors a pass
// (two for the last ones when three do not divide their count): vector u + n
// runs n steps behind vector u, so the recurrences of a pass are independent
// and overlap (one alone is latency-bound, two still leave the multiplier
// idle), while each still finds the outputs it reads already stored. The
// caller fills row 0 of out.
template <int C, bool Sixteen>
void run_chunk(Bank &bk, int32_t nv, const int64_t *in, int64_t *out, int32_t t0, int32_t steps,
               int32_t count, int32_t bands) {
    int32_t u = 0;
    for (; nv - u >= 3 && nv - u != 4; u += 3) {
        Lane4<C, Sixteen> a, b, c;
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
        Lane4<C, Sixteen> a, b;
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
        Lane4<C, Sixteen> a;
        a.load(bk, u);
        for (int32_t i = 0; i < steps; ++i) a.step(in, out, i, t0 + i, count, bands);
        a.save(bk);
    }
}

struct Job {
    int32_t channels = 0;
    int32_t bands = 0;
    int32_t chan[NPCMCHANS] = {};
    int32_t group[NPCMCHANS] = {};
};

void load_bank(const Global_structure *g, const PRECISE_STATE *ps, const Job &job, bool sixteen,
               Bank &bk) {
    for (int L = 0; L < kRow; ++L) {
        bk.b0[L] = bk.b1[L] = bk.b2[L] = bk.a1[L] = bk.a2[L] = 0;
        const int64_t half = int64_t{1} << 28;
        bk.shev[L] = 0;
        bk.bias[L] = half - (int64_t{1} << 31);
        bk.lo[L] = -(int64_t{1} << 60) + half;
        bk.hi[L] = ((int64_t{1} << 31) - 1) * (int64_t{1} << 29) + half;
        bk.band[L] = int64_t{1} << 30;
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
            bk.shev[L] = k == 5 ? -1 : 0;
            bk.bias[L] = half - (int64_t{1} << 31);
            bk.lo[L] = -(int64_t{1} << (31 + s)) + half;
            bk.hi[L] = ((int64_t{1} << 31) - 1) * (int64_t{1} << s) + half;
            bk.band[L] = j;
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

int32_t low_word(int64_t v) { return static_cast<int32_t>(static_cast<uint64_t>(v) & 0xFFFFFFFFu); }

void store_bank(Global_structure *g, PRECISE_STATE *ps, const Job &job, bool sixteen,
                const Bank &bk) {
    for (int32_t j = 0; j < job.bands; ++j) {
        for (int32_t c = 0; c < job.channels; ++c) {
            const int32_t L = j * job.channels + c;
            const int32_t ch = job.chan[c];
            if (sixteen) {
                FILTER_VARS_16 &v = g->filter_vars_16[ch][j];
                v.x1 = static_cast<int32_t>(static_cast<uint32_t>(low_word(bk.x1[L])) >> 16);
                v.x2 = static_cast<int32_t>(static_cast<uint32_t>(low_word(bk.x2[L])) >> 16);
                v.y1 = low_word(bk.y1[L]);
                v.y2 = low_word(bk.y2[L]);
                ps->res16[ch][j] = FILTER_RESIDUAL{low_word(bk.r1[L]) >> 1, low_word(bk.r2[L]) >> 1};
            } else {
                FILTER_VARS &v = g->filter_vars[ch][j];
                v.x1 = low_word(bk.x1[L]);
                v.x2 = low_word(bk.x2[L]);
                v.y1 = low_word(bk.y1[L]);
                v.y2 = low_word(bk.y2[L]);
                ps->res32[ch][j] = FILTER_RESIDUAL{low_word(bk.r1[L]) >> 1, low_word(bk.r2[L]) >> 1};
            }
        }
    }
}

int32_t to_lane(PEQ_I16 x) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint16_t>(x)) << 16); }
int32_t to_lane(PEQ_I32 x) { return x; }
void from_lane(int64_t y, PEQ_I16 &out) { out = static_cast<PEQ_I16>(low_word(y) >> 16); }
void from_lane(int64_t y, PEQ_I32 &out) { out = low_word(y); }

template <typename S, int C>
void run_job_c(Global_structure *g, PRECISE_STATE *ps, const Job &job) {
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

    Bank bk;
    load_bank(g, ps, job, sixteen, bk);
    alignas(16) int64_t in[kSteps * K * W] = {};
    alignas(16) int64_t out[(kSteps + 1) * kRow];
    const int32_t total = count + B - 1;  // the last band ends B - 1 steps late
    const int32_t out_lane = (B - 1) * C;
    for (int32_t t0 = 0; t0 < total; t0 += kSteps) {
        const int32_t steps = total - t0 < kSteps ? total - t0 : kSteps;
        const int32_t fresh = count - t0 < steps ? (count - t0 > 0 ? count - t0 : 0) : steps;
        const S *src = frame + static_cast<ptrdiff_t>(t0) * step_stride;
        for (int32_t i = 0; i < fresh; ++i, src += step_stride) {
            for (int32_t c = 0; c < C; ++c) in[i * K * W + R + c] = to_lane(src[start[c]]);
        }
        for (int32_t u = 0; u < nv; ++u) st(out + u * W, forward<sixteen>(ld(bk.y1 + u * W)));
        run_chunk<C, sixteen>(bk, nv, in, out, t0, steps, count, B);
        // Step t finished sample t - (B - 1) of every channel.
        const int32_t first = t0 < B - 1 ? B - 1 - t0 : 0;
        S *dst = frame + static_cast<ptrdiff_t>(t0 + first - (B - 1)) * step_stride;
        const int64_t *row = out + (first + 1) * kRow + out_lane;
        for (int32_t i = first; i < steps; ++i, dst += step_stride, row += kRow) {
            for (int32_t c = 0; c < C; ++c) from_lane(row[c], dst[start[c]]);
        }
    }
    store_bank(g, ps, job, sixteen, bk);
}

template <typename S>
void run_job(Global_structure *g, PRECISE_STATE *ps, const Job &job) {
    switch (job.channels) {
        case 1: run_job_c<S, 1>(g, ps, job); break;
        case 2: run_job_c<S, 2>(g, ps, job); break;
        case 3: run_job_c<S, 3>(g, ps, job); break;
        case 4: run_job_c<S, 4>(g, ps, job); break;
        case 5: run_job_c<S, 5>(g, ps, job); break;
        case 6: run_job_c<S, 6>(g, ps, job); break;
        case 7: run_job_c<S, 7>(g, ps, job); break;
        default: run_job_c<S, 8>(g, ps, job); break;
    }
}

}  // namespace

void precise_cascade_sse41(Global_structure *g, PRECISE_STATE *ps) {
    if (g->blknum <= 0) return;
    const PEQ_I32 chans = g->channelnumber < NPCMCHANS ? g->channelnumber : NPCMCHANS;
    Job jobs[BANDSINGRP + 1];
    for (PEQ_I32 i = 0; i < chans; ++i) {
        if (!((g->chanmask >> i) & 1)) continue;
        const PEQ_I32 m = (g->chanfilsel >> (3 * i)) & 7;
        const PEQ_I32 bands = precise_bands_held(g->grpinfo[m]);
        if (bands == 0) continue;
        Job &job = jobs[bands];
        job.bands = bands;
        job.chan[job.channels] = i;
        job.group[job.channels] = m;
        ++job.channels;
    }
    for (const Job &job : jobs) {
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
            run_job<PEQ_I16>(g, ps, job);
        } else {
            run_job<PEQ_I32>(g, ps, job);
        }
    }
}

}  // namespace peq
