// probe.cpp - one section kernel over one block, between two markers, for
// scripts/cycle_table.py: the instructions executed between probe_begin and
// probe_end are the kernel's cost for the block.
//
//   probe KERNEL WIDTH N   KERNEL: plain | dsp | neon | cmsis_32x64 | cmsis_q31
//                          WIDTH: 16 or 32 (CMSIS: 32 only); N samples, mono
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
#include "filter_design.h"
#if defined(PEQ_PROBE_NEON)
#include "biquad_neon.h"
#endif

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
    if (argc != 4) {
        std::fprintf(stderr, "usage: probe KERNEL WIDTH N\n");
        return 2;
    }
    const char *kernel = argv[1];
    const int width = std::atoi(argv[2]);
    const int n = std::atoi(argv[3]);
    if (n < 1 || n > kMax || (width != 16 && width != 32)) return 2;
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
#if defined(PEQ_PROBE_NEON)
        } else if (std::strcmp(kernel, "neon") == 0) {
            return false;
#endif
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
