// frame_driver.cpp - the frame driver: first use of the block (reset), and
// one frame through the stages: intake, scheduler, attenuation, then the
// cascade or, while coefficients are designed, the volume registers; the
// report last. The signal path is chosen once per frame, and the
// arithmetic (exact, or the precise mode of peq_precise.h) too.
#include "para_eq.h"

#include "attenuate.h"
#include "biquad_fast.h"
#include "biquad_precise.h"
#include "filter_design.h"
#include "fixed_ops.h"
#include "peq_limits.h"

void reset(Global_structure *global_ptr) {
    for (PEQ_I32 i = 0; i < NPCMCHANS; ++i) {
        for (PEQ_I32 j = 0; j < BANDSINGRP; ++j) {
            global_ptr->filter_vars[i][j] = FILTER_VARS{0, 0, 0, 0};
            global_ptr->filter_vars_16[i][j] = FILTER_VARS_16{0, 0, 0, 0};
            // Bands not yet designed pass the signal rather than mute it.
            global_ptr->filter_coef[i][j] = peq::kPassThrough;
        }
    }
    global_ptr->chanfilsel = -1;
    global_ptr->chanmask = 0;
    global_ptr->samplerate = 48000;
    global_ptr->samplerate_pre = 0;
    global_ptr->totalgrpnum = 1;
    global_ptr->calbandsperfrm = 4;
    global_ptr->premode = 0;
    for (PEQ_I32 i = 0; i < NGROUPS; ++i) {
        for (PEQ_I32 j = 0; j < BANDSINGRP; ++j) {
            global_ptr->filter_para[i][j] = FILTER_PARA{320 * (j + 1), 0, 5, 0};
            global_ptr->filter_para_pre[i][j] = FILTER_PARA{0, 0, 0, 0};
        }
    }
    global_ptr->firstchangeflag = PEQ_FALSE;
    global_ptr->calgrpindex = 0;
    global_ptr->calbandindex = 0;
    global_ptr->dc2dbtable = CONVERTDB2DCTABLE;
}

PEQ_RET_TYPE peq_init(Global_structure *global_ptr, PEQ_PL *peq_list_ptr) {
    if (global_ptr->peq_raminit != PEQ_INITWD) {
        global_ptr->peq_raminit = PEQ_INITWD;
        reset(global_ptr);
    }
    updadte(global_ptr, peq_list_ptr);
    return PEQ_OK;
}

void peq_addvolumeconst(Global_structure *global_ptr) {
    const PEQ_I32 volumeconst = global_ptr->bitwidth == INPUTBITS ? VOLUME16BIT : VOLUME32BIT;
    const PEQ_I32 chans = peq::channels_held(global_ptr->channelnumber);
    for (PEQ_I32 i = 0; i < chans; ++i) {
        if (peq::channel_enabled(global_ptr->chanmask, i)) {
            global_ptr->volumeregi[i] = peq::add_wrap32(global_ptr->volumeregi[i], volumeconst);
        }
    }
}

namespace {

// The cascade on the frame's path (every path gives the plain loop's bits).
// Targets without the x86 lane cores call the in-place paths directly (the
// plain loop, with the 32-bit-sum kernels on DSP cores): the fastest there,
// and the band pipeline's staging (~27-40 KB of stack on x86-64) is then not reachable
// from a frame.
void run_cascade(Global_structure *global_ptr, peq::CascadePath path) {
#if defined(PEQ_HAVE_X86_PATHS)
    peq::cascade_run(global_ptr, path);
#else
    peq::cascade_run_in_place(global_ptr, path);
#endif
}

}  // namespace

// The frame's path: the CPU's best. Fuzzing builds (PEQ_FUZZ_PATH_HOOK,
// fuzz/CMakeLists.txt only, never the delivered libraries) let the fuzzer's
// script pick any path, so that every one of them is fuzzed on one machine.
#if defined(PEQ_FUZZ_PATH_HOOK)
int32_t peq_fuzz_forced_path = -1;  // a CascadePath, or -1: the CPU's best
int32_t peq_fuzz_forced_precise_path = -1;  // a PrecisePath, or -1: the CPU's best
#endif

namespace {

peq::CascadePath frame_path() {
#if defined(PEQ_FUZZ_PATH_HOOK)
    if (peq_fuzz_forced_path >= 0) return static_cast<peq::CascadePath>(peq_fuzz_forced_path);
#endif
    return peq::cascade_path_best();
}

// The precise mode's cascade: on the CPU's best path, or on the fuzzer's.
void run_precise_cascade(Global_structure *global_ptr) {
#if defined(PEQ_FUZZ_PATH_HOOK)
    if (peq_fuzz_forced_precise_path >= 0) {
        peq::precise_cascade_run(global_ptr, static_cast<peq::PrecisePath>(peq_fuzz_forced_precise_path));
        return;
    }
#endif
    peq::precise_biquad_frame(global_ptr);
}

}  // namespace

void peq_biquad(Global_structure *global_ptr) { run_cascade(global_ptr, frame_path()); }

PEQ_RET_TYPE parametric_eq(Global_structure *global_ptr, PEQ_PL *peq_list_ptr,
                           PEQ_INFO *peq_info_ptr) {
    if (peq_init(global_ptr, peq_list_ptr) != PEQ_OK) return PEQ_ERROR_INVALID_PARAM;
    peq_coef_generate(global_ptr);
    const peq::CascadePath path = frame_path();
    // The precision extension's choice (peq_precise.h): the same stages
    // with the precise mode's arithmetic.
    const bool precise = peq::precise_active(global_ptr);
    if (precise) {
        peq::precise_attenuate_frame(global_ptr);
    } else {
        peq::attenuate_frame(global_ptr, path);
    }
    if (global_ptr->calculate_flag) {
        peq_addvolumeconst(global_ptr);  // designing: passed unfiltered
    } else if (precise) {
        run_precise_cascade(global_ptr);
    } else {
        run_cascade(global_ptr, path);
    }
    peq_update_info(global_ptr, peq_info_ptr);
    return PEQ_OK;
}
