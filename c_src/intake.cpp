// intake.cpp - the parameter intake: what a frame's list changes in the
// instance (stream, routing, attenuation, scene or manual layout, volume
// registers) and which band changed, for the scheduler.
#include "para_eq.h"

#include "fixed_ops.h"
#include "peq_limits.h"

namespace {

void take_scene(Global_structure *global_ptr, PEQ_I32 premode) {
    const PREDETEMIED_SCENES &s = scene[premode - 1];
    if (premode == global_ptr->premode) {
        global_ptr->premode_flag = PEQ_FALSE;
    } else {
        global_ptr->premode = premode;
        global_ptr->premode_flag = PEQ_TRUE;
        peq_begin_run(global_ptr, s.bandsnumber);
    }
    global_ptr->totalgrpnum = 1;
    global_ptr->grpinfo[0] = s.bandsnumber;
    for (PEQ_I32 grp = 1; grp < NGROUPS; ++grp) global_ptr->grpinfo[grp] = 0;
    global_ptr->chanfilsel = 0;
    if (global_ptr->premode_flag) {
        for (PEQ_I32 b = 0; b < s.bandsnumber; ++b) global_ptr->filter_para[0][b] = s.filterPara[b];
    }
}

void take_manual_layout(Global_structure *global_ptr, const PEQ_PL *peq_list_ptr) {
    const bool was_scene = global_ptr->premode != 0;
    const PEQ_I32 old_total = global_ptr->totalgrpnum;
    PEQ_I32 old_grpinfo[NGROUPS];
    for (PEQ_I32 grp = 0; grp < NGROUPS; ++grp) old_grpinfo[grp] = global_ptr->grpinfo[grp];

    // Manual mode forgets the scene, so that choosing it again re-applies it.
    global_ptr->premode = 0;

    const PEQ_I32 total = peq::groups_in_list(peq_list_ptr);
    global_ptr->totalgrpnum = total;
    bool layout_changed = was_scene || total != old_total;
    for (PEQ_I32 grp = 0; grp < NGROUPS; ++grp) {
        global_ptr->grpinfo[grp] = grp < total ? peq_list_ptr->bandspergroup[grp] : 0;
        layout_changed = layout_changed || global_ptr->grpinfo[grp] != old_grpinfo[grp];
    }
    for (PEQ_I32 grp = 0; grp < total; ++grp) {
        for (PEQ_I32 b = 0; b < peq::bands_held(global_ptr->grpinfo[grp]); ++b) {
            global_ptr->filter_para[grp][b] = peq_list_ptr->group_band[grp][b];
        }
    }
    // A new layout invalidates the count and the cursor of any run: start over.
    if (layout_changed) peq_begin_run(global_ptr, peq::bands_in_layout(global_ptr));
}

// Records the first band in use, in group and band order, whose parameters
// differ from those it was last designed with.
void detect_changed_band(Global_structure *global_ptr) {
    global_ptr->firstchangeflag = PEQ_FALSE;
    for (PEQ_I32 grp = 0; grp < peq::groups_held(global_ptr->totalgrpnum); ++grp) {
        for (PEQ_I32 b = 0; b < peq::bands_held(global_ptr->grpinfo[grp]); ++b) {
            if (!compfilpara(global_ptr->filter_para[grp][b], global_ptr->filter_para_pre[grp][b])) {
                global_ptr->fisrtchangefilter = global_ptr->filter_para[grp][b];
                global_ptr->firstchangegroup = grp;
                global_ptr->firstchangeband = b;
                global_ptr->firstchangeflag = PEQ_TRUE;
                return;
            }
        }
    }
}

}  // namespace

PEQ_BOOL compfilpara(FILTER_PARA filter_coef1, FILTER_PARA filter_coef2) {
    return filter_coef1.Fc == filter_coef2.Fc && filter_coef1.Gain == filter_coef2.Gain &&
                   filter_coef1.Q_value == filter_coef2.Q_value &&
                   filter_coef1.FilterType == filter_coef2.FilterType
               ? PEQ_TRUE
               : PEQ_FALSE;
}

void updadte(Global_structure *global_ptr, PEQ_PL *peq_list_ptr) {
    const PPP_INPUTPARA &in = peq_list_ptr->ppp_inputpara;
    global_ptr->bitwidth = in.bitwidth;
    global_ptr->chanmask = peq_list_ptr->peqenablemask;
    global_ptr->chanfilsel = peq_list_ptr->chennelfilterselect;
    global_ptr->calbandsperfrm = peq_list_ptr->calbandsperfrm;
    global_ptr->samplerate = in.samplerate;
    global_ptr->inputptr = in.iptr;
    global_ptr->outputptr = in.optr;
    global_ptr->blknum = in.inputsamples;
    global_ptr->blkmode = in.blockmode;
    global_ptr->channelnumber = peq_list_ptr->channelnumber;
    global_ptr->decodertype = in.decodertype;
    global_ptr->channelmask = in.channelmask;

    global_ptr->attenuation =
        static_cast<PEQ_I32>(peq::clamp64(peq_list_ptr->attenuation, -200, 200));

    if (global_ptr->samplerate == global_ptr->samprate_pre) {
        global_ptr->sampleratechange = PEQ_FALSE;
    } else {
        global_ptr->samprate_pre = global_ptr->samplerate;
        global_ptr->sampleratechange = PEQ_TRUE;
        global_ptr->coef_ready = PEQ_FALSE;
    }

    if (peq::is_scene(peq_list_ptr->premode)) {
        take_scene(global_ptr, peq_list_ptr->premode);
    } else {
        take_manual_layout(global_ptr, peq_list_ptr);
    }

    detect_changed_band(global_ptr);

    const PEQ_I32 chans = peq::channels_held(peq_list_ptr->channelnumber);
    for (PEQ_I32 k = 0; k < chans; ++k) global_ptr->volumeregi[k] = in.VOR[k];
}
