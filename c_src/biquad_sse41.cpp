// biquad_sse41.cpp - the lane core on SSE4.1: 4 lanes of 32 bits a vector.
// Compiled with -msse4.1; called only when the CPU has SSE4.1.
#include <immintrin.h>

#include "biquad_fast.h"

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
    static vec take_odd(vec e, vec o) { return _mm_blend_epi16(odd_down(e), o, 0xCC); }
    static vec max(vec a, vec b) { return _mm_max_epi32(a, b); }
    static vec min(vec a, vec b) { return _mm_min_epi32(a, b); }
    // No per-lane shift before AVX2: multiply by 2^k (|a * 2^k| <= 2^30).
    static vec scale(vec a, vec, vec pow2) { return _mm_mullo_epi32(a, pow2); }
    static vec band_and(vec a, vec b) { return _mm_and_si128(a, b); }
    static vec select(vec m, vec s, vec c) { return _mm_blendv_epi8(c, s, m); }
    static vec gt(vec a, vec b) { return _mm_cmpgt_epi32(a, b); }
    // Lanes R..3 of a, then lanes 0..R-1 of b.
    template <int R>
    static vec window(vec a, vec b) {
        return _mm_alignr_epi8(b, a, 4 * R);
    }
};

}  // namespace

#include "biquad_lanes_simd.h"

void peq::lane_core_sse41(LaneBank &bank, const LaneRun &run) { lane_dispatch<Sse41>(bank, run); }

// Attenuation, as in biquad_avx2.cpp with 8 and 4 samples a step.
ptrdiff_t peq::attenuate16_sse41(const int16_t *in, int16_t *out, ptrdiff_t n, int16_t gain_q11) {
    const __m128i g = _mm_set1_epi16(gain_q11);
    ptrdiff_t p = 0;
    for (; p + 8 <= n; p += 8) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + p));
        const __m128i lo = _mm_mullo_epi16(x, g), hi = _mm_mulhi_epi16(x, g);
        const __m128i y0 = _mm_srai_epi32(_mm_unpacklo_epi16(lo, hi), 11);
        const __m128i y1 = _mm_srai_epi32(_mm_unpackhi_epi16(lo, hi), 11);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + p), _mm_packs_epi32(y0, y1));
    }
    return p;
}

ptrdiff_t peq::attenuate32_sse41(const int32_t *in, int32_t *out, ptrdiff_t n, int16_t gain_q11) {
    const __m128i g = _mm_set1_epi32(gain_q11);
    const __m128i low16 = _mm_set1_epi32(0xFFFF);
    const __m128i lo = _mm_set1_epi32(-(1 << 26)), hi = _mm_set1_epi32((1 << 26) - 1);
    ptrdiff_t p = 0;
    for (; p + 4 <= n; p += 4) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + p));
        const __m128i h = _mm_mullo_epi32(_mm_srai_epi32(x, 16), g);
        const __m128i l = _mm_srai_epi32(_mm_mullo_epi32(_mm_and_si128(x, low16), g), 16);
        const __m128i y = _mm_min_epi32(_mm_max_epi32(_mm_add_epi32(h, l), lo), hi);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + p), _mm_slli_epi32(y, 5));
    }
    return p;
}
