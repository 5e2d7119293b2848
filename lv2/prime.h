// prime.h - the priming rule every host of the library follows, so that the
// plugin, `peq process` and the GStreamer element give the same bits for the
// same settings: before audio flows under new settings, frames of 0 samples
// (the list otherwise as the audio frames') are sent until no coefficient run
// is pending, so the first audio frame is already equalised.
//
// LOCAL COPY: the hosts' shared priming function is being written for the
// host-support library; until it is there this one has its shape and rule,
// and the plugin switches to it then.
#ifndef PEQ_LV2_PRIME_H
#define PEQ_LV2_PRIME_H

#include "peq_ppp_interface.h"

namespace peq_lv2 {

// Sends at least one frame of 0 samples with `list`, then more while a run is
// pending, at most 1 + 80 in all: a run designs calbandsperfrm bands a frame
// and 80 bands at a budget of 1 take 80 frames; a budget of 0 never ends a
// run, and the bound stops the loop then (the audio frames will then pass
// unfiltered, as the library defines it). Returns the frames sent, or -1 when
// the library refused one (the list breaks its limits).
int prime(PEQ_PPP_Config *config, PEQ_PL *list);

}  // namespace peq_lv2

#endif  // PEQ_LV2_PRIME_H
