// pcm.h - the exchange between a host's float samples and the equaliser's
// 32-bit PCM, shared by the plugin and the test converter so that both sides
// of a comparison convert the same way.
//
// Float to PCM: x * 2^31 rounded to the nearest integer (halves away from
// zero), saturated to [-2^31, 2^31 - 1]; NaN and infinities become 0, since a
// host's NaN carries no level to saturate to. Every float in [-1, 1) whose
// product with 2^31 is whole maps exactly: in particular all 24-bit-deep
// samples, the float WAVs that sox and ffmpeg make from integer PCM.
// PCM to float: s * 2^-31, one rounding to the nearest float. 24-bit-deep
// values come back exactly.
#ifndef PEQ_LV2_PCM_H
#define PEQ_LV2_PCM_H

#include <cmath>
#include <cstdint>

namespace peq_lv2 {

inline int32_t float_to_pcm32(float x) {
    if (!std::isfinite(x)) return 0;
    // Exact: a float times a power of two, in double.
    const double scaled = static_cast<double>(x) * 2147483648.0;
    if (scaled >= 2147483647.0) return INT32_MAX;
    if (scaled <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(std::round(scaled));
}

inline float pcm32_to_float(int32_t s) {
    // s is exact in double; the product by 2^-31 is exact; one rounding to float.
    return static_cast<float>(static_cast<double>(s) * (1.0 / 2147483648.0));
}

}  // namespace peq_lv2

#endif  // PEQ_LV2_PCM_H
