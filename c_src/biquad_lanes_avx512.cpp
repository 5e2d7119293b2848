// biquad_lanes_avx512.cpp - AVX2's one-vector jobs at skew 2 in 64-bit lanes,
// one section a lane: five to eight sections (mono 5-8 bands, stereo 3-4,
// four channels' two bands, eight channels' one band) as one zmm of eight
// lanes, four or fewer (mono 1-4 bands, stereo 1-2, three or four
// channels' one band) as one ymm of four.
// Compiled with -mavx512f -mavx512vl -mavx512dq -mavx512bw; called only when
// the CPU has them (lane_zmm_available).
//
// The terms, sums and state are those of the half vectors (the lane core's
// run_halves, steady2h, and steady2's half vector): the bank's layout is
// theirs, vector 0 the low four lanes and vector 1 the high four, so that
// the state a chunk leaves is theirs bit for bit. Only the output's
// saturation differs in its operations, so that the whole step is one chain
// shorter than the half vector's for all eight sections (two half vectors'
// chains overlap only in part). With s the sum's upper word (the lower word
// cleared by the add's zero-masking: Z = s * 2^32 as a 64-bit lane),
//   Y = Z >> (31 - k) = s * 2^(k + 1), exact in 64 bits (|s| < 2^31),
//   y = min(max(Y, -2^31), 2^31 - 2),
// which is finish_words' y: s in [lo, hi] gives s * 2^(k + 1), below lo
// -2^31 = lo * 2^(k + 1), above hi 2^31 - 2. The chain is then the product,
// the add, the shift and the two bounds (11 cycles on Zen 5, BM_Probe op 12;
// the half vector's, which moved the sum down and selected the top: 13, op
// 11). No mask register is on it: a compare into one and a masked move
// after it take 8 cycles there. y's lower word is the output; its upper
// word (the sign) is read by no product.
// GCC 12 takes the unmasked AVX-512 intrinsics' undefined pass-through
// operand for a read of an uninitialised variable (-Wmaybe-uninitialized,
// from its own header); no value of it reaches a result.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

#include "biquad_fast.h"
#include "biquad_lanes_avx2.h"
#include "biquad_lanes_simd.h"

namespace peq {
namespace {

// The 64-bit lanes' operations of both widths: eight lanes in a zmm (two
// half vectors), four in a ymm (one half vector, AVX-512 VL).
struct Zmm8 {
    using vec = __m512i;
    static constexpr int L = 8;
    static constexpr int kHalves = 2;
    template <typename Core>
    static vec load(const int32_t *c, int s) {
        const __m256i lo = Avx2::load(Core::slot(c, 0, s)), hi = Avx2::load(Core::slot(c, 1, s));
        return _mm512_inserti64x4(_mm512_castsi256_si512(lo), hi, 1);
    }
    template <typename Core>
    static void store(int32_t *c, int s, vec v) {
        Avx2::store(Core::slot(c, 0, s), _mm512_castsi512_si256(v));
        Avx2::store(Core::slot(c, 1, s), _mm512_extracti64x4_epi64(v, 1));
    }
    static vec set1_64(int64_t v) { return _mm512_set1_epi64(v); }
    static vec set1_32(int32_t v) { return _mm512_set1_epi32(v); }
    static vec mul(vec a, vec b) { return _mm512_mul_epi32(a, b); }
    static vec add(vec a, vec b) { return _mm512_add_epi32(a, b); }
    static vec add_upper(vec a, vec b) { return _mm512_maskz_add_epi32(0xAAAA, a, b); }
    static vec sub64(vec a, vec b) { return _mm512_sub_epi64(a, b); }
    static vec bit_and(vec a, vec b) { return _mm512_and_si512(a, b); }
    static vec srav64(vec a, vec n) { return _mm512_srav_epi64(a, n); }
    static vec max64(vec a, vec b) { return _mm512_max_epi64(a, b); }
    static vec min64(vec a, vec b) { return _mm512_min_epi64(a, b); }
    static vec keep(vec old, __mmask8 on, vec v) { return _mm512_mask_mov_epi64(old, on, v); }
    // p[0 .. 7] zero-extended to the 64-bit lanes.
    static vec spread_load(const int32_t *p) {
        return _mm512_cvtepu32_epi64(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(p)));
    }
    // Lanes R .. 7 of b, then lanes 0 .. R - 1 of a.
    template <int R>
    static vec above(vec a, vec b) {
        return _mm512_alignr_epi64(a, b, R);
    }
    static vec both_words(vec v) { return _mm512_shuffle_epi32(v, _MM_PERM_CCAA); }
    // The lower words in lane order (one lane-crossing move; the narrowing
    // store, vpmovqd to memory, measured slower).
    static void store_row(int32_t *row, vec y) {
        const vec order = _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 0, 2, 4, 6, 8, 10, 12, 14);
        Avx2::store(row, _mm512_castsi512_si256(_mm512_permutexvar_epi32(order, y)));
    }
};

