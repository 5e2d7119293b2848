/*
 * peq_ppp_interface.h - the parametric equaliser's stage interface.
 *
 * Types, records, codes and constants of the equaliser and its four entry
 * points. A host queries the memory it needs, allocates one block, hands it to
 * peq_ppp_init and then calls peq_ppp_frame once per frame of PCM audio.
 *
 * Units: frequencies in tenths of a hertz, gains and the attenuation in
 * tenths of a decibel, quality factors in tenths, sample rates in hertz.
 *
 * C99 and C++. Byte offsets in the comments are those of a 32-bit target.
 */
#ifndef PEQ_PPP_INTERFACE_H
#define PEQ_PPP_INTERFACE_H

#include <stddef.h>
#include <stdint.h>

#include "ppp_interface.h"

#ifdef __cplusplus
extern "C" {
#endif

#if defined(PEQ_BUILDING_LIBRARY) && (defined(__GNUC__) || defined(__clang__))
#define PEQ_API __attribute__((visibility("default")))
#else
#define PEQ_API
#endif

#if defined(__cplusplus) && __cplusplus >= 201103L
#define PEQ_NOEXCEPT noexcept
#else
#define PEQ_NOEXCEPT
#endif

typedef int64_t  PEQ_I64;
typedef uint8_t  PEQ_U8;
typedef char     PEQ_I8;   /* plain character type: the version text */
typedef uint16_t PEQ_U16;
typedef int16_t  PEQ_I16;
typedef uint32_t PEQ_U32;
typedef int32_t  PEQ_I32;
typedef uint32_t PEQ_BOOL; /* PEQ_TRUE or PEQ_FALSE */
typedef void     PEQ_VOID;

#define NPCMCHANS             8  /* most PCM channels the equaliser filters */
#define BANDSINGRP            10 /* bands in one filter group */
#define INPUTBITS             16 /* the 16-bit sample width */
#define PEQ_FAST_MEMORY       1
#define PEQ_SLOW_MEMORY       2
#define PEQ_MAX_NUM_MEM_REQS  1
#define LONG_BOUNDARY         4  /* alignment in bytes of block and buffers */
#define PEQ_TRUE              1
#define PEQ_FALSE             0
#define PEQ_NULL              ((void *)0)

typedef enum {
    PEQ_OK                  = 0,
    PEQ_END_OF_STREAM       = 1,  /* for the host's use; never returned */
    PEQ_ERROR_INIT          = 51,
    PEQ_ERROR_INVALID_PARAM = 52
} PEQ_RET_TYPE;

typedef enum {
    PEQ_STATIC_MEM  = 0, /* keeps its contents between calls */
    PEQ_SCRATCH_MEM = 1
} PEQ_MEM_DESC;

/* One band (16 bytes). */
typedef struct {
    PEQ_I32 Fc;         /* 0: centre or corner frequency, 0.1 Hz */
    PEQ_I32 Gain;       /* 4: 0.1 dB, negative cuts */
    PEQ_I32 Q_value;    /* 8: quality factor in tenths (peaking only) */
    PEQ_I32 FilterType; /* 12: 0 peaking, 1 low shelf, 2 high shelf */
} FILTER_PARA;

/* The parameter list of one frame (1416 bytes). */
typedef struct {
    PPP_INPUTPARA ppp_inputpara;                    /*    0 */
    PEQ_I32 channelnumber;                          /*   72: 1..8 */
    PEQ_I32 peqenablemask;                          /*   76: bit i: channel i equalised */
    /* chennelfilterselect (sic): the name is fixed by the interface. */
    PEQ_I32 chennelfilterselect;                    /*   80: bits 3i..3i+2: group of channel i */
    PEQ_I32 premode;                                /*   84: 0 manual, 1..22 a built-in scene */
    PEQ_I32 calbandsperfrm;                         /*   88: bands designed per frame */
    PEQ_I32 bandspergroup[BANDSINGRP];              /*   92: bands in use per group (0..7) */
    FILTER_PARA group_band[NPCMCHANS][BANDSINGRP];  /*  132: [group][band] */
    PEQ_I32 attenuation;                            /* 1412: 0.1 dB, -200..200 */
} PEQ_PL;

/* The status record written after every frame (1412 bytes). */
typedef struct {
    PPP_INFO ppp_info;                              /*    0 */
    PEQ_I32 volumeregi[NPCMCHANS];                  /*   52: not written */
    PEQ_I32 chennelfilterselect;                    /*   84 */
    PEQ_I32 bandspergroup[BANDSINGRP];              /*   88 */
    FILTER_PARA group_band[NPCMCHANS][BANDSINGRP];  /*  128 */
    PEQ_I32 attenuation;                            /* 1408: not written */
} PEQ_INFO;

/* One memory request (20 bytes). */
typedef struct {
    PEQ_I32 peq_size;      /*  0: bytes */
    PEQ_I32 peq_type;      /*  4: PEQ_FAST_MEMORY or PEQ_SLOW_MEMORY */
    PEQ_I32 peq_mem_desc;  /*  8: PEQ_MEM_DESC */
    PEQ_I32 peq_priority;  /* 12: neither written nor read */
    PEQ_VOID *app_base_ptr;/* 16: the block, stored by the host */
} PEQ_Mem_Alloc_Info_Sub;

/* The memory requests (24 bytes). */
typedef struct {
    PEQ_I32 peq_num_reqs;                                   /* 0 */
    PEQ_Mem_Alloc_Info_Sub mem_info_sub[PEQ_MAX_NUM_MEM_REQS]; /* 4 */
} PEQ_Mem_Alloc_Info;

/* The host's handle of one instance (28 bytes); keep it unmoved. */
typedef struct PEQ_Dec_Config {
    PEQ_Mem_Alloc_Info peq_mem_info;       /*  0 */
    PEQ_VOID *peq_decode_info_struct_ptr;  /* 24: the instance */
} PEQ_PPP_Config;

/* Layout contract of a 32-bit target; checked wherever pointers take 4 bytes. */
#if UINTPTR_MAX == 0xFFFFFFFFu
#if defined(__cplusplus)
#define PEQ_LAYOUT_ASSERT(name, cond) static_assert(cond, #name)
#else
#define PEQ_LAYOUT_ASSERT(name, cond) typedef char peq_layout_##name[(cond) ? 1 : -1]
#endif
PEQ_LAYOUT_ASSERT(ppp_inputpara, sizeof(PPP_INPUTPARA) == 72);
PEQ_LAYOUT_ASSERT(ppp_inputpara_vor, offsetof(PPP_INPUTPARA, VOR) == 36);
PEQ_LAYOUT_ASSERT(ppp_inputpara_ctl, offsetof(PPP_INPUTPARA, pppcontrolsize) == 68);
PEQ_LAYOUT_ASSERT(ppp_info, sizeof(PPP_INFO) == 52);
PEQ_LAYOUT_ASSERT(ppp_info_size, offsetof(PPP_INFO, pppinfosize) == 48);
PEQ_LAYOUT_ASSERT(filter_para, sizeof(FILTER_PARA) == 16);
PEQ_LAYOUT_ASSERT(peq_pl, sizeof(PEQ_PL) == 1416);
PEQ_LAYOUT_ASSERT(peq_pl_bands, offsetof(PEQ_PL, group_band) == 132);
PEQ_LAYOUT_ASSERT(peq_pl_att, offsetof(PEQ_PL, attenuation) == 1412);
PEQ_LAYOUT_ASSERT(peq_info, sizeof(PEQ_INFO) == 1412);
PEQ_LAYOUT_ASSERT(peq_info_bands, offsetof(PEQ_INFO, group_band) == 128);
PEQ_LAYOUT_ASSERT(mem_sub, sizeof(PEQ_Mem_Alloc_Info_Sub) == 20);
PEQ_LAYOUT_ASSERT(mem_info, sizeof(PEQ_Mem_Alloc_Info) == 24);
PEQ_LAYOUT_ASSERT(config, sizeof(PEQ_PPP_Config) == 28);
#undef PEQ_LAYOUT_ASSERT
#endif

/* Fills the memory request. PEQ_ERROR_INIT when dec_config is null. */
PEQ_API PEQ_RET_TYPE peq_query_ppp_mem(PEQ_PPP_Config *dec_config) PEQ_NOEXCEPT;

/* Clears the block named by the request and makes it the instance.
 * PEQ_ERROR_INIT, with nothing written, when dec_config or the block is null,
 * the block is smaller than the query asked for, or it is not aligned to
 * LONG_BOUNDARY (to 8 bytes on a 64-bit host, where the record holds 8-byte
 * pointers). */
PEQ_API PEQ_RET_TYPE peq_ppp_init(PEQ_PPP_Config *dec_config) PEQ_NOEXCEPT;

/* Processes one frame: attenuates peq_list_ptr's input buffer into its output
 * buffer, equalises it in place and fills peq_info_ptr. A frame that breaks
 * the interface limits returns PEQ_ERROR_INVALID_PARAM with nothing written. */
PEQ_API PEQ_RET_TYPE peq_ppp_frame(PEQ_PPP_Config *dec_config, PEQ_PL *peq_list_ptr,
                                   PEQ_INFO *peq_info_ptr) PEQ_NOEXCEPT;

/* The version text; needs no instance. */
PEQ_API const PEQ_I8 *peq_get_version_info(void) PEQ_NOEXCEPT;

/* The version text, "OLM_ARM11_PEQ_V_01_05_00". */
PEQ_API extern const PEQ_I8 *vers_peq;

#ifdef __cplusplus
}
#endif

#endif /* PEQ_PPP_INTERFACE_H */
