/*
 * A firmware-like host for the size figures of scripts/firmware_size.sh:
 * one instance in a static block, a frame of stereo 16-bit samples through a
 * scene, and a 32-bit frame, through the four entry points. Linked with
 * newlib-nano and --gc-sections, so that what remains of the library is
 * what a firmware that uses it keeps.
 */
#include "peq_ppp_interface.h"

static unsigned long long block[(8000 + 7) / 8];
static PEQ_I16 buf16[2 * 256];
static PEQ_I32 buf32[2 * 256];
volatile PEQ_I32 sink;

int main(void) {
    PEQ_PPP_Config cfg = {0};
    PEQ_PL list = {0};
    PEQ_INFO info;
    int f;
    if (peq_query_ppp_mem(&cfg) != PEQ_OK) return 1;
    if ((unsigned long)cfg.peq_mem_info.mem_info_sub[0].peq_size > sizeof block) return 1;
    cfg.peq_mem_info.mem_info_sub[0].app_base_ptr = block;
    if (peq_ppp_init(&cfg) != PEQ_OK) return 1;
    list.ppp_inputpara.inputsamples = 256;
    list.ppp_inputpara.samplerate = 48000;
    list.ppp_inputpara.blockmode = PPP_INTERLEAVE;
    list.channelnumber = 2;
    list.peqenablemask = 3;
    list.premode = 16;
    list.calbandsperfrm = 4;
    for (f = 0; f < 8; ++f) {
        list.ppp_inputpara.bitwidth = (f & 1) ? 32 : 16;
        list.ppp_inputpara.iptr = list.ppp_inputpara.optr = (f & 1) ? (void *)buf32 : (void *)buf16;
        if (peq_ppp_frame(&cfg, &list, &info) != PEQ_OK) return 1;
    }
    sink = info.ppp_info.VOR[0] + (PEQ_I32)peq_get_version_info()[0];
    return 0;
}