struct Ymm4 {
    using vec = __m256i;
    static constexpr int L = 4;
    static constexpr int kHalves = 1;
    template <typename Core>
    static vec load(const int32_t *c, int s) {
        return Avx2::load(Core::slot(c, 0, s));
    }
    template <typename Core>
    static void store(int32_t *c, int s, vec v) {
        Avx2::store(Core::slot(c, 0, s), v);
    }
    static vec set1_64(int64_t v) { return _mm256_set1_epi64x(v); }
    static vec set1_32(int32_t v) { return _mm256_set1_epi32(v); }
    static vec mul(vec a, vec b) { return _mm256_mul_epi32(a, b); }
    static vec add(vec a, vec b) { return _mm256_add_epi32(a, b); }
    static vec add_upper(vec a, vec b) { return _mm256_maskz_add_epi32(0xAA, a, b); }
    static vec sub64(vec a, vec b) { return _mm256_sub_epi64(a, b); }
    static vec bit_and(vec a, vec b) { return _mm256_and_si256(a, b); }
    static vec srav64(vec a, vec n) { return _mm256_srav_epi64(a, n); }
    static vec max64(vec a, vec b) { return _mm256_max_epi64(a, b); }
    static vec min64(vec a, vec b) { return _mm256_min_epi64(a, b); }
    static vec keep(vec old, __mmask8 on, vec v) { return _mm256_mask_mov_epi64(old, on, v); }
    static vec spread_load(const int32_t *p) {
        return _mm256_cvtepu32_epi64(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)));
    }
    template <int R>
    static vec above(vec a, vec b) {
        return _mm256_alignr_epi64(a, b, R);
    }
    static vec both_words(vec v) { return _mm256_shuffle_epi32(v, 0xA0); }
    // As the half vector's rows: lanes 4 .. 7 repeat 0 .. 3.
    static void store_row(int32_t *row, vec y) { Avx2::store(row, Avx2::gather_even(y)); }
};

template <typename Z, int C>
struct Lanes64 {
    using Core = LaneCoreOf<Avx2, C>;
    using vec = typename Z::vec;
    static constexpr int L = Z::L;

    // The rows started (sums, done 0) or past their start (outputs, done 1)
    // at step t, as a mask of the 64-bit lanes below lane_end2.
    static __mmask8 below(const LaneRun &r, ptrdiff_t t, int done) {
        const int32_t end = Core::lane_end2(r, t, done);
        return static_cast<__mmask8>(end >= 8 ? 0xFF : (1u << end) - 1);
    }

