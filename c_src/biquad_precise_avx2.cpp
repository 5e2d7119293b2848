// biquad_precise_avx2.cpp - the precise cascade on AVX2, bit-exact to the
// plain loop over biquad_precise16 / 32. Compiled with -mavx2; called only
// when the CPU has AVX2. The bank and job driver are biquad_precise_simd.h's,
// instantiated over this file's traits (local to it, so no AVX2 body can
// stand in for another file's); the pass and its shifts are here.
//
// Band pipeline, as on the exact paths: the sections (channel, band) of a
// job are lanes, L = band * C + channel; at step t band j handles sample
// t - j, so every section of a step is independent, and the outputs of a step
// moved up by C lanes are the inputs of the next. Unlike the exact paths,
// which run every vector of a step before the next step, a chunk of 32 steps
// is run vector by vector (three at a time, a step apart): a section's
// 64-bit arithmetic needs more registers than a step of all vectors leaves,
// and this way each vector's delay line stays in registers for the chunk.
// Chunks in which no band starts or ends (all but a frame's first and last)
// take the Flow pass instead: no band test, the older terms kept as running
// sums (five registers a vector), two vectors a pass, and the clamp in one
// compare; those are most of a frame's steps.
//
// Scaling and overflow. A lane is 64 bits (4 sections a vector); its values
// sit in the lower word, which is all the signed 32x32 multiply reads. The
// five products are summed modulo 2^64, which is their exact sum: the driver
// runs only sections with sum |c| <= 2^32 - 16, so |sum| <= 2^63 - 2^35. The
// lanes keep twice the residual, 2r (|r| <= 2^30, so 2r fits the word), and
// the residual term 2F = a1 2r1 + a2 2r2 (|2F| <= 2^63 - 2^35) is rounded as
// ((2F + 2^63 + 2^31) >> 32) - 2^31: a value in [0, 2^64), so the logical
// shift is the floor. P + 2^(s-1) is clamped with 64-bit compares to the
// plain kernel's clamp points; with Q = P 2^(k+1) (mod 2^64), y is Q's
// upper word (P's bits s .. s + 31), 2r Q's lower word less 2^31.
#include <immintrin.h>

#include "biquad_precise_pass.h"
#include "biquad_precise_simd.h"

