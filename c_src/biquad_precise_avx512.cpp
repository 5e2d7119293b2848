// biquad_precise_avx512.cpp - the precise cascade on AVX-512 (F, VL, DQ,
// BW): the AVX2 path's structure (biquad_precise_avx2.cpp) in 512-bit
// vectors of 8 sections, as many as the exact path's 256-bit vectors hold,
// bit-exact to the plain loop over biquad_precise16 / 32. Compiled with
// -mavx512f -mavx512vl -mavx512dq -mavx512bw; called only when the CPU has
// them. The bank and job driver are biquad_precise_simd.h's, the passes
// biquad_precise_pass.h's, instantiated over this file's traits (local to it).
//
// What AVX-512 changes: the compares write mask registers, which the blends,
// the band activity and the clamp read directly (no vector of all-ones
// lanes, no byte blend); a job's input window is one valignq; the 32
// registers keep the delay lines of a pass's vectors, their temporaries
// and the constants without spills.
//
// Scaling and overflow, as on the AVX2 path: 64-bit lanes, values in the
// lower word; the five exact products summed modulo 2^64, exact for the
// sections the driver sends (sum |c| <= 2^32 - 16: |sum| <= 2^63 - 2^35);
// twice the residual in the lanes (|2r| <= 2^31) and the residual term
// rounded as ((2F + 2^63 + 2^31) >> 32) - 2^31, a logical shift of a value
// in [0, 2^64); P + 2^(s-1) clamped to the plain kernel's clamp points.
//
// GCC 12's 512-bit intrinsics build their unused merge operand from a
// self-initialised variable, which -W(maybe-)uninitialized reports once they
// are inlined (at the header's lines, where this takes effect).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

#include "biquad_precise_pass.h"
#include "biquad_precise_simd.h"

