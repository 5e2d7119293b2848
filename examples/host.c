/*
 * host.c - a minimal host of the peq equaliser.
 *
 * Queries the instance size, allocates and initialises one instance, then
 * runs eight frames of a 1 kHz stereo sine (16-bit, interleaved, 48 kHz)
 * through the built-in scene "rock" and prints one line about the result.
 * The first frames design the scene's ten bands, four per frame; they pass
 * unfiltered and report the volume registers 90 lower.
 */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include "peq_ppp_interface.h"

#define RATE 48000
#define SAMPLES 1024 /* per channel and frame */
#define CHANNELS 2
#define FRAMES 8

int main(void) {
    static PEQ_I16 in[SAMPLES * CHANNELS], out[SAMPLES * CHANNELS];
    PEQ_PPP_Config cfg = {0}; /* stays at this address for the instance's life */
    PEQ_PL list = {0};
    PEQ_INFO info;
    PEQ_RET_TYPE rc;
    void *block;
    int frame, n, peak = 0;

    if (peq_query_ppp_mem(&cfg) != PEQ_OK) return 1;
    /* malloc's blocks are aligned for any record, beyond LONG_BOUNDARY. */
    block = malloc((size_t)cfg.peq_mem_info.mem_info_sub[0].peq_size);
    if (block == NULL) {
        fprintf(stderr, "host: cannot allocate the instance\n");
        return 1;
    }
    cfg.peq_mem_info.mem_info_sub[0].app_base_ptr = block;
    if ((rc = peq_ppp_init(&cfg)) != PEQ_OK) {
        fprintf(stderr, "host: peq_ppp_init failed (%d)\n", (int)rc);
        free(block);
        return 1;
    }

    list.ppp_inputpara.iptr = in;
    list.ppp_inputpara.optr = out;
    list.ppp_inputpara.inputsamples = SAMPLES;
    list.ppp_inputpara.bitwidth = 16;
    list.ppp_inputpara.blockmode = PPP_INTERLEAVE;
    list.ppp_inputpara.samplerate = RATE;
    list.ppp_inputpara.channelmask = SPEAKER_FRONT_LEFT | SPEAKER_FRONT_RIGHT;
    list.channelnumber = CHANNELS;
    list.peqenablemask = 3; /* equalise both channels */
    list.premode = 16;      /* scene "rock" */
    list.calbandsperfrm = 4;
    list.attenuation = -60; /* -6 dB of headroom for the scene's boosts */

    /* Design before the audio, so that the first frame is equalised: frames
     * of 0 samples, as many as the longest run takes at this budget (80
     * bands); one after the run changes nothing. */
    list.ppp_inputpara.inputsamples = 0;
    for (frame = 0; frame < 1 + (80 + list.calbandsperfrm - 1) / list.calbandsperfrm; ++frame) {
        if ((rc = peq_ppp_frame(&cfg, &list, &info)) != PEQ_OK) {
            fprintf(stderr, "host: priming frame %d failed (%d)\n", frame, (int)rc);
            free(block);
            return 1;
        }
    }
    list.ppp_inputpara.inputsamples = SAMPLES;

    for (frame = 0; frame < FRAMES; ++frame) {
        for (n = 0; n < SAMPLES; ++n) {
            double t = (double)(frame * SAMPLES + n) / RATE;
            PEQ_I16 x = (PEQ_I16)lrint(16000.0 * sin(2.0 * 3.14159265358979 * 1000.0 * t));
            in[CHANNELS * n] = x;
            in[CHANNELS * n + 1] = x;
        }
        list.ppp_inputpara.VOR[0] = list.ppp_inputpara.VOR[1] = 0;
        if ((rc = peq_ppp_frame(&cfg, &list, &info)) != PEQ_OK) {
            fprintf(stderr, "host: peq_ppp_frame failed on frame %d (%d)\n", frame, (int)rc);
            free(block);
            return 1;
        }
    }
    for (n = 0; n < SAMPLES * CHANNELS; ++n) {
        if (abs(out[n]) > peak) peak = abs(out[n]);
    }
    printf("%s: %d frames of %d x %d samples, last frame peak %d, volume registers %d %d\n",
           peq_get_version_info(), FRAMES, SAMPLES, CHANNELS, peak, (int)info.ppp_info.VOR[0],
           (int)info.ppp_info.VOR[1]);
    free(block);
    return 0;
}
