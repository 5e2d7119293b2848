// para_eq.cpp - the engine: reset, parameter intake, coefficient scheduler,
// frame driver and status report, the channel and band loop, the
// attenuation stage and the volume registers.
#include "para_eq.h"

#include "biquad_fast.h"
#include "filter_design.h"
#include "fixed_ops.h"

#include "acoustic.h"
#include "bass_booster.h"
#include "bass_reducer.h"
#include "classical.h"
#include "dance.h"
#include "deep.h"
#include "electronic.h"
#include "flat.h"
#include "hip_hop.h"
#include "jazz.h"
#include "latin.h"
#include "loudness.h"
#include "lounge.h"
#include "piano.h"
#include "pop.h"
#include "r_b.h"
#include "rock.h"
#include "small_speakers.h"
#include "spoken_word.h"
#include "treble_booster.h"
#include "treble_reducer.h"
#include "vocal_booster.h"

// Scene p (premode p) is scene[p - 1].
constexpr PREDETEMIED_SCENES scene[SCENESNUM] = {
    peq::scene_acoustic,       peq::scene_bass_booster,   peq::scene_bass_reducer,
    peq::scene_classical,      peq::scene_dance,          peq::scene_deep,
    peq::scene_electronic,     peq::scene_hip_hop,        peq::scene_jazz,
    peq::scene_latin,          peq::scene_loudness,       peq::scene_lounge,
    peq::scene_piano,          peq::scene_pop,            peq::scene_r_b,
    peq::scene_rock,           peq::scene_small_speakers, peq::scene_spoken_word,
    peq::scene_treble_booster, peq::scene_treble_reducer, peq::scene_vocal_booster,
    peq::scene_flat,
};

