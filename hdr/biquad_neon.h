// biquad_neon.h - the cascade on NEON (Advanced SIMD): AArch64, where it is
// chosen at build time, and ARMv7-A with NEON, where it is chosen at run time
// from the kernel's HWCAP bits. Bit-exact to the plain loop over biquad /
// biquad2, like every path of biquad_fast.h.
//
// In place, section by section, within a small stack (no staging; the lanes'
// coefficients and delay lines stay in registers): four lanes of 32 bits are
// C channels times up to P = 4 / C successive bands of one job (C = 4, 2 or
// 1; at most 2 on ARMv7), the band pipeline of biquad_fast.h held in one
// vector: at step t lane (p, c) runs band j0 + p of channel c on sample t - p,
// whose input is what lane (p - 1, c) produced one step earlier. The five
// terms are summed modulo 2^32, which is exact for sections that pass
// section_sum_fits_32; the delay line's outputs are kept halved (s = y / 2),
// so that every term of an even operand is one SQDMULH, and only the terms of
// 32-bit frame samples, which may be odd, are upper words of SMULL/SMULL2
// products. The end is a saturating shift by k + 1 (2s with bit 0 cleared,
// s after a shift by one). A band with a section that does not pass runs the
// plain kernels instead (biquad_neon.cpp: the arithmetic).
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
