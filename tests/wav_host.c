/*
 * wav_host.c - a small host for bit-identity checks across targets: reads a
 * PCM WAV file (16-bit, 1..8 channels), runs it through one instance in
 * frames of 1024 samples per channel with a built-in scene, and writes the
 * result as a WAV file. Uses the public entry points only.
 *
 *   wav_host IN.wav OUT.wav SCENE ATTENUATION WIDTH
 *
 * SCENE is premode 1..22, ATTENUATION in 0.1 dB, WIDTH 16 or 32: at 32 the
 * samples enter as x * 2^16 through the 32-bit kernels and the output file
 * holds 32-bit samples. The file is processed from its first sample: the
 * frames that design the scene's bands pass attenuated, unfiltered.
 *
 * The output is written to OUT.wav.part and renamed when complete, so a
 * failed run leaves no partial OUT.wav.
 */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "peq_ppp_interface.h"

#define FRAME 1024

static int fail(const char *file, const char *what) {
    fprintf(stderr, "wav_host: %s: %s\n", file, what);
    return 1;
}

static uint32_t le32(const unsigned char *p) {
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}
static uint16_t le16(const unsigned char *p) { return (uint16_t)(p[0] | p[1] << 8); }
static void put32(unsigned char *p, uint32_t v) {
    p[0] = (unsigned char)v;
    p[1] = (unsigned char)(v >> 8);
    p[2] = (unsigned char)(v >> 16);
    p[3] = (unsigned char)(v >> 24);
}
static void put16(unsigned char *p, uint16_t v) {
    p[0] = (unsigned char)v;
    p[1] = (unsigned char)(v >> 8);
}