    template <bool Edge>
    static void steps(LaneBank &k, const LaneRun &r, ptrdiff_t t0, ptrdiff_t t1) {
        int32_t *c = k.core;
        auto load = [c](int s) { return Z::template load<Core>(c, s); };
        const vec a1 = load(kA1), a2 = load(kA2);
        const vec b0 = load(kB0), b1 = load(kB1), b2 = load(kB2);
        // The shift 31 - k from the slot's k + 1 (in both words).
        const vec shift =
            Z::sub64(Z::set1_64(32), Z::bit_and(load(kShift), Z::set1_64(0xFFFFFFFF)));
        const vec low = Z::set1_64(INT32_MIN), top = Z::set1_64(0x7FFFFFFE);
        const vec xmask = Z::set1_32(r.xmask);
        vec se = load(kSe), re = load(kPe), ue = load(kQe), y = load(kYprev);
        const int32_t *in = r.in + (t0 - r.t0) * C;
        int32_t *row = r.tail + (t0 - r.t0) * kLaneRow;
        for (ptrdiff_t t = t0; t < t1; ++t, in += C, row += kLaneRow) {
            const vec z = Z::add_upper(Z::mul(a1, y), se);
            const vec out = Z::min64(Z::max64(Z::srav64(z, shift), low), top);
            // The inputs x(n + 1) in 64-bit lanes: the step's samples below
            // (in[0 .. C - 1] in the top C lanes of s, zero-extended), the
            // last step's outputs of the rows below above them.
            const vec s = Z::spread_load(in + C - L);
            vec x = s;
            if constexpr (C < L) x = Z::template above<L - C>(Z::bit_and(y, xmask), s);
            // The term of x added last, as in steady2h.
            vec early = Z::add(re, Z::mul(a2, y));
            __asm__("" : "+v"(early));
            se = Z::add(early, Z::mul(b0, x));
            const vec re1 = Z::add(ue, Z::mul(b1, x));
            const vec ue1 = Z::mul(b2, x);
            if (Edge) {
                // Rows not started keep R and U, rows not past their start
                // y(-1); S needs no mask (keep_idle2).
                const __mmask8 on = below(r, t, 0);
                re = Z::keep(re, on, re1);
                ue = Z::keep(ue, on, ue1);
                y = Z::keep(y, below(r, t, 1), out);
            } else {
                re = re1;
                ue = ue1;
                y = out;
            }
            Z::store_row(row, y);
        }
        Z::template store<Core>(c, kSe, se);
        Z::template store<Core>(c, kPe, re);
        Z::template store<Core>(c, kQe, ue);
        // The half vectors keep each output in both words of its lane.
        Z::template store<Core>(c, kYprev, Z::both_words(y));
    }

    static void run(LaneBank &k, const LaneRun &r) {
        if (r.t0 == 0) {
            k.words = 0;
            for (int v = 0; v < Z::kHalves; ++v) {
                Core::prepare_half_at(k, v, v * Avx2::W / 2, 2, false);
            }
        }
        const ptrdiff_t end = r.t0 + r.steps;
        // Steps before 2H - 1 start rows.
        const ptrdiff_t filled = 2 * r.bands - 1 < end ? 2 * r.bands - 1 : end;
        const ptrdiff_t from = r.t0 > filled ? r.t0 : filled;
        if (r.t0 < filled) steps<true>(k, r, r.t0, filled);
        if (from < end) steps<false>(k, r, from, end);
    }
};

}  // namespace

void lane_core_avx512_halves(LaneBank &bank, const LaneRun &run) {
    // The half vectors' channel counts: 1, 2, 4, 8.
    static constexpr LaneCore cores[] = {Lanes64<Zmm8, 1>::run, Lanes64<Zmm8, 2>::run,
                                         Lanes64<Zmm8, 4>::run, Lanes64<Zmm8, 8>::run};
    cores[run.channels == 1 ? 0 : run.channels == 2 ? 1 : run.channels == 4 ? 2 : 3](bank, run);
}

void lane_core_avx512_half(LaneBank &bank, const LaneRun &run) {
    static constexpr LaneCore cores[] = {Lanes64<Ymm4, 1>::run, Lanes64<Ymm4, 2>::run,
                                         Lanes64<Ymm4, 3>::run, Lanes64<Ymm4, 4>::run};
    cores[(run.channels < 4 ? run.channels : 4) - 1](bank, run);
}

}  // namespace peq