namespace {

// The section that passes its input unchanged: B0 = 1 at scale 4 (Q2.29).
constexpr FILTER_COEF_FIXED kPassThrough = {0, 1 << 29, 0, PEAKSCALE, 0, 0};

// Bands of group g that the arrays can hold: a count clamped to 0..10.
PEQ_I32 bands_held(PEQ_I32 count) {
    return count < 0 ? 0 : (count > BANDSINGRP ? BANDSINGRP : count);
}

PEQ_I32 groups_held(PEQ_I32 count) {
    return count < 0 ? 0 : (count > NGROUPS ? NGROUPS : count);
}

PEQ_I32 bands_in_layout(const Global_structure *global_ptr) {
    PEQ_I32 sum = 0;
    for (PEQ_I32 g = 0; g < groups_held(global_ptr->totalgrpnum); ++g) sum += global_ptr->grpinfo[g];
    return sum;
}

// A run begins: every band in use is to be designed, from group 0, band 0.
void begin_run(Global_structure *global_ptr, PEQ_I32 bands) {
    global_ptr->coef_ready = PEQ_FALSE;
    global_ptr->band_left = bands;
    global_ptr->calgrpindex = 0;
    global_ptr->calbandindex = 0;
}

void end_run(Global_structure *global_ptr) {
    global_ptr->calgrpindex = 0;
    global_ptr->calbandindex = 0;
    global_ptr->coef_ready = PEQ_TRUE;
}

bool is_scene(PEQ_I32 premode) { return premode >= 1 && premode <= SCENESNUM; }

void take_scene(Global_structure *global_ptr, PEQ_I32 p) {
    const PREDETEMIED_SCENES &s = scene[p - 1];
    if (p == global_ptr->premode) {
        global_ptr->premode_flag = PEQ_FALSE;
    } else {
        global_ptr->premode = p;
        global_ptr->premode_flag = PEQ_TRUE;
        begin_run(global_ptr, s.bandsnumber);
    }
    global_ptr->totalgrpnum = 1;
    global_ptr->grpinfo[0] = s.bandsnumber;
    for (PEQ_I32 g = 1; g < NGROUPS; ++g) global_ptr->grpinfo[g] = 0;
    global_ptr->chanfilsel = 0;
    if (global_ptr->premode_flag) {
        for (PEQ_I32 b = 0; b < s.bandsnumber; ++b) global_ptr->filter_para[0][b] = s.filterPara[b];
    }
}

void take_manual_layout(Global_structure *global_ptr, const PEQ_PL *peq_list_ptr) {
    const bool was_scene = global_ptr->premode != 0;
    const PEQ_I32 old_total = global_ptr->totalgrpnum;
    PEQ_I32 old_grpinfo[NGROUPS];
    for (PEQ_I32 g = 0; g < NGROUPS; ++g) old_grpinfo[g] = global_ptr->grpinfo[g];

    // Manual mode forgets the scene, so that choosing it again re-applies it.
    global_ptr->premode = 0;

    PEQ_I32 total = 0;
    for (PEQ_I32 g = 0; g < NGROUPS; ++g) {
        if (peq_list_ptr->bandspergroup[g] != 0) ++total;
    }
    global_ptr->totalgrpnum = total;
    bool layout_changed = was_scene || total != old_total;
    for (PEQ_I32 g = 0; g < NGROUPS; ++g) {
        global_ptr->grpinfo[g] = g < total ? peq_list_ptr->bandspergroup[g] : 0;
        layout_changed = layout_changed || global_ptr->grpinfo[g] != old_grpinfo[g];
    }
    for (PEQ_I32 g = 0; g < total; ++g) {
        for (PEQ_I32 b = 0; b < bands_held(global_ptr->grpinfo[g]); ++b) {
            global_ptr->filter_para[g][b] = peq_list_ptr->group_band[g][b];
        }
    }
    // A new layout invalidates the count and the cursor of any run: start over.
    if (layout_changed) begin_run(global_ptr, bands_in_layout(global_ptr));
}

// Records the first band in use, in group and band order, whose parameters
// differ from those it was last designed with.
void detect_changed_band(Global_structure *global_ptr) {
    global_ptr->firstchangeflag = PEQ_FALSE;
    for (PEQ_I32 g = 0; g < groups_held(global_ptr->totalgrpnum); ++g) {
        for (PEQ_I32 b = 0; b < bands_held(global_ptr->grpinfo[g]); ++b) {
            if (!compfilpara(global_ptr->filter_para[g][b], global_ptr->filter_para_pre[g][b])) {
                global_ptr->fisrtchangefilter = global_ptr->filter_para[g][b];
                global_ptr->firstchangegroup = g;
                global_ptr->firstchangeband = b;
                global_ptr->firstchangeflag = PEQ_TRUE;
                return;
            }
        }
    }
}

// A band that can be a stable section at samplerate: a known type, 0 < f <
// fs / 2 (Fc in 0.1 Hz, so Fc < 5 * fs) and, for a peaking band, Q > 0.
bool band_realisable(PEQ_I32 samplerate, const FILTER_PARA *p) {
    if (p->FilterType < 0 || p->FilterType > 2) return false;
    if (p->Fc <= 0 || int64_t{p->Fc} >= 5 * int64_t{samplerate}) return false;
    return p->FilterType != 0 || p->Q_value > 0;
}

// One band of a run: design it, remember what it was designed from, count it.
// Returns true when the scan must stop (the run ended or the budget is spent).
bool design_run_band(Global_structure *global_ptr, PEQ_I32 i, PEQ_I32 j, PEQ_I32 &m) {
    peq_design_band(global_ptr->samplerate, &global_ptr->filter_para[i][j],
                    &global_ptr->filter_coef[i][j]);
    global_ptr->filter_para_pre[i][j] = global_ptr->filter_para[i][j];
    global_ptr->calculate_flag = PEQ_TRUE;
    ++m;
    --global_ptr->band_left;
    if (global_ptr->band_left == 0) {
        end_run(global_ptr);
        return true;
    }
    if (m == global_ptr->calbandsperfrm) {
        if (j + 1 < global_ptr->grpinfo[i]) {
            global_ptr->calgrpindex = i;
            global_ptr->calbandindex = j + 1;
        } else {
            global_ptr->calgrpindex = i + 1;
            global_ptr->calbandindex = 0;
        }
        global_ptr->coef_ready = PEQ_FALSE;
        return true;
    }
    return false;
}

// Walks the bands in use from (group, first band) and designs at most the
// budget; the first band applies until this call has designed one.
PEQ_I32 scan_bands(Global_structure *global_ptr, PEQ_I32 group, PEQ_I32 first_band) {
    PEQ_I32 m = 0;
    for (PEQ_I32 i = group; i < groups_held(global_ptr->totalgrpnum); ++i) {
        if (global_ptr->coef_ready || m == global_ptr->calbandsperfrm) break;
        for (PEQ_I32 j = m == 0 ? first_band : 0; j < bands_held(global_ptr->grpinfo[i]); ++j) {
            if (design_run_band(global_ptr, i, j, m)) return m;
        }
    }
    return m;
}

// The frame's sample buffers, viewed at the frame's width.
template <typename T>
T *frame_samples(void *p) {
    return static_cast<T *>(p);
}

}  // namespace

