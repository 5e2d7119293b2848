// para_eq.h - the instance record, the scene record and the engine stages.
//
// Everything of one equaliser instance lives in Global_structure, which fills
// the block the host hands to peq_ppp_init. Every engine stage takes it first,
// as global_ptr. Band arrays are 8 x 10: [group][band] for parameters and
// coefficients, [channel][band] for filter memories. The stages and their
// files are listed at their declarations below (docs/architecture.md).
#ifndef PEQ_PARA_EQ_H
#define PEQ_PARA_EQ_H

#include "peq_ppp_interface.h"
#include "db2dc_16bit.h"
#include "scene_names.h"

#define PPPINFOSIZE    109     // written into PPP_INFO.pppinfosize every frame
#define PEQ_INITWD     0x0831  // peq_raminit once the instance has been reset
#define SCENESNUM      peq::kSceneCount  // built-in scenes, premode 1..22 (scene_names.h)
#define ATTNSHIFT      11      // the attenuation gains are Q11: 2048 is 1.0
#define VOLUME16BIT    (-90)   // volume register offset while designing, 16-bit frames
#define VOLUME32BIT    (-14)   // the same for every other width
#define NGROUPS        8       // filter groups; a group number is 3 bits wide

// Fixed-point section of one band (see filter_design.h for the formats).
typedef struct {
    PEQ_I32 a1;           // -A1 / S
    PEQ_I32 b0;           //  B0 / S
    PEQ_I32 b2;           //  B2 / S
    PEQ_I32 scalefactor;  //  S: 32 selects the kernels' shift 5, else shift 2
    PEQ_I32 a2;           // -A2 / S
    PEQ_I32 b1;           //  B1 / S
} FILTER_COEF_FIXED;

// Delay line of the 16-bit kernel. x1, x2 hold the 16-bit input pattern
// zero-extended; y1, y2 the 32-bit internal outputs (16 bits below the sample).
typedef struct {
    PEQ_I32 x1;
    PEQ_I32 y2;
    PEQ_I32 x2;
    PEQ_I32 y1;
} FILTER_VARS_16;

// Delay line of the 32-bit kernel.
typedef struct {
    PEQ_I32 x1;
    PEQ_I32 x2;
    PEQ_I32 y1;
    PEQ_I32 y2;
} FILTER_VARS;

// One built-in scene: bands 0..bandsnumber-1 of filterPara are used.
// The name PREDETEMIED_SCENES (sic) is fixed by the interface.
typedef struct {
    PEQ_I32 bandsnumber;
    FILTER_PARA filterPara[BANDSINGRP];
} PREDETEMIED_SCENES;

// The instance record. The name Global_structure is fixed by the interface;
// hosts never see it (they hold the block, and read it through peq_readout.h).
typedef struct {
    FILTER_VARS filter_vars[NPCMCHANS][BANDSINGRP];        // [channel][band], 32-bit path
    FILTER_VARS_16 filter_vars_16[NPCMCHANS][BANDSINGRP];  // [channel][band], 16-bit path
    FILTER_PARA filter_para[NGROUPS][BANDSINGRP];          // bands in force
    FILTER_PARA filter_para_pre[NGROUPS][BANDSINGRP];      // bands as last designed
    FILTER_COEF_FIXED filter_coef[NGROUPS][BANDSINGRP];    // [group][band]
    FILTER_PARA fisrtchangefilter;   // the first changed band's new parameters
    PEQ_I32 volumeregi[NPCMCHANS];   // volume registers by channel
    PEQ_I32 grpinfo[BANDSINGRP];     // bands in use per group; 8 and 9 stay 0
    PEQ_I32 peq_raminit;             // PEQ_INITWD once reset has run
    PEQ_I32 blkcnt;                  // unused by the frame; the precise mode's marker (biquad_precise.h)
    PEQ_I32 blknum;                  // samples per channel in this frame
    PEQ_I32 bitwidth;                // 16: 16-bit samples, else 32-bit
    PEQ_I32 blkmode;                 // 0 interleaved, else block layout
    PEQ_I32 chanmask;                // bit i: channel i equalised
    PEQ_I32 chanfilsel;              // bits 3i..3i+2: group of channel i
    PEQ_I32 samplerate;              // Hz
    PEQ_I32 samprate_pre;            // rate of the previous frame, Hz
    PEQ_I32 channelnumber;
    PEQ_I32 premode;                 // scene last applied, 0 in manual mode
    PEQ_I32 totalgrpnum;             // groups in use
    PEQ_I32 calbandsperfrm;          // design budget per frame
    PEQ_I32 samplerate_pre;          // unused
    PEQ_I32 firstchangegroup;
    PEQ_I32 firstchangeband;
    PEQ_I32 band_left;               // bands still to design in the run
    PEQ_I32 calgrpindex;             // cursor: next band to design
    PEQ_I32 calbandindex;
    PEQ_I32 attenuation;             // 0.1 dB, clamped to -200..200
    PEQ_I32 decodertype;             // DEC_TYPE_PPP
    PEQ_I32 channelmask;
    PEQ_BOOL sampleratechange;
    PEQ_BOOL calculate_flag;         // this frame designed two or more bands
    PEQ_BOOL firstchangeflag;
    PEQ_BOOL coef_ready;             // no run in progress
    PEQ_BOOL premode_flag;
    PEQ_VOID *inputptr;
    PEQ_VOID *outputptr;
    PEQ_VOID *decode_config;         // the host's PEQ_PPP_Config of this instance
    const PEQ_I16 *dc2dbtable;       // CONVERTDB2DCTABLE
} Global_structure;

