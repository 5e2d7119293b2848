// attenuate_simd.h - the attenuation's vector bodies, written once over the
// vector traits of the lane core (biquad_lanes_simd.h). Included only by the
// per-ISA sources after their traits, for the same reason as that header.
//
// 16-bit samples, 2W a vector: the 32-bit products g * x from their low and
// high halves, >> 11, and the packs' signed saturation to 16 bits (unpack and
// pack work per 128-bit half, so the order is kept). 32-bit samples, W a
// vector: (x * g) >> 16 as (x >> 16) * g + (((x & 0xFFFF) * g) >> 16), exact
// in 32 bits (mul32x16_mid_split in fixed_ops.h), clamped to 27 bits, times 32.
#ifndef PEQ_ATTENUATE_SIMD_H
#define PEQ_ATTENUATE_SIMD_H

#include "attenuate.h"

namespace peq {

// Expected of the traits besides the lane core's operations:
//   static vec loadu16(const int16_t *p);  static void storeu16(int16_t *p, vec v);
//   static void storeu(int32_t *p, vec v);
//   static vec set1_16(int16_t v);
//   static vec mul16_lo(vec a, vec b);  static vec mul16_hi(vec a, vec b);  // per 16-bit word
//   static vec unpack16_lo(vec lo, vec hi);  static vec unpack16_hi(vec lo, vec hi);
//   static vec pack_sat16(vec a, vec b);    // 32-bit words to 16, signed saturation
//   static vec mul_lo(vec a, vec b);        // low 32 bits of the 32x32 products
//   template <int N> static vec sra(vec a);  template <int N> static vec sll(vec a);

template <typename T>
ptrdiff_t attenuate16_vec(const int16_t *in, int16_t *out, ptrdiff_t n, int16_t gain_q11) {
    using vec = typename T::vec;
    constexpr ptrdiff_t S = 2 * T::W;  // samples a vector
    const vec gain = T::set1_16(gain_q11);
    ptrdiff_t p = 0;
    for (; p + S <= n; p += S) {
        const vec x = T::loadu16(in + p);
        const vec lo = T::mul16_lo(x, gain), hi = T::mul16_hi(x, gain);
        const vec y0 = T::template sra<ATTNSHIFT>(T::unpack16_lo(lo, hi));
        const vec y1 = T::template sra<ATTNSHIFT>(T::unpack16_hi(lo, hi));
        T::storeu16(out + p, T::pack_sat16(y0, y1));
    }
    return p;
}

template <typename T>
ptrdiff_t attenuate32_vec(const int32_t *in, int32_t *out, ptrdiff_t n, int16_t gain_q11) {
    using vec = typename T::vec;
    constexpr ptrdiff_t S = T::W;
    const vec gain = T::set1(gain_q11);
    const vec low16 = T::set1(0xFFFF);
    const vec lo = T::set1(-(1 << 26)), hi = T::set1((1 << 26) - 1);
    ptrdiff_t p = 0;
    for (; p + S <= n; p += S) {
        const vec x = T::loadu(in + p);
        const vec h = T::mul_lo(T::template sra<16>(x), gain);
        const vec l = T::template sra<16>(T::mul_lo(T::bit_and(x, low16), gain));
        const vec y = T::min(T::max(T::add(h, l), lo), hi);
        T::storeu(out + p, T::template sll<5>(y));
    }
    return p;
}

}  // namespace peq

#endif  // PEQ_ATTENUATE_SIMD_H
