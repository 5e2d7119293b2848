// report.cpp - the status report of every frame (PEQ_INFO).
#include "para_eq.h"

#include "fixed_ops.h"

void peq_update_info(Global_structure *global_ptr, PEQ_INFO *peq_info_ptr) {
    PPP_INFO &info = peq_info_ptr->ppp_info;
    info.channelmask = global_ptr->channelmask;
    info.samplerate = global_ptr->samplerate;
    info.outputsamples = peq::mul_wrap32(global_ptr->blknum, global_ptr->channelnumber);
    for (PEQ_I32 k = 0; k < NPCMCHANS; ++k) info.VOR[k] = global_ptr->volumeregi[k];
    info.decodertype = global_ptr->decodertype;
    info.pppinfosize = PPPINFOSIZE;
    peq_info_ptr->chennelfilterselect = global_ptr->chanfilsel;
    // The report's bandspergroup has BANDSINGRP entries; groups 8 and 9 stay 0.
    for (PEQ_I32 grp = 0; grp < BANDSINGRP; ++grp) peq_info_ptr->bandspergroup[grp] = global_ptr->grpinfo[grp];
    for (PEQ_I32 grp = 0; grp < NGROUPS; ++grp) {
        for (PEQ_I32 b = 0; b < BANDSINGRP; ++b) peq_info_ptr->group_band[grp][b] = global_ptr->filter_para[grp][b];
    }
}
