// scheduler.cpp - the coefficient scheduler: a run designs every band in use
// over several frames, at most calbandsperfrm a frame; while it lasts, frames
// pass unfiltered. Outside a run, one changed band is designed at once.
#include "para_eq.h"

#include "peq_limits.h"

namespace {

void end_run(Global_structure *global_ptr) {
    global_ptr->calgrpindex = 0;
    global_ptr->calbandindex = 0;
    global_ptr->coef_ready = PEQ_TRUE;
}

// One band of a run: design it, remember what it was designed from, count it
// in `designed` (bands designed by this frame). Returns true when the scan
// must stop (the run ended or the budget is spent).
// Inline, as scan_bands: frames of their own on the way down to the
// designers would add to the deepest stack of a frame.
inline __attribute__((always_inline)) bool design_run_band(Global_structure *global_ptr,
                                                           PEQ_I32 grp, PEQ_I32 b,
                                                           PEQ_I32 &designed) {
    peq_design_band(global_ptr->samplerate, &global_ptr->filter_para[grp][b],
                    &global_ptr->filter_coef[grp][b]);
    global_ptr->filter_para_pre[grp][b] = global_ptr->filter_para[grp][b];
    global_ptr->calculate_flag = PEQ_TRUE;
    ++designed;
    --global_ptr->band_left;
    if (global_ptr->band_left == 0) {
        end_run(global_ptr);
        return true;
    }
    if (designed == global_ptr->calbandsperfrm) {
        if (b + 1 < global_ptr->grpinfo[grp]) {
            global_ptr->calgrpindex = grp;
            global_ptr->calbandindex = b + 1;
        } else {
            global_ptr->calgrpindex = grp + 1;
            global_ptr->calbandindex = 0;
        }
        global_ptr->coef_ready = PEQ_FALSE;
        return true;
    }
    return false;
}

// Walks the bands in use from (group, first band) and designs at most the
// budget; the first band applies until this call has designed one. Returns
// the number of bands designed.
inline __attribute__((always_inline)) PEQ_I32 scan_bands(Global_structure *global_ptr,
                                                         PEQ_I32 group, PEQ_I32 first_band) {
    PEQ_I32 designed = 0;
    for (PEQ_I32 grp = group; grp < peq::groups_held(global_ptr->totalgrpnum); ++grp) {
        if (global_ptr->coef_ready || designed == global_ptr->calbandsperfrm) break;
        for (PEQ_I32 b = designed == 0 ? first_band : 0; b < peq::bands_held(global_ptr->grpinfo[grp]);
             ++b) {
            if (design_run_band(global_ptr, grp, b, designed)) return designed;
        }
    }
    return designed;
}

}  // namespace

void peq_begin_run(Global_structure *global_ptr, PEQ_I32 bands) {
    global_ptr->coef_ready = PEQ_FALSE;
    global_ptr->band_left = bands;
    global_ptr->calgrpindex = 0;
    global_ptr->calbandindex = 0;
}

void peq_coef_generate(Global_structure *global_ptr) {
    PEQ_I32 designed;
    if (global_ptr->sampleratechange) {
        global_ptr->band_left = peq::bands_in_layout(global_ptr);
        global_ptr->calgrpindex = 0;
        global_ptr->calbandindex = 0;
        if (global_ptr->band_left <= 0) {
            end_run(global_ptr);
            global_ptr->calculate_flag = PEQ_FALSE;
            return;
        }
        designed = scan_bands(global_ptr, 0, 0);
    } else if (!global_ptr->coef_ready) {
        if (global_ptr->band_left <= 0) {
            end_run(global_ptr);
            global_ptr->calculate_flag = PEQ_FALSE;
            return;
        }
        designed = scan_bands(global_ptr, global_ptr->calgrpindex, global_ptr->calbandindex);
    } else {
        // Idle: apply one changed band at once, without a run, and keep filtering.
        global_ptr->calculate_flag = PEQ_FALSE;
        if (global_ptr->firstchangeflag) {
            const PEQ_I32 grp = global_ptr->firstchangegroup, b = global_ptr->firstchangeband;
            peq_design_band(global_ptr->samplerate, &global_ptr->fisrtchangefilter,
                            &global_ptr->filter_coef[grp][b]);
            global_ptr->filter_para_pre[grp][b] = global_ptr->fisrtchangefilter;
            global_ptr->firstchangeflag = PEQ_FALSE;
        }
        return;
    }
    // One band alone (the last of a run, or a budget of 1) is filtered at once.
    if (designed == 1) global_ptr->calculate_flag = PEQ_FALSE;
}
