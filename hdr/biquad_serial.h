// biquad_serial.h - short cascades in general-purpose registers, bit-exact to
// the plain kernels biquad and biquad2.
//
// A job of one to four sections of one channel, or one or two sections of
// each of two channels, is bound by the latency of one recurrence per sample:
// y(n) waits on a1 * y(n - 1). A lane step runs that recurrence through a long
// vector chain, and the few sections of such a job fill few lanes. Here each
// section runs in scalar 64-bit registers as a software pipeline: section j
// handles sample n - j while section j - 1 handles sample n - j + 1, so the
// recurrences of all the job's sections are independent within a step and
// interleave in the integer pipes. A recurrence's chain is one 64-bit multiply,
// its shift, one add, the scale shift and two conditional moves (the clamp);
// the four other terms are formed off it.
#ifndef PEQ_BIQUAD_SERIAL_H
#define PEQ_BIQUAD_SERIAL_H

#include <cstddef>
#include <cstdint>

#include "para_eq.h"

namespace peq {

constexpr int32_t kSerialBands = 4;      // a mono chain's most sections
constexpr int32_t kSerialPairBands = 2;  // each channel's most sections in a pair

// One channel's first `bands` sections (1..kSerialBands), in place: x holds
// count samples, stride apart; coef and vars are the channel's bands 0 ..
// bands - 1. The delay lines are read before the first sample and written
// after the last, as the plain loop leaves them.
void serial_chain16(PEQ_I16 *x, ptrdiff_t stride, ptrdiff_t count, const FILTER_COEF_FIXED *coef,
                    FILTER_VARS_16 *vars, int32_t bands);
void serial_chain32(PEQ_I32 *x, ptrdiff_t stride, ptrdiff_t count, const FILTER_COEF_FIXED *coef,
                    FILTER_VARS *vars, int32_t bands);

// Two channels of `bands` sections each (1..kSerialPairBands), in place,
// their recurrences interleaved: channel c's samples start at x[c], stride
// apart, its coefficients and delay lines at coef[c] and vars[c].
void serial_pair16(PEQ_I16 *const (&x)[2], ptrdiff_t stride, ptrdiff_t count,
                   const FILTER_COEF_FIXED *const (&coef)[2], FILTER_VARS_16 *const (&vars)[2],
                   int32_t bands);
void serial_pair32(PEQ_I32 *const (&x)[2], ptrdiff_t stride, ptrdiff_t count,
                   const FILTER_COEF_FIXED *const (&coef)[2], FILTER_VARS *const (&vars)[2],
                   int32_t bands);

}  // namespace peq

#endif  // PEQ_BIQUAD_SERIAL_H
