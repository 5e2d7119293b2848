// biquad_lanes_avx2.h - the Avx2 vector traits (8 lanes of 32 bits a vector) of the
// lane core (biquad_lanes_simd.h) and the attenuation (attenuate_simd.h).
// Included only by units compiled with -mavx2, called only when the CPU has
// it. Internal linkage: every unit holds its own instances.
#ifndef PEQ_BIQUAD_LANES_AVX2_H
#define PEQ_BIQUAD_LANES_AVX2_H

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

namespace {

struct Avx2 {
    using vec = __m256i;
    static constexpr int W = 8;
    static vec load(const int32_t *p) { return _mm256_load_si256(reinterpret_cast<const vec *>(p)); }
    static vec loadu(const int32_t *p) {
        return _mm256_loadu_si256(reinterpret_cast<const vec *>(p));
    }
    static void store(int32_t *p, vec v) { _mm256_store_si256(reinterpret_cast<vec *>(p), v); }
    static vec set1(int32_t v) { return _mm256_set1_epi32(v); }
    static vec odd_down(vec v) { return _mm256_shuffle_epi32(v, 0xF5); }
    static vec mul_even(vec a, vec b) { return _mm256_mul_epi32(a, b); }
    static vec add(vec a, vec b) { return _mm256_add_epi32(a, b); }
    static vec sub(vec a, vec b) { return _mm256_sub_epi32(a, b); }
    static vec take_odd(vec e, vec o) { return _mm256_blend_epi32(odd_down(e), o, 0xAA); }
    static vec max(vec a, vec b) { return _mm256_max_epi32(a, b); }
    static vec min(vec a, vec b) { return _mm256_min_epi32(a, b); }
    static vec scale(vec a, vec shift, vec) { return _mm256_sllv_epi32(a, shift); }
    static vec bit_and(vec a, vec b) { return _mm256_and_si256(a, b); }
    static vec bit_or(vec a, vec b) { return _mm256_or_si256(a, b); }
    static vec select(vec m, vec s, vec c) { return _mm256_blendv_epi8(c, s, m); }
    static vec gt(vec a, vec b) { return _mm256_cmpgt_epi32(a, b); }
    // 16-bit input terms (the lane core's words form).
    static constexpr bool kWords = true;
    static vec madd16(vec a, vec b) { return _mm256_madd_epi16(a, b); }
    static vec low_words_of(vec a, vec lo) { return _mm256_blend_epi16(a, lo, 0x55); }
    template <int N>
    static vec srl(vec a) {
        return _mm256_srli_epi32(a, N);
    }
    // Lanes R..7 of a, then lanes 0..R-1 of b (alignr works per 128-bit half).
    template <int R>
    static vec window(vec a, vec b) {
        const vec mid = _mm256_permute2x128_si256(a, b, 0x21);  // a.hi, b.lo
        if constexpr (R < 4) {
            return _mm256_alignr_epi8(mid, a, 4 * R);
        } else if constexpr (R == 4) {
            return mid;
        } else {
            return _mm256_alignr_epi8(b, mid, 4 * (R - 4));
        }
    }
    // Half vectors: lanes 0..3 zero-extended to the four 64-bit lanes, and
    // back (lanes 4..7 repeat 0..3).
    static vec spread(vec v) { return _mm256_cvtepu32_epi64(_mm256_castsi256_si128(v)); }
    static vec gather_even(vec v) {
        return _mm256_permutevar8x32_epi32(v, _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6));
    }
    // A half vector's inputs with two columns: lanes 6, 7 of `below`, then
    // the 64-bit lanes 0, 1 of `own`.
    static vec feed_half2(vec below, vec own) {
        return _mm256_permute2x128_si256(_mm256_unpackhi_epi32(below, below), own, 0x21);
    }
    // Two halves (the lane core's steady2h): words of b where M has a bit,
    // the 64-bit lanes M selects, and the even words of lo then of hi.
    template <int M>
    static vec blend(vec a, vec b) {
        return _mm256_blend_epi32(a, b, M);
    }
    template <int M>
    static vec permute64(vec a) {
        return _mm256_permute4x64_epi64(a, M);
    }
    static vec spread_load(const int32_t *p) {  // p[0 .. 3] to the even words
        return _mm256_cvtepu32_epi64(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)));
    }
    static vec lane_order2(vec lo, vec hi) {
        return _mm256_permutevar8x32_epi32(_mm256_blend_epi32(lo, hi, 0xAA),
                                           _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7));
    }
    // The attenuation's (attenuate_simd.h).
    static vec loadu16(const int16_t *p) {
        return _mm256_loadu_si256(reinterpret_cast<const vec *>(p));
    }
    static void storeu16(int16_t *p, vec v) { _mm256_storeu_si256(reinterpret_cast<vec *>(p), v); }
    static void storeu(int32_t *p, vec v) { _mm256_storeu_si256(reinterpret_cast<vec *>(p), v); }
    static vec set1_16(int16_t v) { return _mm256_set1_epi16(v); }
    static vec mul16_lo(vec a, vec b) { return _mm256_mullo_epi16(a, b); }
    static vec mul16_hi(vec a, vec b) { return _mm256_mulhi_epi16(a, b); }
    static vec unpack16_lo(vec lo, vec hi) { return _mm256_unpacklo_epi16(lo, hi); }
    static vec unpack16_hi(vec lo, vec hi) { return _mm256_unpackhi_epi16(lo, hi); }
    static vec pack_sat16(vec a, vec b) { return _mm256_packs_epi32(a, b); }
    static vec mul_lo(vec a, vec b) { return _mm256_mullo_epi32(a, b); }
    template <int N>
    static vec sra(vec a) {
        return _mm256_srai_epi32(a, N);
    }
    template <int N>
    static vec sll(vec a) {
        return _mm256_slli_epi32(a, N);
    }
    template <int N>
    static vec sll64(vec a) {
        return _mm256_slli_epi64(a, N);
    }
};

}  // namespace

#endif  // PEQ_BIQUAD_LANES_AVX2_H
