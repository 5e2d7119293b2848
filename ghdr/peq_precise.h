/*
 * peq_precise.h - the precision extension: an opt-in arithmetic per instance.
 *
 * By default an instance computes the exact fixed-point arithmetic that
 * firmware and its reference vectors rely on: every product term is floored,
 * and each section's output keeps only the bits of its scale. That floor is a
 * bias of about -0.5 LSB a term, amplified by each section's gain near DC,
 * which grows as the section's frequency falls relative to the sample rate
 * (about -0.07 FS of DC for a 32 Hz shelf at 192 kHz).
 *
 * The precise mode keeps the same designs, scheduler, frame protocol and
 * records, and changes only the per-sample arithmetic: exact products,
 * rounding to nearest, and each section's rounding residual fed back through
 * its own feedback coefficients, so the recursion carries no bias and no
 * amplified rounding noise; 32-bit output keeps every bit (no low bits
 * cleared) and the attenuation rounds instead of flooring. Use it for
 * listening; use the exact mode for firmware verification and reference
 * vectors. A host that never calls these functions gets the exact mode.
 *
 * Memory: the precise mode keeps two rounding residuals per channel and band
 * after the instance record, in the same block. Ask for the block with
 * peq_precise_query_mem (instead of peq_query_ppp_mem), initialise it with
 * peq_ppp_init as usual, then choose the mode:
 *
 *     peq_precise_query_mem(&cfg);              size of record and extension
 *     cfg.peq_mem_info.mem_info_sub[0].app_base_ptr = block;
 *     peq_ppp_init(&cfg);                       exact mode, as always
 *     peq_set_precision(&cfg, PEQ_PRECISION_PRECISE);
 *
 * peq_ppp_init returns an instance to the exact mode.
 *
 * Linking: these functions are in the static library (libpeq.a); the shared
 * library exports only the stage interface's entry points.
 *
 * C99 and C++.
 */
#ifndef PEQ_PRECISE_H
#define PEQ_PRECISE_H

#include "peq_ppp_interface.h"

#ifdef __cplusplus
extern "C" {
#endif

#define PEQ_PRECISION_EXACT   0 /* the bit-exact arithmetic; the default */
#define PEQ_PRECISION_PRECISE 1 /* unbiased arithmetic with controlled noise */

/* Fills dec_config->peq_mem_info like peq_query_ppp_mem, with a peq_size that
 * also holds the precise mode's state after the instance record.
 * PEQ_ERROR_INIT when dec_config is null. */
PEQ_RET_TYPE peq_precise_query_mem(PEQ_PPP_Config *dec_config) PEQ_NOEXCEPT;

/* Chooses the arithmetic of the instance peq_ppp_init made for dec_config,
 * from its next frame on. Switching keeps the delay lines, so the stream goes
 * on without a restart; entering the precise mode clears its residuals.
 * PEQ_ERROR_INVALID_PARAM, with nothing changed, when dec_config is null, it
 * has no initialised instance, or mode is neither constant above;
 * PEQ_ERROR_INIT when PEQ_PRECISION_PRECISE is asked for and the block's
 * peq_size is smaller than peq_precise_query_mem's. */
PEQ_RET_TYPE peq_set_precision(PEQ_PPP_Config *dec_config, PEQ_I32 mode) PEQ_NOEXCEPT;

/* Writes the instance's mode to *mode. PEQ_ERROR_INVALID_PARAM, with nothing
 * written, when a pointer is null or there is no initialised instance. */
PEQ_RET_TYPE peq_get_precision(const PEQ_PPP_Config *dec_config, PEQ_I32 *mode) PEQ_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif /* PEQ_PRECISE_H */