#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(Global_structure) == 7252, "instance record of the 32-bit target");
#else
static_assert(sizeof(Global_structure) == 7272, "instance record of a 64-bit host");
#endif

// Everything below is internal to the library: declared hidden as it is
// defined (-fvisibility=hidden covers definitions only), so that calls
// between the stages are direct. On 32-bit x86 a call through the PLT
// needs %ebx live and cannot be a tail call, which leaves the entry
// point's frame under the designers' on the deepest stack of a frame.
#pragma GCC visibility push(hidden)

// scenes.cpp: scene p (premode p) is scene[p - 1].
extern const PREDETEMIED_SCENES scene[SCENESNUM];

// Engine stages, in the order a frame runs them.

// frame_driver.cpp: first use of the block, the whole frame.
void reset(Global_structure *global_ptr);
PEQ_RET_TYPE peq_init(Global_structure *global_ptr, PEQ_PL *peq_list_ptr);
PEQ_RET_TYPE parametric_eq(Global_structure *global_ptr, PEQ_PL *peq_list_ptr,
                           PEQ_INFO *peq_info_ptr);

// intake.cpp: the list into the instance (updadte, sic: the name is fixed by
// the interface), and the comparison of two bands' parameters (compfilpara,
// fixed likewise).
void updadte(Global_structure *global_ptr, PEQ_PL *peq_list_ptr);
PEQ_BOOL compfilpara(FILTER_PARA filter_coef1, FILTER_PARA filter_coef2);

// scheduler.cpp: the coefficient runs. peq_begin_run starts a run over
// `bands` bands from group 0, band 0 (the intake starts one on a new scene
// or layout); peq_coef_generate designs this frame's share of it.
void peq_begin_run(Global_structure *global_ptr, PEQ_I32 bands);
void peq_coef_generate(Global_structure *global_ptr);

// attenuate.cpp: the attenuation stage, frame buffer in to out.
void peq_attenuate(Global_structure *global_ptr);

// frame_driver.cpp: the volume registers of a frame passed unfiltered, and
// the cascade of a filtered one (the fastest path this CPU runs).
void peq_addvolumeconst(Global_structure *global_ptr);
void peq_biquad(Global_structure *global_ptr);

// report.cpp: the frame's report.
void peq_update_info(Global_structure *global_ptr, PEQ_INFO *peq_info_ptr);

// peq_ppp_api.cpp: the frame checks of peq_ppp_frame: PEQ_TRUE when the list
// keeps every limit the stages rely on (channels 1..8, sample counts,
// buffers, bands).
PEQ_BOOL peq_frame_acceptable(const PEQ_PL *peq_list_ptr);

// filter_design.cpp: frame-path design of one band: the designers for a
// realisable band, the pass-through section for one that cannot be a stable
// section at samplerate.
void peq_design_band(PEQ_I32 samplerate, const FILTER_PARA *filterpara,
                     FILTER_COEF_FIXED *filtercoef);

#pragma GCC visibility pop

#endif  // PEQ_PARA_EQ_H
