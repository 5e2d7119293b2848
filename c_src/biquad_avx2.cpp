// biquad_avx2.cpp - the lane core on AVX2: 8 lanes of 32 bits a vector.
// Compiled with -mavx2; called only when the CPU has AVX2.
#include <immintrin.h>

#include "biquad_fast.h"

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
    static vec take_odd(vec e, vec o) { return _mm256_blend_epi32(odd_down(e), o, 0xAA); }
    static vec max(vec a, vec b) { return _mm256_max_epi32(a, b); }
    static vec min(vec a, vec b) { return _mm256_min_epi32(a, b); }
    static vec scale(vec a, vec shift, vec) { return _mm256_sllv_epi32(a, shift); }
    static vec band_and(vec a, vec b) { return _mm256_and_si256(a, b); }
    static vec select(vec m, vec s, vec c) { return _mm256_blendv_epi8(c, s, m); }
    static vec gt(vec a, vec b) { return _mm256_cmpgt_epi32(a, b); }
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
};

}  // namespace

#include "biquad_lanes_simd.h"

void peq::lane_core_avx2(LaneBank &bank, const LaneRun &run) { lane_dispatch<Avx2>(bank, run); }

// Attenuation, 16 samples of 16 bits a step: the 32-bit products g * x from
// their low and high halves, >> 11, and packs' signed saturation to 16 bits
// (unpack and pack both work per 128-bit half, so the order is kept).
ptrdiff_t peq::attenuate16_avx2(const int16_t *in, int16_t *out, ptrdiff_t n, int16_t gain_q11) {
    const __m256i g = _mm256_set1_epi16(gain_q11);
    ptrdiff_t p = 0;
    for (; p + 16 <= n; p += 16) {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(in + p));
        const __m256i lo = _mm256_mullo_epi16(x, g), hi = _mm256_mulhi_epi16(x, g);
        const __m256i y0 = _mm256_srai_epi32(_mm256_unpacklo_epi16(lo, hi), 11);
        const __m256i y1 = _mm256_srai_epi32(_mm256_unpackhi_epi16(lo, hi), 11);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + p), _mm256_packs_epi32(y0, y1));
    }
    return p;
}

// Attenuation, 8 samples of 32 bits a step: (x * g) >> 16 as
// (x >> 16) * g + (((x & 0xFFFF) * g) >> 16), exact in 32 bits (see
// mul32x16_mid_split), clamped to 27 bits, times 32.
ptrdiff_t peq::attenuate32_avx2(const int32_t *in, int32_t *out, ptrdiff_t n, int16_t gain_q11) {
    const __m256i g = _mm256_set1_epi32(gain_q11);
    const __m256i low16 = _mm256_set1_epi32(0xFFFF);
    const __m256i lo = _mm256_set1_epi32(-(1 << 26)), hi = _mm256_set1_epi32((1 << 26) - 1);
    ptrdiff_t p = 0;
    for (; p + 8 <= n; p += 8) {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(in + p));
        const __m256i h = _mm256_mullo_epi32(_mm256_srai_epi32(x, 16), g);
        const __m256i l = _mm256_srai_epi32(_mm256_mullo_epi32(_mm256_and_si256(x, low16), g), 16);
        const __m256i y = _mm256_min_epi32(_mm256_max_epi32(_mm256_add_epi32(h, l), lo), hi);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + p), _mm256_slli_epi32(y, 5));
    }
    return p;
}
