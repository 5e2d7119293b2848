// prime.cpp - frames of 0 samples until the coefficients are ready.
#include "prime.h"

#include "peq_inspect.h"

namespace peq_lv2 {

int prime(PEQ_PPP_Config *config, PEQ_PL *list) {
    constexpr int kMostFrames = 1 + NPCMCHANS * BANDSINGRP;
    PPP_INPUTPARA &in = list->ppp_inputpara;
    void *const iptr = in.iptr, *const optr = in.optr;
    const PEQ_I32 samples = in.inputsamples;
    in.inputsamples = 0;
    PEQ_INFO info{};
    int sent = 0;
    do {
        if (peq_ppp_frame(config, list, &info) != PEQ_OK) {
            sent = -1;
            break;
        }
        ++sent;
    } while (sent < kMostFrames && peq_inspect_run_pending(config));
    in.iptr = iptr;
    in.optr = optr;
    in.inputsamples = samples;
    return sent;
}

}  // namespace peq_lv2
