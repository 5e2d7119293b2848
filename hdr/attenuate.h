// attenuate.h - the attenuation stage: every sample of the frame times the
// gain of the attenuation, from the input buffer to the output buffer.
//
// Scaling and overflow. The gain g is Q11 (2048 is 1.0), at most 20480.
// 16-bit samples: g * x is exact in 32 bits (|g * x| <= 2^15 * 20480 < 2^30),
// floored by >> 11 and saturated to 16 bits. 32-bit samples: (x * g) >> 16
// is x * gain / 32, saturated to 27 bits, and the factor 32 is restored
// (the 5 lowest bits end clear).
#ifndef PEQ_ATTENUATE_H
#define PEQ_ATTENUATE_H

#include <cstddef>
#include <cstdint>

#include "biquad_fast.h"
#include "para_eq.h"

namespace peq {

// One sample, the definition.
int16_t attenuate16_plain(int16_t x, int16_t gain_q11);
int32_t attenuate32_plain(int32_t x, int16_t gain_q11);

// out[p] = attenuate*_plain(in[p], gain_q11) for p < n, in order, with the
// vector body of `path` (sse41, avx2) when available, else sample by sample.
// in and out may be the same buffer or overlap any way: the vector bodies
// run only when they are the same or disjoint.
void attenuate16(const int16_t *in, int16_t *out, ptrdiff_t n, int16_t gain_q11,
                 CascadePath path);
void attenuate32(const int32_t *in, int32_t *out, ptrdiff_t n, int16_t gain_q11,
                 CascadePath path);

// The stage on the frame of the instance, on the path the driver chose.
void attenuate_frame(Global_structure *global_ptr, CascadePath path);

#if defined(PEQ_HAVE_X86_PATHS)
// The vector bodies (attenuate_simd.h, instantiated in biquad_sse41.cpp and
// biquad_avx2.cpp): whole vectors of the n samples from in to out, which are
// the same buffer or disjoint; they return how many samples they did (the
// caller does the rest).
ptrdiff_t attenuate16_sse41(const int16_t *in, int16_t *out, ptrdiff_t n, int16_t gain_q11);
ptrdiff_t attenuate32_sse41(const int32_t *in, int32_t *out, ptrdiff_t n, int16_t gain_q11);
ptrdiff_t attenuate16_avx2(const int16_t *in, int16_t *out, ptrdiff_t n, int16_t gain_q11);
ptrdiff_t attenuate32_avx2(const int32_t *in, int32_t *out, ptrdiff_t n, int16_t gain_q11);
#endif

}  // namespace peq

#endif  // PEQ_ATTENUATE_H
