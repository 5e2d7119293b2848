// biquad_precise_sse41.cpp - the precise cascade on SSE4.1, for x86 CPUs
// without AVX2: the AVX2 path's structure (biquad_precise_avx2.cpp) in
// 128-bit vectors of 2 sections, bit-exact to the plain loop over
// biquad_precise16 / 32. Compiled with -msse4.1; called only when the CPU
// has it. The bank and job driver are biquad_precise_simd.h's, instantiated
// over this file's traits (local to it); the pass and its shifts are here.
//
// What SSE4.1 lacks is built from what it has: the per-lane shift by k + 1
// (6 or 3) as both fixed shifts and a blend by the lane's scale; the signed
// 64-bit compare of the clamp from 32-bit compares of the upper words and
// the sign of the difference when they are equal (the unclamped pass, which
// most chunks take, needs only the 32-bit compare); the band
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

#include "biquad_precise_pass.h"
#include "biquad_precise_simd.h"

namespace peq {

namespace {

using vec = __m128i;
constexpr int W = 2;                            // sections a vector

// The scale shift as a blend mask: SSE4.1 has no per-lane 64-bit shifts, so
// the pass shifts by both (6 and 3) and picks by the lane's scale.
struct Shift {
    int64_t shev[kPreciseRow];  // all ones where k = 5 (s = 26), else zero (k = 2, s = 29)
    void set(int L, int k) { shev[L] = k == 5 ? -1 : 0; }
};

using Bank = PreciseBank<Shift, 16>;

vec ld(const int64_t *p) { return _mm_load_si128(reinterpret_cast<const vec *>(p)); }
vec ld32(const int32_t *p) { return _mm_load_si128(reinterpret_cast<const vec *>(p)); }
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

struct Traits {
    using vec = peq::vec;
    static constexpr int W = peq::W;
    static constexpr int kAlign = 16;
    using Bank = peq::Bank;
    static constexpr bool kFlowThrees = false;             // Flow groups of two (16 registers)
    static constexpr bool kLongChunks = false;             // chunks of kPreciseSteps
    static constexpr int64_t kPadBand = int64_t{1} << 30;  // 2^30: the band compares read the lower word
    static vec ld(const int64_t *p) { return peq::ld(p); }
    static void st(int64_t *p, vec v) { peq::st(p, v); }
    template <bool Sixteen>
    static vec forward(vec y) { return peq::forward<Sixteen>(y); }
    static vec ld32(const int32_t *p) { return peq::ld32(p); }
    static vec sel(vec mask, vec if_set, vec if_clear) { return peq::sel(mask, if_set, if_clear); }
    template <int R>
    static vec window(vec a, vec b) { return peq::window<R>(a, b); }
    static vec add64(vec a, vec b) { return _mm_add_epi64(a, b); }
    static vec add32(vec a, vec b) { return _mm_add_epi32(a, b); }
    static vec mul(vec a, vec b) { return _mm_mul_epi32(a, b); }
    static vec srl32(vec a) { return _mm_srli_epi64(a, 32); }
    static vec set1_64(int64_t v) { return _mm_set1_epi64x(v); }
    static vec andnot(vec a, vec b) { return _mm_andnot_si128(a, b); }
    static vec bit_xor(vec a, vec b) { return _mm_xor_si128(a, b); }
    static vec bit_and(vec a, vec b) { return _mm_and_si128(a, b); }
    static vec min32(vec a, vec b) { return _mm_min_epi32(a, b); }
    static vec gt32(vec a, vec b) { return _mm_cmpgt_epi32(a, b); }
    static vec bit_or(vec a, vec b) { return _mm_or_si128(a, b); }
    static bool any(vec a) { return !_mm_testz_si128(a, a); }
    static vec gt64(vec a, vec b) { return peq::gt64(a, b); }
    static vec gt_index(vec a, vec b) { return gt_low(a, b); }
    // The scale shift: both fixed ones (k + 1 = 6 or 3), picked by the
    // lane's scale (a blend of doubles, whole lanes).
    static vec shift_up(vec p, const Shift &sh, int L) {
        return _mm_castpd_si128(_mm_blendv_pd(_mm_castsi128_pd(_mm_slli_epi64(p, 3)),
                                              _mm_castsi128_pd(_mm_slli_epi64(p, 6)),
                                              _mm_castsi128_pd(ld(sh.shev + L))));
    }
    static vec by_sign(vec p, vec if_neg, vec if_nonneg) {
        return _mm_castpd_si128(_mm_blendv_pd(_mm_castsi128_pd(if_nonneg), _mm_castsi128_pd(if_neg),
                                              _mm_castsi128_pd(p)));
    }
    template <int C, bool Sixteen>
    using Pass = PreciseLane<Traits, C, Sixteen>;
    template <int C, bool Sixteen, bool Clamp>
    using Flow = PreciseFlow<Traits, C, Sixteen, Clamp>;
};

}  // namespace

void precise_cascade_sse41(Global_structure *g, PRECISE_STATE *ps) {
    precise_cascade_lanes<Traits>(g, ps);
}

}  // namespace peq
