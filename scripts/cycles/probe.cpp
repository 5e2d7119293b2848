// probe.cpp - one section kernel over one block, between two markers, for
// scripts/cycle_table.py: the instructions executed between probe_begin and
// probe_end are the kernel's cost for the block.
//
//   probe KERNEL WIDTH N [CHANNELS]
//     KERNEL: plain | dsp | cmsis_32x64 | cmsis_q31: one section, N mono
//             samples (CMSIS: WIDTH 32 only);
//     cascade_plain | cascade_dsp | cascade_neon: the frame's cascade, 10
//             bands on each of CHANNELS interleaved channels, N samples each
//
// The section is a typical peaking band (1 kHz, +6 dB, Q 1 at 48 kHz, scale
// shift 2; it passes the 32-bit-sum test), the input a full-scale chirp-like
// pattern. The kernel runs once before the markers, so that nothing lazily
// resolved is counted.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "biquad.h"
#include "biquad_dsp.h"
#include "biquad_fast.h"
#include "biquad_neon.h"
#include "filter_design.h"
#include "peq_ppp_interface.h"

#if defined(PEQ_PROBE_CMSIS)
extern "C" {
#include "arm_math.h"
}
#endif

extern "C" __attribute__((noinline)) void probe_begin() { __asm__ volatile(""); }
extern "C" __attribute__((noinline)) void probe_end() { __asm__ volatile(""); }

namespace {

constexpr int kMax = 4096;
int16_t in16[kMax], out16[kMax];
int32_t in32[kMax], out32[kMax];

}  // namespace

int main(int argc, char **argv) {
    if (argc != 4 && argc != 5) {
        std::fprintf(stderr, "usage: probe KERNEL WIDTH N [CHANNELS]\n");
        return 2;
    }
    const char *kernel = argv[1];
    const int width = std::atoi(argv[2]);
    const int n = std::atoi(argv[3]);
    const int channels = argc == 5 ? std::atoi(argv[4]) : 1;
    if (n < 1 || n * channels > kMax || (width != 16 && width != 32)) return 2;
    if (std::strncmp(kernel, "cascade_", 8) == 0) {
        // An instance whose group 0 holds ten scene-like bands, every
        // channel on it.
        static uint64_t block[(sizeof(Global_structure) + 7) / 8];
        PEQ_PPP_Config cfg{};
        peq_query_ppp_mem(&cfg);
        cfg.peq_mem_info.mem_info_sub[0].app_base_ptr = block;
        peq_ppp_init(&cfg);
        auto *g = reinterpret_cast<Global_structure *>(block);
        const int32_t fc[10] = {320, 640, 1250, 2500, 5000, 10000, 20000, 40000, 80000, 160000};
        for (int b = 0; b < 10; ++b) {
            FILTER_PARA bp{fc[b], (b % 2 ? -1 : 1) * (20 + 10 * b), 7, b == 0 ? 1 : (b == 9 ? 2 : 0)};
            generate_coef(48000, &bp, &g->filter_coef[0][b]);
        }
        g->grpinfo[0] = 10;
        g->channelnumber = channels;
        g->chanmask = (1 << channels) - 1;
        g->chanfilsel = 0;
        g->blkmode = PPP_INTERLEAVE;
        g->bitwidth = width;
        g->blknum = n;
        uint32_t s = 7;
        for (int i = 0; i < n * channels; ++i) {
            s = s * 1664525u + 1013904223u;
            in32[i] = static_cast<int32_t>(s) >> 2;
            in16[i] = static_cast<int16_t>(s >> 18);
        }
        g->outputptr = width == 16 ? static_cast<void *>(in16) : static_cast<void *>(in32);
        void (*run)(Global_structure *) = nullptr;
        if (std::strcmp(kernel, "cascade_plain") == 0) run = peq::cascade_plain;
        if (std::strcmp(kernel, "cascade_dsp") == 0) run = peq::cascade_plain_dsp;
        if (std::strcmp(kernel, "cascade_neon") == 0 && peq::neon_available()) run = peq::cascade_neon;
        if (run == nullptr) {
            std::fprintf(stderr, "probe: kernel %s is not in this build\n", kernel);
            return 2;
        }
        run(g);
        probe_begin();
        run(g);
        probe_end();
        std::printf("%d\n", static_cast<int>(in32[n - 1] ^ in16[n - 1]));
        return 0;
    }
    FILTER_PARA p{10000, 60, 10, 0};
    FILTER_COEF_FIXED c{};
    generate_coef(48000, &p, &c);
    uint32_t s = 1;
    for (int i = 0; i < n; ++i) {
        s = s * 1664525u + 1013904223u;
        in32[i] = static_cast<int32_t>(s);
        in16[i] = static_cast<int16_t>(s >> 16);
    }
    FILTER_VARS_16 v16{};
    FILTER_VARS v32{};
    auto run = [&]() -> bool {
        if (std::strcmp(kernel, "plain") == 0) {
            if (width == 16) biquad(in16, out16, &c, &v16, 1, n);
            else biquad2(in32, out32, &c, &v32, 1, n);
        } else if (std::strcmp(kernel, "dsp") == 0) {
            if (width == 16) biquad_dsp(in16, out16, &c, &v16, 1, n);
            else biquad2_dsp(in32, out32, &c, &v32, 1, n);
#if defined(PEQ_PROBE_CMSIS)
        } else if (std::strcmp(kernel, "cmsis_32x64") == 0 && width == 32) {
            static q31_t coefs[5];
            static q63_t state[4];
            static arm_biquad_cas_df1_32x64_ins_q31 S;
            coefs[0] = c.b0; coefs[1] = c.b1; coefs[2] = c.b2; coefs[3] = c.a1; coefs[4] = c.a2;
            arm_biquad_cas_df1_32x64_init_q31(&S, 1, coefs, state, 2);
            probe_begin();
            arm_biquad_cas_df1_32x64_q31(&S, in32, out32, static_cast<uint32_t>(n));
            probe_end();
            return true;
        } else if (std::strcmp(kernel, "cmsis_q31") == 0 && width == 32) {
            static q31_t coefs[5];
            static q31_t state[4];
            static arm_biquad_casd_df1_inst_q31 S;
            coefs[0] = c.b0; coefs[1] = c.b1; coefs[2] = c.b2; coefs[3] = c.a1; coefs[4] = c.a2;
            arm_biquad_cascade_df1_init_q31(&S, 1, coefs, state, 2);
            probe_begin();
            arm_biquad_cascade_df1_q31(&S, in32, out32, static_cast<uint32_t>(n));
            probe_end();
            return true;
#endif
        } else {
            return false;
        }
        return true;
    };
    if (!run()) {
        std::fprintf(stderr, "probe: kernel %s at width %d is not in this build\n", kernel, width);
        return 2;
    }
    if (std::strncmp(kernel, "cmsis", 5) != 0) {
        probe_begin();
        run();
        probe_end();
    } else {
        run();
    }
    std::printf("%d\n", static_cast<int>(out32[n - 1] ^ out16[n - 1]));
    return 0;
}