void peq_design_band(PEQ_I32 samplerate, const FILTER_PARA *filterpara,
                     FILTER_COEF_FIXED *filtercoef) {
    if (band_realisable(samplerate, filterpara)) {
        generate_coef(samplerate, filterpara, filtercoef);
    } else {
        *filtercoef = kPassThrough;
    }
}

void reset(Global_structure *global_ptr) {
    for (PEQ_I32 i = 0; i < NPCMCHANS; ++i) {
        for (PEQ_I32 j = 0; j < BANDSINGRP; ++j) {
            global_ptr->filter_vars[i][j] = FILTER_VARS{0, 0, 0, 0};
            global_ptr->filter_vars_16[i][j] = FILTER_VARS_16{0, 0, 0, 0};
            // Bands not yet designed pass the signal rather than mute it.
            global_ptr->filter_coef[i][j] = kPassThrough;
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

    if (is_scene(peq_list_ptr->premode)) {
        take_scene(global_ptr, peq_list_ptr->premode);
    } else {
        take_manual_layout(global_ptr, peq_list_ptr);
    }

    detect_changed_band(global_ptr);

    const PEQ_I32 chans = peq_list_ptr->channelnumber < NPCMCHANS ? peq_list_ptr->channelnumber
                                                                  : NPCMCHANS;
    for (PEQ_I32 k = 0; k < chans; ++k) global_ptr->volumeregi[k] = in.VOR[k];
}

void peq_coef_generate(Global_structure *global_ptr) {
    PEQ_I32 m;
    if (global_ptr->sampleratechange) {
        global_ptr->band_left = bands_in_layout(global_ptr);
        global_ptr->calgrpindex = 0;
        global_ptr->calbandindex = 0;
        if (global_ptr->band_left <= 0) {
            end_run(global_ptr);
            global_ptr->calculate_flag = PEQ_FALSE;
            return;
        }
        m = scan_bands(global_ptr, 0, 0);
    } else if (!global_ptr->coef_ready) {
        if (global_ptr->band_left <= 0) {
            end_run(global_ptr);
            global_ptr->calculate_flag = PEQ_FALSE;
            return;
        }
        m = scan_bands(global_ptr, global_ptr->calgrpindex, global_ptr->calbandindex);
    } else {
        // Idle: apply one changed band at once, without a run, and keep filtering.
        global_ptr->calculate_flag = PEQ_FALSE;
        if (global_ptr->firstchangeflag) {
            const PEQ_I32 g = global_ptr->firstchangegroup, b = global_ptr->firstchangeband;
            peq_design_band(global_ptr->samplerate, &global_ptr->fisrtchangefilter,
                            &global_ptr->filter_coef[g][b]);
            global_ptr->filter_para_pre[g][b] = global_ptr->fisrtchangefilter;
            global_ptr->firstchangeflag = PEQ_FALSE;
        }
        return;
    }
    // One band alone (the last of a run, or a budget of 1) is filtered at once.
    if (m == 1) global_ptr->calculate_flag = PEQ_FALSE;
}

void peq_attenuate(Global_structure *global_ptr) {
    const PEQ_I32 q = global_ptr->attenuation / 5;  // 0.5 dB steps, toward zero
    const int16_t gain_q11 = global_ptr->dc2dbtable[40 + q];
    const int64_t total = int64_t{global_ptr->blknum} * global_ptr->channelnumber;
    if (total <= 0) return;
    const ptrdiff_t n = static_cast<ptrdiff_t>(total);
    // Q11 gain: a 16-bit sample times it is exact in 32 bits (|g| <= 20480);
    // a 32-bit sample x gives (x * g) >> 16, x * gain / 32, saturated to 27
    // bits with the factor 32 restored (the 5 lowest bits clear).
    if (global_ptr->bitwidth == INPUTBITS) {
        peq::attenuate16(frame_samples<const PEQ_I16>(global_ptr->inputptr),
                         frame_samples<PEQ_I16>(global_ptr->outputptr), n, gain_q11,
                         peq::cascade_path_best());
    } else {
        peq::attenuate32(frame_samples<const PEQ_I32>(global_ptr->inputptr),
                         frame_samples<PEQ_I32>(global_ptr->outputptr), n, gain_q11,
                         peq::cascade_path_best());
    }
}

void peq_addvolumeconst(Global_structure *global_ptr) {
    const PEQ_I32 volumeconst = global_ptr->bitwidth == INPUTBITS ? VOLUME16BIT : VOLUME32BIT;
    const PEQ_I32 chans = global_ptr->channelnumber < NPCMCHANS ? global_ptr->channelnumber
                                                                : NPCMCHANS;
    for (PEQ_I32 i = 0; i < chans; ++i) {
        if ((global_ptr->chanmask >> i) & 1) {
            global_ptr->volumeregi[i] = peq::add_wrap32(global_ptr->volumeregi[i], volumeconst);
        }
    }
}

void peq_biquad(Global_structure *global_ptr) {
#if defined(PEQ_HAVE_X86_PATHS)
    // The fastest path this CPU runs; every path gives the plain loop's bits.
    peq::cascade_run(global_ptr, peq::cascade_path_best());
#else
    // Targets without SIMD paths (the 32-bit ones): the plain loop, which is
    // the fastest there and keeps the stack of a frame small.
    peq::cascade_plain(global_ptr);
#endif
}

void peq_update_info(Global_structure *global_ptr, PEQ_INFO *peq_info_ptr) {
    PPP_INFO &info = peq_info_ptr->ppp_info;
    info.channelmask = global_ptr->channelmask;
    info.samplerate = global_ptr->samplerate;
    info.outputsamples = peq::mul_wrap32(global_ptr->blknum, global_ptr->channelnumber);
    for (PEQ_I32 k = 0; k < NPCMCHANS; ++k) info.VOR[k] = global_ptr->volumeregi[k];
    info.decodertype = global_ptr->decodertype;
    info.pppinfosize = PPPINFOSIZE;
    peq_info_ptr->chennelfilterselect = global_ptr->chanfilsel;
    for (PEQ_I32 g = 0; g < BANDSINGRP; ++g) peq_info_ptr->bandspergroup[g] = global_ptr->grpinfo[g];
    for (PEQ_I32 g = 0; g < NGROUPS; ++g) {
        for (PEQ_I32 b = 0; b < BANDSINGRP; ++b) peq_info_ptr->group_band[g][b] = global_ptr->filter_para[g][b];
    }
}

PEQ_RET_TYPE parametric_eq(Global_structure *global_ptr, PEQ_PL *peq_list_ptr,
                           PEQ_INFO *peq_info_ptr) {
    if (peq_init(global_ptr, peq_list_ptr) != PEQ_OK) return PEQ_ERROR_INVALID_PARAM;
    peq_coef_generate(global_ptr);
    peq_attenuate(global_ptr);
    if (global_ptr->calculate_flag) {
        peq_addvolumeconst(global_ptr);  // designing: passed unfiltered
    } else {
        peq_biquad(global_ptr);
    }
    peq_update_info(global_ptr, peq_info_ptr);
    return PEQ_OK;
}

PEQ_BOOL peq_frame_acceptable(const PEQ_PL *peq_list_ptr) {
    const PPP_INPUTPARA &in = peq_list_ptr->ppp_inputpara;
    if (peq_list_ptr->channelnumber < 1 || peq_list_ptr->channelnumber > NPCMCHANS) return PEQ_FALSE;
    if (in.inputsamples < 0) return PEQ_FALSE;
    if (in.inputsamples > 0) {
        const uintptr_t align = in.bitwidth == INPUTBITS ? 2 : 4;
        if (in.iptr == nullptr || in.optr == nullptr) return PEQ_FALSE;
        if (reinterpret_cast<uintptr_t>(in.iptr) % align != 0 ||
            reinterpret_cast<uintptr_t>(in.optr) % align != 0) {
            return PEQ_FALSE;
        }
    }
    if (!is_scene(peq_list_ptr->premode)) {
        PEQ_I32 total = 0;
        for (PEQ_I32 g = 0; g < NGROUPS; ++g) {
            if (peq_list_ptr->bandspergroup[g] != 0) ++total;
        }
        for (PEQ_I32 g = 0; g < total; ++g) {
            const PEQ_I32 bands = peq_list_ptr->bandspergroup[g];
            if (bands < 0 || bands > BANDSINGRP) return PEQ_FALSE;
        }
    }
    return PEQ_TRUE;
}