namespace peq {

namespace {

using vec = __m256i;
constexpr int W = 4;                            // sections a vector

// The scale shift as the per-lane shift count AVX2's variable shift reads.
struct Shift {
    int64_t k1[kPreciseRow];  // the scale shift k, + 1
    void set(int L, int k) { k1[L] = k + 1; }
};

using Bank = PreciseBank<Shift, 32>;

vec ld(const int64_t *p) { return _mm256_load_si256(reinterpret_cast<const vec *>(p)); }
vec ld32(const int32_t *p) { return _mm256_load_si256(reinterpret_cast<const vec *>(p)); }
void st(int64_t *p, vec v) { _mm256_store_si256(reinterpret_cast<vec *>(p), v); }
vec sel(vec mask, vec if_set, vec if_clear) { return _mm256_blendv_epi8(if_clear, if_set, mask); }

// Lanes R..3 of a, then lanes 0..R-1 of b (64-bit lanes).
template <int R>
vec window(vec a, vec b) {
    const vec mid = _mm256_permute2x128_si256(a, b, 0x21);  // a.hi, b.lo
    if constexpr (R == 0) {
        return a;
    } else if constexpr (R == 1) {
        return _mm256_alignr_epi8(mid, a, 8);
    } else if constexpr (R == 2) {
        return mid;
    } else {
        return _mm256_alignr_epi8(b, mid, 8);
    }
}

// The next band's input from an output: for 16-bit samples the rounded
// upper half, saturated, times 2^16; else the output itself.
template <bool Sixteen>
vec forward(vec y) {
    if (!Sixteen) return y;
    const vec top = _mm256_set1_epi32(0x7FFF7FFF);  // 2^31 - 2^15 - 1 in each word
    const vec v = _mm256_add_epi32(_mm256_min_epi32(y, top), _mm256_set1_epi32(1 << 15));
    return _mm256_and_si256(v, _mm256_set1_epi32(static_cast<int32_t>(0xFFFF0000u)));
}

struct Traits {
    using vec = peq::vec;
    static constexpr int W = peq::W;
    static constexpr int kAlign = 32;
    using Bank = peq::Bank;
    static constexpr bool kFlowThrees = false;             // Flow groups of two (16 registers)
    static constexpr bool kLongChunks = false;             // chunks of kPreciseSteps
    static constexpr int64_t kPadBand = int64_t{1} << 40;  // beyond every band index and t
    static vec ld(const int64_t *p) { return peq::ld(p); }
    static void st(int64_t *p, vec v) { peq::st(p, v); }
    template <bool Sixteen>
    static vec forward(vec y) { return peq::forward<Sixteen>(y); }
    static vec ld32(const int32_t *p) { return peq::ld32(p); }
    static vec sel(vec mask, vec if_set, vec if_clear) { return peq::sel(mask, if_set, if_clear); }
    template <int R>
    static vec window(vec a, vec b) { return peq::window<R>(a, b); }
    static vec add64(vec a, vec b) { return _mm256_add_epi64(a, b); }
    static vec add32(vec a, vec b) { return _mm256_add_epi32(a, b); }
    static vec mul(vec a, vec b) { return _mm256_mul_epi32(a, b); }
    static vec srl32(vec a) { return _mm256_srli_epi64(a, 32); }
    static vec set1_64(int64_t v) { return _mm256_set1_epi64x(v); }
    static vec andnot(vec a, vec b) { return _mm256_andnot_si256(a, b); }
    static vec bit_xor(vec a, vec b) { return _mm256_xor_si256(a, b); }
    static vec bit_and(vec a, vec b) { return _mm256_and_si256(a, b); }
    static vec min32(vec a, vec b) { return _mm256_min_epi32(a, b); }
    static vec gt32(vec a, vec b) { return _mm256_cmpgt_epi32(a, b); }
    static vec bit_or(vec a, vec b) { return _mm256_or_si256(a, b); }
    static bool any(vec a) { return !_mm256_testz_si256(a, a); }
    static vec gt64(vec a, vec b) { return _mm256_cmpgt_epi64(a, b); }
    static vec gt_index(vec a, vec b) { return _mm256_cmpgt_epi64(a, b); }
    // The scale shift by the lane's count.
    static vec shift_up(vec p, const Shift &sh, int L) { return _mm256_sllv_epi64(p, ld(sh.k1 + L)); }
    // By the sign bit of each lane of p (a blend of doubles: off the
    // multiplier's pipe, unlike the byte blend).
    static vec by_sign(vec p, vec if_neg, vec if_nonneg) {
        return _mm256_castpd_si256(_mm256_blendv_pd(_mm256_castsi256_pd(if_nonneg),
                                                    _mm256_castsi256_pd(if_neg), _mm256_castsi256_pd(p)));
    }
    template <int C, bool Sixteen>
    using Pass = PreciseLane<Traits, C, Sixteen>;
    template <int C, bool Sixteen, bool Clamp>
    using Flow = PreciseFlow<Traits, C, Sixteen, Clamp>;
};

}  // namespace

void precise_cascade_avx2(Global_structure *g, PRECISE_STATE *ps) {
    precise_cascade_lanes<Traits>(g, ps);
}

// The precise attenuation, 16 samples of 16 bits a step: the 32-bit
// products g * x from their low and high halves, + 2^10, >> 11, and packs'
// signed saturation to 16 bits (unpack and pack work per 128-bit half, so
// the order is kept).
ptrdiff_t precise_attenuate16_avx2(const int16_t *in, int16_t *out, ptrdiff_t n, int16_t gain_q11) {
    const vec g = _mm256_set1_epi16(gain_q11);
    const vec half = _mm256_set1_epi32(1 << (ATTNSHIFT - 1));
    ptrdiff_t p = 0;
    for (; p + 16 <= n; p += 16) {
        const vec x = _mm256_loadu_si256(reinterpret_cast<const vec *>(in + p));
        const vec lo = _mm256_mullo_epi16(x, g), hi = _mm256_mulhi_epi16(x, g);
        const vec y0 = _mm256_srai_epi32(_mm256_add_epi32(_mm256_unpacklo_epi16(lo, hi), half), ATTNSHIFT);
        const vec y1 = _mm256_srai_epi32(_mm256_add_epi32(_mm256_unpackhi_epi16(lo, hi), half), ATTNSHIFT);
        _mm256_storeu_si256(reinterpret_cast<vec *>(out + p), _mm256_packs_epi32(y0, y1));
    }
    return p;
}

// The precise attenuation, 8 samples of 32 bits a step: the exact 64-bit
// products of the even and of the odd samples, + 2^10, clamped to the values
// whose >> 11 fits 32 bits, then the logical shift (the same lower word as
// the arithmetic one), the odd results moved up into the odd words.
ptrdiff_t precise_attenuate32_avx2(const int32_t *in, int32_t *out, ptrdiff_t n, int16_t gain_q11) {
    const vec g = _mm256_set1_epi64x(gain_q11);
    const vec half = _mm256_set1_epi64x(1 << (ATTNSHIFT - 1));
    const vec lo = _mm256_set1_epi64x(-(int64_t{1} << (31 + ATTNSHIFT)));
    const vec hi = _mm256_set1_epi64x(((int64_t{1} << 31) - 1) * (int64_t{1} << ATTNSHIFT) +
                                      ((1 << ATTNSHIFT) - 1));
    auto scale = [&](vec x) {
        vec v = _mm256_add_epi64(_mm256_mul_epi32(x, g), half);
        v = sel(_mm256_cmpgt_epi64(lo, v), lo, v);
        v = sel(_mm256_cmpgt_epi64(v, hi), hi, v);
        return _mm256_srli_epi64(v, ATTNSHIFT);
    };
    ptrdiff_t p = 0;
    for (; p + 8 <= n; p += 8) {
        const vec x = _mm256_loadu_si256(reinterpret_cast<const vec *>(in + p));
        const vec even = scale(x), odd = scale(_mm256_srli_epi64(x, 32));
        _mm256_storeu_si256(reinterpret_cast<vec *>(out + p),
                            _mm256_blend_epi32(even, _mm256_slli_epi64(odd, 32), 0xAA));
    }
    return p;
}

}  // namespace peq
