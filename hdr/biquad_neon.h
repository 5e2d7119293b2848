// biquad_neon.h - the cascade on NEON (Advanced SIMD): AArch64, where it is
// chosen at build time, and ARMv7-A with NEON, where it is chosen at run time
// from the kernel's HWCAP bits. Bit-exact to the plain loop over biquad /
// biquad2, like every path of biquad_fast.h.
//
// In place, section by section, with a few hundred bytes of stack (no
// staging): four lanes of 32 bits are C channels times P = 4 / C successive
// bands of one job (C = 4, 2 or 1), the band pipeline of biquad_fast.h held
// in one vector: at step t lane (p, c) runs band j0 + p of channel c on
// sample t - p, whose input is what lane (p - 1, c) produced one step
// earlier. Terms are upper words of exact 32x32 products (SMULL/SMULL2 and
// UZP2; VMULL and VSHRN on ARMv7), summed modulo 2^32, which is exact for
// sections that pass section_sum_fits_32; the end is a saturating shift by
// k + 1 with bit 0 cleared (2 * sat_bits(acc * 2^k, 31)). A band group with
// a section that does not pass runs the plain kernels instead.
#ifndef PEQ_BIQUAD_NEON_H
#define PEQ_BIQUAD_NEON_H

#include "para_eq.h"

namespace peq {

// True when this build has the NEON core and this CPU runs it. Known at
// build time on AArch64, so that the frame's dispatch to the core is a tail
// call there.
#if defined(__aarch64__)
inline bool neon_available() { return true; }  // Advanced SIMD is part of every AArch64 core
#else
bool neon_available();
#endif

// The frame buffer through every enabled channel's bands, in place.
void cascade_neon(Global_structure *global_ptr);

}  // namespace peq

#endif  // PEQ_BIQUAD_NEON_H
