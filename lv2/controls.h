// controls.h - the plugin's control values and their translation into the
// equaliser fields of a parameter list, without allocation (it runs in the
// audio thread at the start of run()).
//
// The translation is the one `peq process` applies to the same settings:
// frequencies, gains and Q to the nearest tenth (halves away from zero), the
// attenuation to the nearest 0.5 dB step, the groups in use packed to the
// front in order, a channel routed to a group without bands given an empty
// group, every band budget as the tool's default.
#ifndef PEQ_LV2_CONTROLS_H
#define PEQ_LV2_CONTROLS_H

#include <cstdint>

#include "peq_ppp_interface.h"
#include "ports.h"

namespace peq_lv2 {

struct BandControls {
    float type, freq_hz, gain_db, q;
};

// Raw port values as the host left them (any float, NaN included).
struct Controls {
    float scene;
    float attenuation_db;
    float precision;
    float enable[NPCMCHANS];
    float group[NPCMCHANS];
    BandControls band[kGroups][kBands];
};

// The port defaults.
Controls default_controls();

// The precision control as the extension's mode: 0 exact (the default and
// NaN), 1 precise.
int32_t precision_mode(float precision);

// Fills channelnumber, peqenablemask, chennelfilterselect, premode,
// calbandsperfrm, bandspergroup, group_band and attenuation of `list` for
// `channels` (1..8) channels. Values outside a port's range are clamped to
// it; NaN takes the port's default.
void fill_list(const Controls &c, int channels, PEQ_PL &list);

}  // namespace peq_lv2

#endif  // PEQ_LV2_CONTROLS_H
