// biquad_sse41.cpp - the lane core's entry and the attenuation bodies on SSE4.1: 4
// lanes of 32 bits a vector.
// Compiled with -msse4.1; called only when the CPU has SSE4.1.
#include "attenuate.h"
#include "biquad_fast.h"
#include "biquad_lanes_sse41.h"

#include "attenuate_simd.h"

// One unit per channel count (biquad_lanes_channels.cpp.in), up to
// kSse41Columns: the driver runs wider jobs as jobs of four.
void peq::lane_core_sse41(LaneBank &bank, const LaneRun &run) {
    static constexpr LaneCore cores[kSse41Columns] = {lane_core_sse41_c1, lane_core_sse41_c2,
                                                      lane_core_sse41_c3, lane_core_sse41_c4};
    cores[(run.channels < kSse41Columns ? run.channels : kSse41Columns) - 1](bank, run);
}

ptrdiff_t peq::attenuate16_sse41(const int16_t *in, int16_t *out, ptrdiff_t n, int16_t gain_q11) {
    return attenuate16_vec<Sse41>(in, out, n, gain_q11);
}

ptrdiff_t peq::attenuate32_sse41(const int32_t *in, int32_t *out, ptrdiff_t n, int16_t gain_q11) {
    return attenuate32_vec<Sse41>(in, out, n, gain_q11);
}
