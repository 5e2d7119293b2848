/*
 * prime.h - the priming rule every host follows (the `peq` tool, the
 * GStreamer element, the LV2 plugin), so that they give the same bits for
 * the same settings.
 *
 * The library designs coefficients over several frames when a run starts
 * (the first frame, a new rate, a new scene or manual layout) and passes
 * those frames unfiltered. A host that knows its settings before the audio
 * designs first: after the settings or the stream fields of its list
 * changed, and before the next audio frame, it calls peq_host_prime with the
 * list as the audio frames carry it. The call sends one frame of 0 samples,
 * which hands the list to the library (and designs a changed band, or the
 * first bands of a run), then more while a run is pending, and then, since
 * outside a run the library designs one changed band a frame, one more for
 * each band still waiting, so the next audio frame is equalised with every
 * band designed.
 *
 * C declarations; the host-support library peq_host (it links the internal
 * library for the inspection interface).
 */
#ifndef PEQ_HOST_PRIME_H
#define PEQ_HOST_PRIME_H

#include <stdbool.h>

#include "peq_ppp_interface.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Frames of 0 samples sent at most: 8 groups of 10 bands at a budget of one
 * band a frame, and the frame that hands over the list. A budget of 0 never
 * designs; the bound ends the loop with `pending` set. */
#define PEQ_HOST_PRIME_MAX_FRAMES 81

/* Further frames at most for bands changed outside a run: one per band in use. */
#define PEQ_HOST_PRIME_MAX_CHANGES 80

typedef struct {
    PEQ_RET_TYPE ret; /* PEQ_OK, or the code of the frame the library refused */
    int frames;       /* frames of 0 samples sent */
    bool pending;     /* a run is still pending after the bound (a budget of 0) */
} PEQ_HOST_PRIME_RESULT;

/* `list` as the next audio frame will carry it (equaliser fields, rate,
 * width, layout); its sample pointers and counts are restored on return.
 * `info` receives the report of each frame sent. */
PEQ_HOST_PRIME_RESULT peq_host_prime(PEQ_PPP_Config *config, PEQ_PL *list, PEQ_INFO *info);

#ifdef __cplusplus
}
#endif

#endif /* PEQ_HOST_PRIME_H */
