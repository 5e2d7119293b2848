// peq_readout.cpp - the inspection interface (peq_readout.h): reads of the
// scene tables, the designers and an instance, for the hosts.
#include "peq_readout.h"

#include <cmath>

#include "biquad.h"
#include "filter_design.h"
#include "para_eq.h"
#include "peq_limits.h"
#include "scene_names.h"

namespace {

PEQ_COEF_RECORD record_of(const FILTER_COEF_FIXED &c) {
    return PEQ_COEF_RECORD{c.a1, c.b0, c.b2, c.scalefactor, c.a2, c.b1};
}

// The instance of config, as peq_ppp_frame accepts it; nullptr for any other.
const Global_structure *instance_of(const PEQ_PPP_Config *config) {
    if (config == nullptr) return nullptr;
    const auto *inst = static_cast<const Global_structure *>(config->peq_decode_info_struct_ptr);
    if (inst == nullptr || inst->decode_config != config) return nullptr;
    return inst;
}

}  // namespace

int peq_inspect_scene_count(void) { return peq::kSceneCount; }

const char *peq_inspect_scene_name(int premode) {
    return peq::is_scene(premode) ? peq::kSceneNames[premode - 1] : nullptr;
}

const char *peq_inspect_scene_title(int premode) {
    return peq::is_scene(premode) ? peq::kSceneTitles[premode - 1] : nullptr;
}

int peq_inspect_scene_bands(int premode) {
    return peq::is_scene(premode) ? scene[premode - 1].bandsnumber : 0;
}

bool peq_inspect_scene_band(int premode, int b, FILTER_PARA *band) {
    if (band == nullptr || b < 0 || b >= peq_inspect_scene_bands(premode)) return false;
    *band = scene[premode - 1].filterPara[b];
    return true;
}

bool peq_inspect_design_band(PEQ_I32 samplerate, const FILTER_PARA *band,
                             PEQ_COEF_RECORD *record) {
    if (band == nullptr || record == nullptr) return false;
    FILTER_COEF_FIXED c = peq::kPassThrough;
    peq_design_band(samplerate, band, &c);
    *record = record_of(c);
    return peq::band_realisable(samplerate, band);
}

bool peq_inspect_band_in_force(const PEQ_PPP_Config *config, int group, int band,
                               FILTER_PARA *para, PEQ_COEF_RECORD *record) {
    const Global_structure *inst = instance_of(config);
    if (inst == nullptr || group < 0 || group >= NGROUPS || band < 0 || band >= BANDSINGRP) {
        return false;
    }
    if (para != nullptr) *para = inst->filter_para[group][band];
    if (record != nullptr) *record = record_of(inst->filter_coef[group][band]);
    return true;
}

int peq_inspect_group_bands(const PEQ_PPP_Config *config, int group) {
    const Global_structure *inst = instance_of(config);
    if (inst == nullptr || group < 0 || group >= NGROUPS) return 0;
    return peq::bands_held(inst->grpinfo[group]);
}

bool peq_inspect_run_pending(const PEQ_PPP_Config *config) {
    const Global_structure *inst = instance_of(config);
    if (inst == nullptr) return false;
    return inst->peq_raminit != PEQ_INITWD || !inst->coef_ready;
}

bool peq_inspect_band_change_pending(const PEQ_PPP_Config *config) {
    const Global_structure *inst = instance_of(config);
    if (inst == nullptr || inst->peq_raminit != PEQ_INITWD) return false;
    // The intake's test for a changed band, without recording it.
    for (PEQ_I32 grp = 0; grp < peq::groups_held(inst->totalgrpnum); ++grp) {
        for (PEQ_I32 b = 0; b < peq::bands_held(inst->grpinfo[grp]); ++b) {
            if (!compfilpara(inst->filter_para[grp][b], inst->filter_para_pre[grp][b])) return true;
        }
    }
    return false;
}

int peq_inspect_scale_shift(const PEQ_COEF_RECORD *record) {
    return peq::scale_shift(record->scalefactor);
}

PEQ_SECTION_REAL peq_inspect_section_real(const PEQ_COEF_RECORD *record) {
    const double unit = std::ldexp(1.0, -(31 - peq_inspect_scale_shift(record)));
    return PEQ_SECTION_REAL{record->b0 * unit, record->b1 * unit, record->b2 * unit,
                            record->a1 * unit, record->a2 * unit};
}
