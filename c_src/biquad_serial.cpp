// biquad_serial.cpp - short cascades as software pipelines in general-purpose
// registers (biquad_serial.h).
//
// Scaling and overflow. The plain kernels' arithmetic, section by section:
// every term is the upper word of an exact 32x32 product (a 16-bit sample x
// enters as X = x * 2^16, so (b * x) >> 16 = (b * X) >> 32), the five terms
// are summed in 64 bits (no wrap: |sum| < 5 * 2^31), scaled by 2^k and
// saturated to 31 bits. The sum acc needs no clamp when -2^(30-k) <= acc <=
// 2^(30-k) - 1, and then the internal output is y = acc * 2^(k+1), a shift
// (|acc| < 2^34, so acc * 2^(k+1) < 2^41 never overflows); outside it y is
// that product clamped to [-2^31, 2^31 - 2], which is 2 * section_saturate(acc,
// k), the plain kernels' value. A 16-bit band's output
// y >> 16 enters the next band as y & 0xFFFF0000; a 16-bit channel's output is
// y >> 16 (a floor, no rounding).
#include "biquad_serial.h"

#include "biquad.h"
#include "fixed_ops.h"

#include <type_traits>

namespace peq {
namespace {

// One section: coefficients, the bounds of its unclamped sums, and its delay
// line in the common domain, outputs sign-extended to 64 bits.
struct Section {
    int32_t b0, b1, b2, a1, a2;
    int32_t up;      // k + 1: y = acc * 2^up when acc needs no clamp
    int64_t lo, hi;  // -2^(30-k), 2^(30-k) - 1: the sums that need no clamp
    int64_t x1, x2;  // inputs, common domain
    int64_t y1, y2;  // outputs
};

// A 16-bit sample or delay-line pattern in the common domain, and back.
int64_t widen16(int32_t pattern) {
    return static_cast<int32_t>(static_cast<uint32_t>(pattern) << 16);
}
int32_t pattern16(int64_t x) {
    return static_cast<int32_t>(static_cast<uint32_t>(x) >> 16);
}

int64_t to_lane(PEQ_I16 x) { return widen16(x); }
int64_t to_lane(PEQ_I32 x) { return x; }
PEQ_I16 from_lane(int64_t y, PEQ_I16) { return static_cast<PEQ_I16>(y >> 16); }
PEQ_I32 from_lane(int64_t y, PEQ_I32) { return static_cast<PEQ_I32>(y); }

Section load(const FILTER_COEF_FIXED &c, const FILTER_VARS_16 &v) {
    const int32_t k = scale_shift(c.scalefactor);
    return {c.b0, c.b1, c.b2, c.a1, c.a2, k + 1, -(int64_t{1} << (30 - k)),
            (int64_t{1} << (30 - k)) - 1,
            widen16(v.x1), widen16(v.x2), v.y1, v.y2};
}
Section load(const FILTER_COEF_FIXED &c, const FILTER_VARS &v) {
    const int32_t k = scale_shift(c.scalefactor);
    return {c.b0, c.b1, c.b2, c.a1, c.a2, k + 1, -(int64_t{1} << (30 - k)),
            (int64_t{1} << (30 - k)) - 1,
            v.x1, v.x2, v.y1, v.y2};
}
void store(const Section &s, FILTER_VARS_16 &v) {
    v.x1 = pattern16(s.x1);
    v.x2 = pattern16(s.x2);
    v.y1 = static_cast<PEQ_I32>(s.y1);
    v.y2 = static_cast<PEQ_I32>(s.y2);
}
void store(const Section &s, FILTER_VARS &v) {
    v.x1 = static_cast<PEQ_I32>(s.x1);
    v.x2 = static_cast<PEQ_I32>(s.x2);
    v.y1 = static_cast<PEQ_I32>(s.y1);
    v.y2 = static_cast<PEQ_I32>(s.y2);
}

// One sample of one section. The four terms that do not wait on y1 are summed
// first, so that the chain from y1 to y0 is the a1 product, its shift, one
// add, the scale shift and two conditional moves (the clamp, decided from acc
// beside the shift). A branch for the rare saturating sample measured no
// faster on unclipped audio and far slower on clipped audio, where it missed
// on every other sample.
constexpr int64_t kYLow = -(int64_t{1} << 31);     // 2 * -2^30
constexpr int64_t kYHigh = (int64_t{1} << 31) - 2;  // 2 * (2^30 - 1)

inline __attribute__((always_inline)) void section_step(Section &s, int64_t x0) {
    int64_t part = int64_t{mul32x32_hi_s64(s.b0, x0)} + mul32x32_hi_s64(s.b1, s.x1) +
                   mul32x32_hi_s64(s.b2, s.x2) + mul32x32_hi_s64(s.a2, s.y2);
#if defined(__x86_64__)
    // Summed as written: GCC would otherwise reassociate the a1 term into the
    // middle of the sum, putting more adds on the chain.
    __asm__("" : "+r"(part));
#endif
    const int64_t acc = part + mul32x32_hi_s64(s.a1, s.y1);
    // 2 * sat_bits(acc * 2^k, 31) = clamp(acc * 2^(k+1), 2 * -2^30, 2 * (2^30 - 1)),
    // and acc * 2^(k+1) leaves that range exactly when acc leaves [lo, hi].
    const int64_t y0 = clamp_by64(shl64(acc, s.up), acc, s.lo, s.hi, kYLow, kYHigh);
    s.x2 = s.x1;
    s.x1 = x0;
    s.y2 = s.y1;
    s.y1 = y0;
}

// C channels of B sections each, in place. Step t: section j of every
// channel takes sample t - j, its input the output section j - 1 gave at
// step t - 1 (sections go downwards, so that one is still in y1), and the
// last section finishes sample t - B + 1. Steps B - 1 .. count - 1 run every
// section; the steps before and after run each section on its own samples.
template <typename S, int C, int B>
void pipeline(S *const *x, ptrdiff_t stride, ptrdiff_t count, const FILTER_COEF_FIXED *const *coef,
              void *const *vars) {
    using V = typename std::conditional<sizeof(S) == 2, FILTER_VARS_16, FILTER_VARS>::type;
    // Every section's input after the first is the previous one's output,
    // its 16-bit frame sample where the samples are 16-bit.
    constexpr int64_t xmask = sizeof(S) == 2 ? ~int64_t{0xFFFF} : ~int64_t{0};
    Section sec[C][B];
    _Pragma("GCC unroll 2")
    for (int c = 0; c < C; ++c) {
        _Pragma("GCC unroll 4")
        for (int j = 0; j < B; ++j) sec[c][j] = load(coef[c][j], static_cast<V *>(vars[c])[j]);
    }
    // At the pipeline's ends each section runs on its own samples only.
    auto edge_step = [&](ptrdiff_t t) __attribute__((always_inline)) {
        _Pragma("GCC unroll 2")
        for (int c = 0; c < C; ++c) {
            _Pragma("GCC unroll 4")
            for (int j = B - 1; j >= 0; --j) {
                if (t - j < 0 || t - j >= count) continue;
                const int64_t x0 = j == 0 ? to_lane(x[c][t * stride]) : sec[c][j - 1].y1 & xmask;
                section_step(sec[c][j], x0);
            }
            const ptrdiff_t done = t - (B - 1);
            if (done >= 0 && done < count) x[c][done * stride] = from_lane(sec[c][B - 1].y1, S{});
        }
    };
    const ptrdiff_t full_from = B - 1, full_to = count;
    ptrdiff_t t = 0;
    for (; t < full_from && t < count + B - 1; ++t) edge_step(t);
    // Steps B - 1 .. count - 1 (none when count < B).
    const S *in[C];
    S *out[C];
    for (int c = 0; c < C; ++c) {
        in[c] = x[c] + (t < full_to ? t : 0) * stride;
        out[c] = x[c] + (t < full_to ? t - (B - 1) : 0) * stride;
    }
    for (; t < full_to; ++t) {
        _Pragma("GCC unroll 2")
        for (int c = 0; c < C; ++c) {
            const int64_t fresh = to_lane(*in[c]);
            _Pragma("GCC unroll 4")
            for (int j = B - 1; j >= 1; --j) section_step(sec[c][j], sec[c][j - 1].y1 & xmask);
            section_step(sec[c][0], fresh);
            *out[c] = from_lane(sec[c][B - 1].y1, S{});
            in[c] += stride;
            out[c] += stride;
        }
    }
    for (; t < count + B - 1; ++t) edge_step(t);
    _Pragma("GCC unroll 2")
    for (int c = 0; c < C; ++c) {
        _Pragma("GCC unroll 4")
        for (int j = 0; j < B; ++j) store(sec[c][j], static_cast<V *>(vars[c])[j]);
    }
}

template <typename S, typename V>
void chain(S *x, ptrdiff_t stride, ptrdiff_t count, const FILTER_COEF_FIXED *coef, V *vars,
           int32_t bands) {
    if (count <= 0) return;
    S *const xs[1] = {x};
    const FILTER_COEF_FIXED *const cs[1] = {coef};
    void *const vs[1] = {vars};
    switch (bands) {
        case 1: pipeline<S, 1, 1>(xs, stride, count, cs, vs); break;
        case 2: pipeline<S, 1, 2>(xs, stride, count, cs, vs); break;
        case 3: pipeline<S, 1, 3>(xs, stride, count, cs, vs); break;
        case 4: pipeline<S, 1, 4>(xs, stride, count, cs, vs); break;
        default: break;
    }
}

template <typename S, typename V>
void pair(S *const (&x)[2], ptrdiff_t stride, ptrdiff_t count,
          const FILTER_COEF_FIXED *const (&coef)[2], V *const (&vars)[2], int32_t bands) {
    if (count <= 0) return;
    void *const vs[2] = {vars[0], vars[1]};
    switch (bands) {
        case 1: pipeline<S, 2, 1>(x, stride, count, coef, vs); break;
        case 2: pipeline<S, 2, 2>(x, stride, count, coef, vs); break;
        default: break;
    }
}

}  // namespace

void serial_chain16(PEQ_I16 *x, ptrdiff_t stride, ptrdiff_t count, const FILTER_COEF_FIXED *coef,
                    FILTER_VARS_16 *vars, int32_t bands) {
    chain(x, stride, count, coef, vars, bands);
}

void serial_chain32(PEQ_I32 *x, ptrdiff_t stride, ptrdiff_t count, const FILTER_COEF_FIXED *coef,
                    FILTER_VARS *vars, int32_t bands) {
    chain(x, stride, count, coef, vars, bands);
}

void serial_pair16(PEQ_I16 *const (&x)[2], ptrdiff_t stride, ptrdiff_t count,
                   const FILTER_COEF_FIXED *const (&coef)[2], FILTER_VARS_16 *const (&vars)[2],
                   int32_t bands) {
    pair(x, stride, count, coef, vars, bands);
}

void serial_pair32(PEQ_I32 *const (&x)[2], ptrdiff_t stride, ptrdiff_t count,
                   const FILTER_COEF_FIXED *const (&coef)[2], FILTER_VARS *const (&vars)[2],
                   int32_t bands) {
    pair(x, stride, count, coef, vars, bands);
}

}  // namespace peq