int main(int argc, char **argv) {
    const char *in_name, *out_name;
    char part[4096];
    FILE *f;
    long size;
    unsigned char *file, *data = NULL, hdr[44];
    uint32_t pos, data_bytes = 0;
    uint32_t rate = 0;
    int channels = 0, scene, attenuation, width, ok = 1;
    long frames_total, done;
    PEQ_PPP_Config cfg;
    PEQ_PL list;
    PEQ_INFO info;
    void *block;
    int16_t in16[FRAME * 8], out16[FRAME * 8];
    int32_t in32[FRAME * 8], out32[FRAME * 8];

    if (argc != 6) {
        fprintf(stderr, "usage: wav_host IN.wav OUT.wav SCENE ATTENUATION WIDTH\n");
        return 2;
    }
    in_name = argv[1];
    out_name = argv[2];
    scene = atoi(argv[3]);
    attenuation = atoi(argv[4]);
    width = atoi(argv[5]);
    if (scene < 1 || scene > 22) return fail(argv[3], "the scene must be 1..22");
    if (width != 16 && width != 32) return fail(argv[5], "the width must be 16 or 32");

    if ((f = fopen(in_name, "rb")) == NULL) return fail(in_name, "cannot open it");
    fseek(f, 0, SEEK_END);
    size = ftell(f);
    fseek(f, 0, SEEK_SET);
    if (size < 12 || (file = malloc((size_t)size)) == NULL ||
        fread(file, 1, (size_t)size, f) != (size_t)size) {
        fclose(f);
        return fail(in_name, "cannot read it");
    }
    fclose(f);
    if (memcmp(file, "RIFF", 4) != 0 || memcmp(file + 8, "WAVE", 4) != 0) {
        return fail(in_name, "not a RIFF WAVE file");
    }
    for (pos = 12; pos + 8 <= (uint32_t)size;) {
        const uint32_t len = le32(file + pos + 4);
        if (len > (uint32_t)size - pos - 8) return fail(in_name, "a chunk runs past the end");
        if (memcmp(file + pos, "fmt ", 4) == 0 && len >= 16) {
            if (le16(file + pos + 8) != 1 || le16(file + pos + 22) != 16) {
                return fail(in_name, "only 16-bit integer PCM is read");
            }
            channels = le16(file + pos + 10);
            rate = le32(file + pos + 12);
            if (rate == 0 || rate > 1000000) return fail(in_name, "the sample rate is not 1..1000000 Hz");
        } else if (memcmp(file + pos, "data", 4) == 0) {
            data = file + pos + 8;
            data_bytes = len;
        }
        pos += 8 + len + (len & 1);
    }
    if (channels < 1 || channels > 8) return fail(in_name, "1 to 8 channels are read");
    if (data == NULL) return fail(in_name, "no data chunk");
    frames_total = (long)(data_bytes / (2u * (uint32_t)channels));

    memset(&cfg, 0, sizeof cfg);
    memset(&list, 0, sizeof list);
    if (peq_query_ppp_mem(&cfg) != PEQ_OK) return fail(in_name, "peq_query_ppp_mem failed");
    block = calloc(1, (size_t)cfg.peq_mem_info.mem_info_sub[0].peq_size);
    if (block == NULL) return fail(in_name, "cannot allocate the instance");
    cfg.peq_mem_info.mem_info_sub[0].app_base_ptr = block;
    if (peq_ppp_init(&cfg) != PEQ_OK) return fail(in_name, "peq_ppp_init failed");

    list.ppp_inputpara.bitwidth = width;
    list.ppp_inputpara.blockmode = PPP_INTERLEAVE;
    list.ppp_inputpara.decodertype = DecoderTypePCM;
    list.ppp_inputpara.samplerate = (int32_t)rate;
    list.channelnumber = channels;
    list.peqenablemask = (1 << channels) - 1;
    list.premode = scene;
    list.calbandsperfrm = 4;
    list.attenuation = attenuation;

    snprintf(part, sizeof part, "%s.part", out_name);
    if ((f = fopen(part, "wb")) == NULL) return fail(part, "cannot create it");
    {
        const uint32_t bytes = (uint32_t)frames_total * (uint32_t)channels * (uint32_t)(width / 8);
        memcpy(hdr, "RIFF", 4);
        put32(hdr + 4, 36 + bytes);
        memcpy(hdr + 8, "WAVEfmt ", 8);
        put32(hdr + 16, 16);
        put16(hdr + 20, 1);
        put16(hdr + 22, (uint16_t)channels);
        put32(hdr + 24, (uint32_t)list.ppp_inputpara.samplerate);
        put32(hdr + 28, (uint32_t)list.ppp_inputpara.samplerate * (uint32_t)channels *
                            (uint32_t)(width / 8));
        put16(hdr + 32, (uint16_t)(channels * width / 8));
        put16(hdr + 34, (uint16_t)width);
        memcpy(hdr + 36, "data", 4);
        put32(hdr + 40, bytes);
        ok = fwrite(hdr, 1, 44, f) == 44;
    }
    for (done = 0; ok && done < frames_total; done += FRAME) {
        const int n = frames_total - done < FRAME ? (int)(frames_total - done) : FRAME;
        const unsigned char *src = data + (size_t)done * (size_t)channels * 2u;
        unsigned char bytes[FRAME * 8 * 4];
        int i, c;
        const int samples = n * channels;
        for (i = 0; i < samples; ++i) {
            in16[i] = (int16_t)le16(src + 2 * i);
            in32[i] = (int32_t)((uint32_t)(uint16_t)in16[i] << 16);
        }
        list.ppp_inputpara.iptr = width == 16 ? (void *)in16 : (void *)in32;
        list.ppp_inputpara.optr = width == 16 ? (void *)out16 : (void *)out32;
        list.ppp_inputpara.inputsamples = n;
        for (c = 0; c < 8; ++c) list.ppp_inputpara.VOR[c] = 0;
        if (peq_ppp_frame(&cfg, &list, &info) != PEQ_OK) {
            ok = 0;
            break;
        }
        for (i = 0; i < samples; ++i) {
            if (width == 16) {
                put16(bytes + 2 * i, (uint16_t)out16[i]);
            } else {
                put32(bytes + 4 * i, (uint32_t)out32[i]);
            }
        }
        ok = fwrite(bytes, (size_t)(width / 8), (size_t)samples, f) == (size_t)samples;
    }
    if (fclose(f) != 0) ok = 0;
    free(block);
    free(file);
    if (!ok || rename(part, out_name) != 0) {
        remove(part);
        return fail(out_name, "writing the output failed");
    }
    return 0;
}