namespace peq {

namespace {

using vec = __m512i;
using mask = __mmask8;     // a bit a 64-bit lane
using mask32 = __mmask16;  // a bit a 32-bit word
constexpr int W = 8;       // sections a vector

// The scale shift as the per-lane shift count the variable shift reads,
// and the clamped 16-bit pass's bound of P for the next band's input
// (Traits::clamp_end).
struct Shift {
    int64_t k1[kPreciseRow];  // the scale shift k, + 1
    // (2^31 - 2^15) 2^s - 1: P at most this has y = P >> s below
    // 2^31 - 2^15, where y + 2^15 does not wrap.
    int64_t hi16[kPreciseRow];
    void set(int L, int k) {
        k1[L] = k + 1;
        const int s = 31 - k;
        hi16[L] = (((int64_t{1} << 31) - (int64_t{1} << 15)) << s) - 1;
    }
};

using Bank = PreciseBank<Shift, 64>;

vec ld(const int64_t *p) { return _mm512_load_si512(p); }
vec ld32(const int32_t *p) { return _mm512_load_si512(p); }
void st(int64_t *p, vec v) { _mm512_store_si512(p, v); }

// The next band's input from an output: for 16-bit samples the rounded
// upper half, saturated, times 2^16; else the output itself.
template <bool Sixteen>
vec forward(vec y) {
    if (!Sixteen) return y;
    const vec top = _mm512_set1_epi32(0x7FFF7FFF);  // 2^31 - 2^15 - 1 in each word
    const vec v = _mm512_add_epi32(_mm512_min_epi32(y, top), _mm512_set1_epi32(1 << 15));
    return _mm512_and_si512(v, _mm512_set1_epi32(static_cast<int32_t>(0xFFFF0000u)));
}

// clamp_end's constants, read through an opaque pointer (PreciseFlow's
// reason: operands, not registers).
struct alignas(64) ClampConsts {
    int64_t flip[W];   // 2^31: the sign bit of 2r's lower word
    int64_t lift[W];   // 2^47: 2^15 in Q's upper word
    uint8_t pick[64];  // bytes 6, 7 of each lane to bytes 2, 3; the rest zero
};
constexpr ClampConsts clamp_consts() {
    ClampConsts c{};
    for (int l = 0; l < W; ++l) {
        c.flip[l] = int64_t{1} << 31;
        c.lift[l] = int64_t{1} << 47;
        for (int b = 0; b < 8; ++b) c.pick[8 * l + b] = 0x80;
        c.pick[8 * l + 2] = static_cast<uint8_t>(8 * (l % 2) + 6);
        c.pick[8 * l + 3] = static_cast<uint8_t>(8 * (l % 2) + 7);
    }
    return c;
}
constexpr ClampConsts kClampConsts = clamp_consts();

struct Traits {
    using vec = peq::vec;
    static constexpr int W = peq::W;
    static constexpr int kAlign = 64;
    using Bank = peq::Bank;
    static constexpr bool kFlowThrees = true;              // Flow groups of three: 32 registers
    static constexpr bool kLongChunks = true;              // 64 steps for 1-2 channels
    static constexpr int64_t kPadBand = int64_t{1} << 40;  // beyond every band index and t
    static vec ld(const int64_t *p) { return peq::ld(p); }
    static void st(int64_t *p, vec v) { peq::st(p, v); }
    template <bool Sixteen>
    static vec forward(vec y) {
        return peq::forward<Sixteen>(y);
    }
    static vec ld32(const int32_t *p) { return peq::ld32(p); }
    static vec sel(mask m, vec if_set, vec if_clear) {
        return _mm512_mask_blend_epi64(m, if_clear, if_set);
    }
    // Lanes R..7 of a, then lanes 0..R-1 of b.
    template <int R>
    static vec window(vec a, vec b) {
        if constexpr (R == 0) {
            (void)b;
            return a;
        } else {
            return _mm512_alignr_epi64(b, a, R);
        }
    }
    static vec add64(vec a, vec b) { return _mm512_add_epi64(a, b); }
    static vec add32(vec a, vec b) { return _mm512_add_epi32(a, b); }
    static vec mul(vec a, vec b) { return _mm512_mul_epi32(a, b); }
    static vec srl32(vec a) { return _mm512_srli_epi64(a, 32); }
    static vec set1_64(int64_t v) { return _mm512_set1_epi64(v); }
    static vec andnot(vec a, vec b) { return _mm512_andnot_si512(a, b); }
    static mask andnot(mask a, mask b) { return _kandn_mask8(a, b); }
    static vec andnot(mask a, vec b) { return _mm512_maskz_mov_epi64(_knot_mask8(a), b); }
    static vec bit_xor(vec a, vec b) { return _mm512_xor_si512(a, b); }
    static vec bit_and(vec a, vec b) { return _mm512_and_si512(a, b); }
    // The words of m where b has a bit set.
    static mask32 bit_and(mask32 m, vec b) { return _mm512_mask_test_epi32_mask(m, b, b); }
    static vec min32(vec a, vec b) { return _mm512_min_epi32(a, b); }
    static mask32 gt32(vec a, vec b) { return _mm512_cmpgt_epi32_mask(a, b); }
    static vec bit_or(vec a, vec b) { return _mm512_or_si512(a, b); }
    static mask32 bit_or(mask32 a, mask32 b) { return _kor_mask16(a, b); }
    // A flag vector with the lanes (words) of m set.
    static vec bit_or(vec flag, mask m) {
        return _mm512_mask_mov_epi64(flag, m, _mm512_set1_epi64(-1));
    }
    static vec bit_or(vec flag, mask32 m) {
        return _mm512_mask_mov_epi32(flag, m, _mm512_set1_epi32(-1));
    }
    static bool any(vec a) { return _mm512_test_epi64_mask(a, a) != 0; }
    static bool any(mask32 m) { return m != 0; }
    static mask gt64(vec a, vec b) { return _mm512_cmpgt_epi64_mask(a, b); }
    static mask gt_index(vec a, vec b) { return _mm512_cmpgt_epi64_mask(a, b); }
    // The scale shift by the lane's count.
    static vec shift_up(vec p, const Shift &sh, int L) {
        return _mm512_sllv_epi64(p, ld(sh.k1 + L));
    }
    // By the sign bit of each lane of p.
    static vec by_sign(vec p, vec if_neg, vec if_nonneg) {
        return _mm512_mask_blend_epi64(_mm512_movepi64_mask(p), if_nonneg, if_neg);
    }
    // The clamped pass's step from P: P clamped to the clamp points with a
    // 64-bit max and min, which leave y0 the saturated value and 2r0 zero
    // there (a clamp point's residual), as the plain kernel's, without the
    // compare's mask on the way from P to y0, 2r0 and the next band's input
    // (on Zen 5 a compare into a mask register and a blend by it cost more
    // than the two). The compare of v = P + span_off against span, off that
    // way, flags the clamped lanes.
    // For 16-bit samples, the next band's input, forward<true>(y0), from P
    // clamped to [lo, hi16] instead (Shift::hi16): Q's upper word + 2^15
    // (with 2^47, which does not wrap there) with its low 16 bits clear, one
    // byte shuffle; y0 of at least 2^31 - 2^15 and the upper clamp give
    // 2^31 - 2^15 - 1, which rounds to 2^31 - 2^16 as forward<true>'s bound
    // does, the lower one -2^31.
    static constexpr bool kClampEnd = true;
    template <bool Sixteen>
    static void clamp_end(vec p, vec v, const Bank &bk, int L, vec &flag, vec &y0, vec &r0,
                          vec &own) {
        const ClampConsts *kc = &kClampConsts;
        __asm__("" : "+r"(kc));
        flag = bit_or(flag, _mm512_cmpgt_epi64_mask(v, ld(bk.span + L)));
        const vec m = _mm512_max_epi64(p, ld(bk.lo + L));
        const vec q = shift_up(_mm512_min_epi64(m, ld(bk.hi + L)), bk.shift, L);
        y0 = srl32(q);
        r0 = _mm512_xor_si512(q, ld(kc->flip));
        if (Sixteen) {
            const vec q16 = shift_up(_mm512_min_epi64(m, ld(bk.shift.hi16 + L)), bk.shift, L);
            own = _mm512_shuffle_epi8(_mm512_add_epi64(q16, ld(kc->lift)),
                                      _mm512_load_si512(kc->pick));
        } else {
            own = y0;
        }
    }
    template <int C, bool Sixteen>
    using Pass = PreciseLane<Traits, C, Sixteen>;
    template <int C, bool Sixteen, bool Clamp>
    using Flow = PreciseFlow<Traits, C, Sixteen, Clamp>;
};

}  // namespace

void precise_cascade_avx512(Global_structure *g, PRECISE_STATE *ps) {
    precise_cascade_lanes<Traits>(g, ps);
}

}  // namespace peq
