/*
 * peq_readout.h - the inspection interface: the one door from the hosts
 * (tools/, gst/, plugins) into the library besides the four entry points.
 *
 * Internal: in the internal static library only (peq_internal), not exported
 * from libpeq.so. It reads, it never changes an instance. C declarations; the
 * records are those of the public header (FILTER_PARA) and PEQ_COEF_RECORD,
 * the six integers of a band's fixed-point section in the library's order.
 */
#ifndef PEQ_INSPECT_H
#define PEQ_INSPECT_H

#include <stdbool.h>

#include "peq_ppp_interface.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A band's fixed-point section as the kernels apply it:
 * y = (b0 x0 + b1 x1 + b2 x2 + a1 y1 + a2 y2) / 2^(31 - k), the feedback
 * terms stored negated, k the scale shift (peq_inspect_scale_shift). */
typedef struct {
    PEQ_I32 a1, b0, b2, scalefactor, a2, b1;
} PEQ_COEF_RECORD;

/* The section's real coefficients: H(z) = (b0 + b1 z^-1 + b2 z^-2) /
 * (1 - a1 z^-1 - a2 z^-2). */
typedef struct {
    double b0, b1, b2, a1, a2;
} PEQ_SECTION_REAL;

/* Built-in scenes: their number (premode 1..count), the name of scene p (as
 * the hosts accept it, "bass_booster"), its title ("Bass booster"), NULL
 * outside 1..count. */
int peq_inspect_scene_count(void);
const char *peq_inspect_scene_name(int premode);
const char *peq_inspect_scene_title(int premode);

/* The bands of scene premode: their count (0 outside 1..count), and band b
 * (0 <= b < that count) into *band; false when there is no such band. */
int peq_inspect_scene_bands(int premode);
bool peq_inspect_scene_band(int premode, int b, FILTER_PARA *band);

/* The record the library puts in force for `band` at `samplerate` Hz: the
 * designed section when the band is realisable (a known type, 0 < f < fs/2,
 * Q > 0 for a peaking band), else the pass-through section. Returns whether
 * the band is realisable. */
bool peq_inspect_design_band(PEQ_I32 samplerate, const FILTER_PARA *band,
                             PEQ_COEF_RECORD *record);

/* The instance of `config` (made by peq_ppp_init for this very record):
 * the parameters and the coefficient record in force of band `band` of
 * group `group` (0..7, 0..9), as the frames use them; false, and nothing
 * written, for another record or an index out of range. Group indices are
 * the library's: a manual layout's groups packed to the front in order, a
 * scene's bands in group 0. */
bool peq_inspect_band_in_force(const PEQ_PPP_Config *config, int group, int band,
                               FILTER_PARA *para, PEQ_COEF_RECORD *record);

/* Bands in use of group `group` in the instance (0 outside 0..7 or for a
 * record without an instance). */
int peq_inspect_group_bands(const PEQ_PPP_Config *config, int group);

/* True while the coefficients of the instance are not ready: before its first
 * frame (no band is designed yet), and while a coefficient run is in progress
 * (the next frame designs more bands and, if it designs two or more, passes
 * its samples unfiltered). False once every band in use is designed, and for
 * a record without an instance. A host that wants its first audio frame
 * equalised sends frames of 0 samples, its list otherwise as the audio
 * frames', until this is false. A run advances by the list's calbandsperfrm
 * bands a frame, so a budget of 0 never ends one: bound the loop (80 bands at
 * a budget of 1 take 80 frames). */
bool peq_inspect_run_pending(const PEQ_PPP_Config *config);

/* True when a band in use holds parameters other than those it was last
 * designed with: outside a run the library designs one such band a frame (the
 * first in group and band order), so a host that changed several bands at
 * once sends frames of 0 samples until this is false too (at most one per
 * band in use). False for a record without an instance. */
bool peq_inspect_band_change_pending(const PEQ_PPP_Config *config);

/* The scale shift k of a record (5 for scalefactor 32, else 2): a coefficient
 * c stands for c / 2^(31 - k). */
int peq_inspect_scale_shift(const PEQ_COEF_RECORD *record);

/* The real coefficients of a record. */
PEQ_SECTION_REAL peq_inspect_section_real(const PEQ_COEF_RECORD *record);

#ifdef __cplusplus
}
#endif

#endif /* PEQ_INSPECT_H */
