// prime.cpp - design before the audio: frames of 0 samples until no
// coefficient run is pending and no changed band waits.
#include "prime.h"

#include "peq_readout.h"

extern "C" PEQ_HOST_PRIME_RESULT peq_host_prime(PEQ_PPP_Config *config, PEQ_PL *list, PEQ_INFO *info) {
    PPP_INPUTPARA &in = list->ppp_inputpara;
    void *const iptr = in.iptr;
    void *const optr = in.optr;
    const PEQ_I32 inputsamples = in.inputsamples;
    const PEQ_I32 outputsamples = in.outputsamples;
    // A frame of 0 samples reads and writes nothing; the pointers are valid anyway.
    PEQ_I32 none[1] = {0};
    in.iptr = none;
    in.optr = none;
    in.inputsamples = 0;
    in.outputsamples = 0;
    PEQ_HOST_PRIME_RESULT r{PEQ_OK, 0, false};
    do {
        r.ret = peq_ppp_frame(config, list, info);
        ++r.frames;
    } while (r.ret == PEQ_OK && r.frames < PEQ_HOST_PRIME_MAX_FRAMES && peq_inspect_run_pending(config));
    // Outside a run each frame designs the first changed band only: several
    // bands changed at once take a frame each.
    for (int n = 0; r.ret == PEQ_OK && n < PEQ_HOST_PRIME_MAX_CHANGES && !peq_inspect_run_pending(config) &&
                    peq_inspect_band_change_pending(config);
         ++n) {
        r.ret = peq_ppp_frame(config, list, info);
        ++r.frames;
    }
    r.pending = r.ret == PEQ_OK && peq_inspect_run_pending(config);
    in.iptr = iptr;
    in.optr = optr;
    in.inputsamples = inputsamples;
    in.outputsamples = outputsamples;
    return r;
}
