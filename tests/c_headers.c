/*
 * The public headers as a C99 host sees them: built with -std=c99 -pedantic
 * -Wall -Wextra -Werror, this file declares and uses every type, record,
 * enumeration and constant of the headers and runs one frame through the
 * entry points (the precision extension left at its default, exact). abi_test calls the two functions below and compares the C
 * compiler's record layout with the C++ compiler's.
 */
#include <stddef.h>
#include <string.h>

#include "ppp_interface.h"
#include "peq_ppp_interface.h"
#include "peq_precise.h"

#include "c_headers.h"

#define PEQ_ABI_SIZE(rec) {"sizeof " #rec, sizeof(rec)},
#define PEQ_ABI_FIELD(rec, field) {#rec "." #field, offsetof(rec, field)},
static const peq_c_fact c_facts[] = {
#include "abi_fields.h"
};
#undef PEQ_ABI_SIZE
#undef PEQ_ABI_FIELD

const peq_c_fact *peq_c_layout(size_t *count) {
    *count = sizeof c_facts / sizeof c_facts[0];
    return c_facts;
}

/* The instance block: aligned for any field the record may hold. */
static union {
    PEQ_I64 i64;
    double d;
    void *p;
    unsigned char bytes[16384];
} c_block;

static PEQ_I16 c_in[2 * 64];
static PEQ_I16 c_out[2 * 64];

int peq_c_run_frame(peq_c_frame_result *r) {
    PEQ_PPP_Config cfg;
    PEQ_Mem_Alloc_Info *mem = &cfg.peq_mem_info;
    PEQ_Mem_Alloc_Info_Sub *req;
    PEQ_PL list;
    PEQ_INFO info;
    PPP_INPUTPARA *frame = &list.ppp_inputpara;
    FILTER_PARA peak = {10000, 60, 10, 0}; /* 1 kHz, +6 dB, Q 1.0 */
    const PEQ_I8 *version = peq_get_version_info();
    PPP_I8 first = version[0];
    PEQ_RET_TYPE rc;
    PEQ_I32 mode = -1;
    int i;

    memset(&cfg, 0, sizeof cfg);
    rc = peq_query_ppp_mem(&cfg);
    if (rc != PEQ_OK) return 1;
    req = &mem->mem_info_sub[0];
    if (mem->peq_num_reqs != PEQ_MAX_NUM_MEM_REQS || req->peq_type != PEQ_FAST_MEMORY ||
        req->peq_mem_desc != (PEQ_I32)PEQ_STATIC_MEM || req->app_base_ptr != PEQ_NULL) {
        return 2;
    }
    if (req->peq_size <= 0 || (size_t)req->peq_size > sizeof c_block.bytes) return 3;
    req->app_base_ptr = c_block.bytes;
    if (peq_ppp_init(&cfg) != PEQ_OK) return 4;
    /* A block of peq_query_ppp_mem's size has no room for the precise mode. */
    if (peq_get_precision(&cfg, &mode) != PEQ_OK || mode != PEQ_PRECISION_EXACT) return 5;
    if (peq_set_precision(&cfg, PEQ_PRECISION_PRECISE) != PEQ_ERROR_INIT) return 6;

    memset(&list, 0, sizeof list);
    for (i = 0; i < 2 * 64; ++i) c_in[i] = (PEQ_I16)((i % 16) * 1000 - 8000);
    frame->iptr = c_in;
    frame->optr = c_out;
    frame->inputsamples = 64;
    frame->bitwidth = INPUTBITS;
    frame->blockmode = PPP_INTERLEAVE;
    frame->decodertype = (PPP_I32)DecoderTypePCM;
    frame->channelmask = SPEAKER_FRONT_LEFT | SPEAKER_FRONT_RIGHT;
    frame->samplerate = 48000;
    for (i = 0; i < CHANNUM_MAX; ++i) frame->VOR[i] = 100 + i;
    list.channelnumber = 2;
    list.peqenablemask = 3;
    list.premode = 0;
    list.calbandsperfrm = 1;
    list.bandspergroup[0] = 1;
    list.group_band[0][0] = peak;
    list.attenuation = 0;

    r->rc = peq_ppp_frame(&cfg, &list, &info);
    r->null_list_rc = peq_ppp_frame(&cfg, PEQ_NULL, &info);
    r->outputsamples = info.ppp_info.outputsamples;
    r->pppinfosize = info.ppp_info.pppinfosize;
    r->samplerate = info.ppp_info.samplerate;
    r->vor0 = info.ppp_info.VOR[0];
    r->band0 = info.group_band[0][0];
    r->first_version_char = first;
    r->version_length = strlen(version);
    r->is_true = (PEQ_BOOL)PEQ_TRUE != (PPP_BOOL)PEQ_FALSE;
    {
        PEQ_U8 u8 = 1;
        PEQ_U16 u16 = 2;
        PEQ_U32 u32 = 3;
        PPP_U8 pu8 = 4;
        PPP_U16 pu16 = 5;
        PPP_I16 pi16 = 6;
        PPP_U32 pu32 = 7;
        PPP_I64 pi64 = 8;
        PEQ_I64 i64 = 9;
        PEQ_VOID *vp = &u8;
        PPP_VOID *pvp = vp;
        PEQ_MEM_DESC scratch = PEQ_SCRATCH_MEM;
        MODE_TYPE_PPP block = PPP_BLOCK;
        DEC_TYPE_PPP unused = DecoderTypeUnused;
        r->sum_of_small_types = (long)((PEQ_I64)u8 + u16 + u32 + pu8 + pu16 + pi16 + pu32 + pi64 + i64) +
                                (pvp != PEQ_NULL) + (long)scratch + (long)block +
                                (long)unused + PEQ_END_OF_STREAM + PEQ_SLOW_MEMORY +
                                LONG_BOUNDARY + NPCMCHANS + BANDSINGRP +
                                SPEAKER_TOP_BACK_RIGHT;
    }
    return 0;
}
