// biquad_lanes_sse41.h - the Sse41 vector traits (4 lanes of 32 bits a vector) of the
// lane core (biquad_lanes_simd.h) and the attenuation (attenuate_simd.h).
// Included only by units compiled with -msse4.1, called only when the CPU has
// it. Internal linkage: every unit holds its own instances.
#ifndef PEQ_BIQUAD_LANES_SSE41_H
#define PEQ_BIQUAD_LANES_SSE41_H

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

namespace {

struct Sse41 {
    using vec = __m128i;
    static constexpr int W = 4;
    static vec load(const int32_t *p) { return _mm_load_si128(reinterpret_cast<const vec *>(p)); }
    static vec loadu(const int32_t *p) { return _mm_loadu_si128(reinterpret_cast<const vec *>(p)); }
    static void store(int32_t *p, vec v) { _mm_store_si128(reinterpret_cast<vec *>(p), v); }
    static vec set1(int32_t v) { return _mm_set1_epi32(v); }
    static vec odd_down(vec v) { return _mm_shuffle_epi32(v, 0xF5); }
    static vec mul_even(vec a, vec b) { return _mm_mul_epi32(a, b); }
    static vec add(vec a, vec b) { return _mm_add_epi32(a, b); }
    static vec sub(vec a, vec b) { return _mm_sub_epi32(a, b); }
    static vec take_odd(vec e, vec o) { return _mm_blend_epi16(odd_down(e), o, 0xCC); }
    static vec max(vec a, vec b) { return _mm_max_epi32(a, b); }
    static vec min(vec a, vec b) { return _mm_min_epi32(a, b); }
    // No per-lane shift before AVX2: multiply by 2^k (|a * 2^k| <= 2^30).
    static vec scale(vec a, vec, vec pow2) { return _mm_mullo_epi32(a, pow2); }
    static vec bit_and(vec a, vec b) { return _mm_and_si128(a, b); }
    static vec bit_or(vec a, vec b) { return _mm_or_si128(a, b); }
    static vec select(vec m, vec s, vec c) { return _mm_blendv_epi8(c, s, m); }
    static vec gt(vec a, vec b) { return _mm_cmpgt_epi32(a, b); }
    // Lanes R..3 of a, then lanes 0..R-1 of b.
    template <int R>
    static vec window(vec a, vec b) {
        return _mm_alignr_epi8(b, a, 4 * R);
    }
    // Half vectors: lanes 0..1 zero-extended to the two 64-bit lanes, and
    // back (lanes 2..3 repeat 0..1).
    static vec spread(vec v) { return _mm_cvtepu32_epi64(v); }
    static vec gather_even(vec v) { return _mm_shuffle_epi32(v, 0x88); }
    // A half vector's inputs with two columns: lanes 2, 3 of `below`.
    static vec feed_half2(vec below, vec) { return _mm_unpackhi_epi32(below, below); }
    // The attenuation's (attenuate_simd.h).
    static vec loadu16(const int16_t *p) { return _mm_loadu_si128(reinterpret_cast<const vec *>(p)); }
    static void storeu16(int16_t *p, vec v) { _mm_storeu_si128(reinterpret_cast<vec *>(p), v); }
    static void storeu(int32_t *p, vec v) { _mm_storeu_si128(reinterpret_cast<vec *>(p), v); }
    static vec set1_16(int16_t v) { return _mm_set1_epi16(v); }
    static vec mul16_lo(vec a, vec b) { return _mm_mullo_epi16(a, b); }
    static vec mul16_hi(vec a, vec b) { return _mm_mulhi_epi16(a, b); }
    static vec unpack16_lo(vec lo, vec hi) { return _mm_unpacklo_epi16(lo, hi); }
    static vec unpack16_hi(vec lo, vec hi) { return _mm_unpackhi_epi16(lo, hi); }
    static vec pack_sat16(vec a, vec b) { return _mm_packs_epi32(a, b); }
    static vec mul_lo(vec a, vec b) { return _mm_mullo_epi32(a, b); }
    template <int N>
    static vec sra(vec a) {
        return _mm_srai_epi32(a, N);
    }
    template <int N>
    static vec sll(vec a) {
        return _mm_slli_epi32(a, N);
    }
};

}  // namespace

#endif  // PEQ_BIQUAD_LANES_SSE41_H
