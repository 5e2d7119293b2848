/*
 * ppp_interface.h - the host's common post-processor stage interface.
 *
 * Records, enumerations and speaker bits that every post-processing stage of
 * the host pipeline exchanges with the host. All records are plain aggregates
 * of 32-bit fields and pointers in declaration order, naturally aligned and
 * unpacked; the byte offsets in the comments are those of a 32-bit target
 * (4-byte pointers), which is the layout contract with a host built for it.
 *
 * C99 and C++.
 */
#ifndef PPP_INTERFACE_H
#define PPP_INTERFACE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef int64_t  PPP_I64;
typedef uint8_t  PPP_U8;
typedef char     PPP_I8;   /* plain character type: texts are made of it */
typedef uint16_t PPP_U16;
typedef int16_t  PPP_I16;
typedef uint32_t PPP_U32;
typedef int32_t  PPP_I32;
typedef uint32_t PPP_BOOL; /* 1 true, 0 false */
typedef void     PPP_VOID;

/* Most channels a host record describes; length of the VOR arrays. */
#define CHANNUM_MAX 8

/* Kind of decoder that produced the audio; carried through, never read. */
typedef enum {
    DecoderTypeAuto    = 0,
    DecoderTypeNoise   = 1,
    DecoderTypePCM     = 2,
    DecoderTypeAC3     = 3,
    DecoderTypeDTS     = 4,
    DecoderTypeMP3     = 5,
    DecoderTypeMLP     = 6,
    DecoderTypeLPCM    = 7,
    DecoderTypeAAC     = 8,
    DecoderTypeTrueHD  = 9,
    DecoderTypeEAC3    = 10,
    DecoderTypeWMA     = 11,
    DecoderTypeDTSHD   = 12,
    DecoderTypeMAuto   = 13,
    DecoderTypeMPCM    = 14,
    DecoderTypeUnused  = 256
} DEC_TYPE_PPP;

/* Sample layout of a frame buffer. 0 is interleaved, every other value block. */
typedef enum {
    PPP_INTERLEAVE = 0, /* sample n of channel i at n * channels + i */
    PPP_BLOCK      = 1  /* sample n of channel i at i * inputsamples + n */
} MODE_TYPE_PPP;

/* Speaker bits of channelmask; the equaliser only carries them through. */
#define SPEAKER_FRONT_LEFT             0x1
#define SPEAKER_FRONT_RIGHT            0x2
#define SPEAKER_FRONT_CENTER           0x4
#define SPEAKER_LOW_FREQUENCY          0x8
#define SPEAKER_BACK_LEFT              0x10
#define SPEAKER_BACK_RIGHT             0x20
#define SPEAKER_FRONT_LEFT_OF_CENTER   0x40
#define SPEAKER_FRONT_RIGHT_OF_CENTER  0x80
#define SPEAKER_BACK_CENTER            0x100
#define SPEAKER_SIDE_LEFT              0x200
#define SPEAKER_SIDE_RIGHT             0x400
#define SPEAKER_TOP_CENTER             0x800
#define SPEAKER_TOP_FRONT_LEFT         0x1000
#define SPEAKER_TOP_FRONT_CENTER       0x2000
#define SPEAKER_TOP_FRONT_RIGHT        0x4000
#define SPEAKER_TOP_BACK_LEFT          0x8000
#define SPEAKER_TOP_BACK_CENTER        0x10000
#define SPEAKER_TOP_BACK_RIGHT         0x20000

/* One frame as the host describes it (72 bytes on a 32-bit target).
 * Enumerations are stored as 32-bit integers. */
typedef struct {
    void   *iptr;            /*  0: input samples of the frame */
    void   *optr;            /*  4: output samples of the frame */
    int32_t inputsamples;    /*  8: samples per channel */
    int32_t outputsamples;   /* 12: not read by the equaliser */
    int32_t bitwidth;        /* 16: 16 for 16-bit samples, else 32-bit */
    int32_t blockmode;       /* 20: MODE_TYPE_PPP */
    int32_t decodertype;     /* 24: DEC_TYPE_PPP, carried through */
    int32_t channelmask;     /* 28: SPEAKER_* bits, carried through */
    int32_t samplerate;      /* 32: Hz */
    int32_t VOR[CHANNUM_MAX];/* 36: volume registers by channel position */
    int32_t pppcontrolsize;  /* 68: not read by the equaliser */
} PPP_INPUTPARA;

/* What a stage reports to the next stage (52 bytes on a 32-bit target). */
typedef struct {
    int32_t channelmask;     /*  0 */
    int32_t samplerate;      /*  4: Hz */
    int32_t outputsamples;   /*  8: samples of all channels in the output */
    int32_t VOR[CHANNUM_MAX];/* 12: volume registers after the frame */
    int32_t decodertype;     /* 44: DEC_TYPE_PPP */
    int32_t pppinfosize;     /* 48 */
} PPP_INFO;

#ifdef __cplusplus
}
#endif

#endif /* PPP_INTERFACE_H */
