// Benchmarks of the signal path. Every figure is read against the plain
// reference kernels measured in the same run: the kernels alone, the cascade
// as the frame driver runs it on each path (the reference path is the plain
// loop over biquad / biquad2), whole frames through peq_ppp_frame, the
// attenuation stage (and its bodies on each path) and one band design of
// each type.
//
// Counters: items_per_second counts samples (per channel and band for the
// kernels and the cascade); ns_per_sample_band is the time of one sample
// through one band.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "biquad.h"
#include "attenuate.h"
#include "bench_common.h"
#include "biquad_fast.h"
#include "filter_design.h"
#include "para_eq.h"
#include "peq_ppp_interface.h"

namespace {

using peq_bench::band_of;
using peq_bench::kRate;
using peq_bench::kSamples;
using peq_bench::noise;
using peq_bench::set_rates;

FILTER_COEF_FIXED coef_for_shift(int shift) {
    FILTER_COEF_FIXED k{};
    const FILTER_PARA p = shift == 5 ? band_of(0) : band_of(3);
    peq_design_band(kRate, &p, &k);
    return k;
}

// --- The plain kernels, the definition of the arithmetic ---

void BM_Kernel16(benchmark::State &state) {
    const int shift = static_cast<int>(state.range(0));
    const int32_t stride = static_cast<int32_t>(state.range(1));
    const FILTER_COEF_FIXED k = coef_for_shift(shift);
    FILTER_VARS_16 v{};
    auto buf = noise<PEQ_I16>(size_t(kSamples) * size_t(stride), 16);
    for (auto _ : state) {
        biquad(buf.data(), buf.data(), &k, &v, stride, kSamples);
        benchmark::DoNotOptimize(buf.data());
    }
    set_rates(state, kSamples, 1);
}
BENCHMARK(BM_Kernel16)->ArgNames({"shift", "stride"})->ArgsProduct({{2, 5}, {1, 2}});

void BM_Kernel32(benchmark::State &state) {
    const int shift = static_cast<int>(state.range(0));
    const int32_t stride = static_cast<int32_t>(state.range(1));
    const FILTER_COEF_FIXED k = coef_for_shift(shift);
    FILTER_VARS v{};
    auto buf = noise<PEQ_I32>(size_t(kSamples) * size_t(stride), 32);
    for (auto _ : state) {
        biquad2(buf.data(), buf.data(), &k, &v, stride, kSamples);
        benchmark::DoNotOptimize(buf.data());
    }
    set_rates(state, kSamples, 1);
}
BENCHMARK(BM_Kernel32)->ArgNames({"shift", "stride"})->ArgsProduct({{2, 5}, {1, 2}});

// --- The cascade as peq_biquad runs it, on every path ---

struct Record {
    std::vector<uint64_t> words = std::vector<uint64_t>((sizeof(Global_structure) + 7) / 8);
    Global_structure *g() { return reinterpret_cast<Global_structure *>(words.data()); }
};

// A frame for the cascade alone: channel c routed to group c % groups, group
// m with bands[m] of the ten listener's bands.
struct CascadeRig {
    Record r;
    std::vector<PEQ_I16> buf16;
    std::vector<PEQ_I32> buf32;
    int64_t sections = 0;  // (channel, band) pairs, per sample

    CascadeRig(int32_t channels, int32_t layout, int32_t width, int32_t count,
               std::vector<int32_t> bands) {
        Global_structure *g = r.g();
        std::memset(g, 0, sizeof(Global_structure));
        g->channelnumber = channels;
        g->blknum = count;
        g->bitwidth = width;
        g->blkmode = layout;
        g->chanmask = 0xFF;
        const auto groups = static_cast<int32_t>(bands.size());
        for (int32_t c = 0; c < channels; ++c) {
            g->chanfilsel |= (c % groups) << (3 * c);
            sections += bands[size_t(c % groups)];
        }
        for (int32_t m = 0; m < groups; ++m) {
            g->grpinfo[m] = bands[size_t(m)];
            for (int32_t j = 0; j < BANDSINGRP; ++j) {
                const FILTER_PARA p = band_of(j);
                peq_design_band(kRate, &p, &g->filter_coef[m][j]);
            }
        }
        buf16 = noise<PEQ_I16>(size_t(count) * size_t(channels), 16);
        buf32 = noise<PEQ_I32>(size_t(count) * size_t(channels), 32);
        g->outputptr = width == 16 ? static_cast<void *>(buf16.data()) : buf32.data();
    }

    void run(benchmark::State &state, peq::CascadePath path) {
        if (!peq::cascade_path_available(path)) {
            state.SkipWithError("path not available on this CPU");
            return;
        }
        for (auto _ : state) {
            peq::cascade_run(r.g(), path);
            benchmark::DoNotOptimize(r.g()->outputptr);
        }
        set_rates(state, int64_t{r.g()->blknum}, sections);
        state.SetLabel(peq::cascade_path_name(path));
    }
};

void BM_Cascade(benchmark::State &state) {
    CascadeRig rig(static_cast<int32_t>(state.range(1)), static_cast<int32_t>(state.range(2)),
                   static_cast<int32_t>(state.range(3)), kSamples, {BANDSINGRP});
    rig.run(state, static_cast<peq::CascadePath>(state.range(0)));
}
BENCHMARK(BM_Cascade)
    ->ArgNames({"path", "ch", "block", "bits"})
    ->ArgsProduct({{0, 1, 2, 3}, {1, 2, 4, 8}, {0, 1}, {16, 32}});

// Every band count: the cost of a section-sample should not depend on it.
void BM_CascadeBands(benchmark::State &state) {
    CascadeRig rig(static_cast<int32_t>(state.range(1)), PPP_INTERLEAVE, 16, kSamples,
                   {static_cast<int32_t>(state.range(2))});
    rig.run(state, static_cast<peq::CascadePath>(state.range(0)));
}
BENCHMARK(BM_CascadeBands)
    ->ArgNames({"path", "ch", "bands"})
    ->ArgsProduct({{0, 3}, {1, 2, 8}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}});

// Channels whose group has a section off the 32-bit sums (band 0 a
// first difference of gain 4: sum |c| = 2^32 - 2), which the vector paths
// run through the scalar pipeline in runs of four bands, 64-bit sums.
void BM_CascadeOffPath(benchmark::State &state) {
    CascadeRig rig(static_cast<int32_t>(state.range(1)), PPP_INTERLEAVE, 16, kSamples,
                   {static_cast<int32_t>(state.range(2))});
    rig.r.g()->filter_coef[0][0] = {INT32_MAX, -INT32_MAX, 0, PEAKSCALE, 0, 0};
    rig.run(state, static_cast<peq::CascadePath>(state.range(0)));
}
BENCHMARK(BM_CascadeOffPath)
    ->ArgNames({"path", "ch", "bands"})
    ->ArgsProduct({{0, 3}, {1, 2}, {1, 4, 10}});

// Frames of real-time hosts: the fixed cost of a frame against its samples.
void BM_CascadeFrameSize(benchmark::State &state) {
    CascadeRig rig(static_cast<int32_t>(state.range(1)), PPP_INTERLEAVE, 16,
                   static_cast<int32_t>(state.range(2)), {BANDSINGRP});
    rig.run(state, static_cast<peq::CascadePath>(state.range(0)));
}
BENCHMARK(BM_CascadeFrameSize)
    ->ArgNames({"path", "ch", "samples"})
    ->ArgsProduct({{0, 3}, {1, 2, 8}, {64, 256, 1024}});

// Channels routed to groups of different sizes (mix 0: 10 and 3 bands
// alternating; 1: eight groups of 10, 9, ..., 3 bands; 2: 1 to 8 bands;
// 3: 3 and 10 alternating, the short group on channel 0; 4: 8 and 4).
const std::vector<int32_t> kMixes[] = {
    {10, 3}, {10, 9, 8, 7, 6, 5, 4, 3}, {1, 2, 3, 4, 5, 6, 7, 8}, {3, 10}, {8, 4}};

void BM_CascadeMixed(benchmark::State &state) {
    CascadeRig rig(static_cast<int32_t>(state.range(1)), PPP_INTERLEAVE, 16, kSamples,
                   kMixes[state.range(2)]);
    rig.run(state, static_cast<peq::CascadePath>(state.range(0)));
}
BENCHMARK(BM_CascadeMixed)
    ->ArgNames({"path", "ch", "mix"})
    ->ArgsProduct({{0, 3}, {2, 8}, {0, 1, 2, 3, 4}});

// The same mixes in real-time hosts' frames, where the job's planning is
// part of each frame's fixed cost.
void BM_CascadeMixedFrame(benchmark::State &state) {
    CascadeRig rig(static_cast<int32_t>(state.range(1)), PPP_INTERLEAVE, 16,
                   static_cast<int32_t>(state.range(3)), kMixes[state.range(2)]);
    rig.run(state, static_cast<peq::CascadePath>(state.range(0)));
}
BENCHMARK(BM_CascadeMixedFrame)
    ->ArgNames({"path", "ch", "mix", "samples"})
    ->ArgsProduct({{0, 3}, {2, 8}, {0, 1, 2, 3, 4}, {64, 256}});

// --- Whole frames through the entry point ---

struct Host {
    std::vector<uint64_t> block;
    PEQ_PPP_Config cfg{};
    PEQ_PL list{};
    PEQ_INFO info{};
    std::vector<uint8_t> in, out;

    Host(int32_t channels, int32_t width) {
        peq_query_ppp_mem(&cfg);
        block.resize((size_t(cfg.peq_mem_info.mem_info_sub[0].peq_size) + 7) / 8);
        cfg.peq_mem_info.mem_info_sub[0].app_base_ptr = block.data();
        peq_ppp_init(&cfg);
        const size_t bytes = size_t(kSamples) * size_t(channels) * (width == 16 ? 2 : 4);
        in.resize(bytes);
        out.resize(bytes);
        if (width == 16) {
            auto n = noise<PEQ_I16>(bytes / 2, 16);
            std::memcpy(in.data(), n.data(), bytes);
        } else {
            auto n = noise<PEQ_I32>(bytes / 4, 32);
            std::memcpy(in.data(), n.data(), bytes);
        }
        PPP_INPUTPARA &p = list.ppp_inputpara;
        p.iptr = in.data();
        p.optr = out.data();
        p.inputsamples = kSamples;
        p.bitwidth = width;
        p.blockmode = PPP_INTERLEAVE;
        p.samplerate = kRate;
        list.channelnumber = channels;
        list.peqenablemask = (1 << channels) - 1;
        list.calbandsperfrm = BANDSINGRP;
        list.bandspergroup[0] = BANDSINGRP;
        for (int32_t j = 0; j < BANDSINGRP; ++j) list.group_band[0][j] = band_of(j);
        // The first frame designs the bands; from the second on, frames filter.
        frame();
        frame();
    }
    PEQ_RET_TYPE frame() { return peq_ppp_frame(&cfg, &list, &info); }
};

void BM_Frame(benchmark::State &state) {
    const int32_t channels = static_cast<int32_t>(state.range(0));
    const int32_t width = static_cast<int32_t>(state.range(1));
    Host host(channels, width);
    for (auto _ : state) {
        benchmark::DoNotOptimize(host.frame());
    }
    set_rates(state, int64_t{kSamples} * channels, BANDSINGRP);
    state.SetLabel(peq::cascade_path_name(peq::cascade_path_best()));
}
BENCHMARK(BM_Frame)->ArgNames({"ch", "bits"})->Args({2, 16})->Args({8, 32});

// --- The attenuation stage alone ---

void BM_Attenuate(benchmark::State &state) {
    const int32_t channels = static_cast<int32_t>(state.range(0));
    const int32_t width = static_cast<int32_t>(state.range(1));
    Host host(channels, width);
    auto *g = static_cast<Global_structure *>(host.cfg.peq_decode_info_struct_ptr);
    g->attenuation = -63;
    for (auto _ : state) {
        peq_attenuate(g);
        benchmark::DoNotOptimize(host.out.data());
    }
    set_rates(state, int64_t{kSamples} * channels, 1);
}
BENCHMARK(BM_Attenuate)->ArgNames({"ch", "bits"})->Args({2, 16})->Args({8, 32});

// The attenuation's bodies on each path (0: the plain formula sample by
// sample, 2: SSE4.1, 3: AVX2), separate input and output as in a frame.
void BM_AttenuatePath(benchmark::State &state) {
    const auto path = static_cast<peq::CascadePath>(state.range(0));
    const int32_t channels = static_cast<int32_t>(state.range(1));
    const int32_t width = static_cast<int32_t>(state.range(2));
    if (!peq::cascade_path_available(path)) {
        state.SkipWithError("path not available on this CPU");
        return;
    }
    const ptrdiff_t n = ptrdiff_t{kSamples} * channels;
    const int16_t gain_q11 = 1446;  // -3 dB
    auto in16 = noise<PEQ_I16>(size_t(n), 16), out16 = in16;
    auto in32 = noise<PEQ_I32>(size_t(n), 32), out32 = in32;
    for (auto _ : state) {
        if (width == 16) {
            peq::attenuate16(in16.data(), out16.data(), n, gain_q11, path);
            benchmark::DoNotOptimize(out16.data());
        } else {
            peq::attenuate32(in32.data(), out32.data(), n, gain_q11, path);
            benchmark::DoNotOptimize(out32.data());
        }
    }
    set_rates(state, n, 1);
    state.SetLabel(peq::cascade_path_name(path));
}
BENCHMARK(BM_AttenuatePath)
    ->ArgNames({"path", "ch", "bits"})
    ->ArgsProduct({{0, 2, 3}, {2}, {16}})
    ->ArgsProduct({{0, 2, 3}, {8}, {32}});

// --- One band design of each type: the cost the per-frame budget rations ---

void BM_Design(benchmark::State &state) {
    const int32_t type = static_cast<int32_t>(state.range(0));
    FILTER_PARA p{10000, 60, 14, type == 3 ? 3 : type};
    FILTER_COEF_FIXED k{};
    for (auto _ : state) {
        p.Gain = p.Gain == 60 ? 61 : 60;  // no two calls alike
        if (type == 0) {
            filterdesign_peak(kRate, &p, &k);
        } else if (type <= 2) {
            filterdesign_shelving(kRate, &p, &k);
        } else {
            filterdesign_crossover(kRate, &p, &k);
        }
        benchmark::DoNotOptimize(k);
    }
    state.SetLabel(type == 0 ? "peak" : type == 1 ? "low shelf" : type == 2 ? "high shelf"
                                                                             : "crossover");
}
BENCHMARK(BM_Design)->ArgName("type")->DenseRange(0, 3);

// --- Probes of this CPU: the floors the signal path is read against ---
//
// One iteration runs kProbeRounds rounds of an instruction pattern in inline
// asm (nothing the compiler can drop or reorder); ns_per_op is the time of one
// instruction. A dependent scalar add chain (op 8, one cycle of latency on
// every x86-64) gives the length of a cycle in the same run, so cycles =
// ns_per_op / cycle. ops 0: vpaddd ymm chain (latency: one cycle on Zen 2,
// two on Zen 5); 1: vpmuldq ymm chain (latency); 2: ten independent vpmuldq
// ymm (throughput).
//
// ops 3-7: one step of a section's output recurrence y(n - 1) -> y(n), as a
// dependent chain of exactly the instructions one step puts on it (the
// products and sums that do not wait on y(n - 1) are off it and left out);
// ns_per_op is then the time of one step, the floor of any job whose step
// waits on it. 3: a lane vector in lane order as one-vector jobs ran it
// (odd lanes moved down, two products, the split sums back to lane order,
// clamp, scale, clamp, double); 4: a half vector as it ran (one product,
// the sum moved down, clamp, scale, clamp, double); 5: the split form (one
// product, add, a clamp that also clears the low word, a 64-bit shift that
// scales, doubles and moves the sum down at once, as both fixed shifts and a
// byte select, the top's low bits or-ed in from a 64-bit compare beside
// it); 6: the scalar pipeline's section
// (imul, sar, add, shl, two cmov); 7: the shortest scalar form found (imul,
// add of the partial sum in the upper word, sar, shl, one cmov from an
// unsigned range test beside them).
#if defined(__x86_64__)
constexpr int64_t kProbeRounds = 4096;

// The loop around a probe's pattern: kProbeRounds rounds of eight copies.
#define PEQ_PROBE_ROUNDS_OF_8 \
    "mov %0, %%rcx\n\t"      \
    "1:\n\t"                 \
    ".rept 8\n\t"
#define PEQ_PROBE_END_ROUNDS \
    ".endr\n\t"             \
    "dec %%rcx\n\t"         \
    "jnz 1b\n\t"

__attribute__((target("avx2"))) void probe_add_chain() {
    __asm__ volatile(
        "vpxor %%ymm0, %%ymm0, %%ymm0\n\t"
        PEQ_PROBE_ROUNDS_OF_8
        "vpaddd %%ymm0, %%ymm0, %%ymm0\n\t"
        PEQ_PROBE_END_ROUNDS
        :
        : "r"(kProbeRounds)
        : "rcx", "xmm0", "cc");
}

__attribute__((target("avx2"))) void probe_mul_chain() {
    __asm__ volatile(
        "vpxor %%ymm0, %%ymm0, %%ymm0\n\t"
        PEQ_PROBE_ROUNDS_OF_8
        "vpmuldq %%ymm0, %%ymm0, %%ymm0\n\t"
        PEQ_PROBE_END_ROUNDS
        :
        : "r"(kProbeRounds)
        : "rcx", "xmm0", "cc");
}

__attribute__((target("avx2"))) void probe_mul_throughput() {
    __asm__ volatile(
        "vpxor %%ymm15, %%ymm15, %%ymm15\n\t"
        "mov %0, %%rcx\n\t"
        "1:\n\t"
        "vpmuldq %%ymm15, %%ymm0, %%ymm0\n\t"
        "vpmuldq %%ymm15, %%ymm1, %%ymm1\n\t"
        "vpmuldq %%ymm15, %%ymm2, %%ymm2\n\t"
        "vpmuldq %%ymm15, %%ymm3, %%ymm3\n\t"
        "vpmuldq %%ymm15, %%ymm4, %%ymm4\n\t"
        "vpmuldq %%ymm15, %%ymm5, %%ymm5\n\t"
        "vpmuldq %%ymm15, %%ymm6, %%ymm6\n\t"
        "vpmuldq %%ymm15, %%ymm7, %%ymm7\n\t"
        "vpmuldq %%ymm15, %%ymm8, %%ymm8\n\t"
        "vpmuldq %%ymm15, %%ymm9, %%ymm9\n\t"
        "dec %%rcx\n\t"
        "jnz 1b\n\t"
        :
        : "r"(kProbeRounds)
        : "rcx", "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8",
          "xmm9", "xmm15", "cc");
}

// The vector steps: ymm0 the chain (y), the constants zero (latency does not
// depend on the values).
#define PEQ_PROBE_ZERO_YMM                             \
    "vpxor %%ymm0, %%ymm0, %%ymm0\n\t"                 \
    "vpxor %%ymm1, %%ymm1, %%ymm1\n\t"                 \
    "vpxor %%ymm2, %%ymm2, %%ymm2\n\t"                 \
    "vpxor %%ymm3, %%ymm3, %%ymm3\n\t"                 \
    "vpxor %%ymm4, %%ymm4, %%ymm4\n\t"                 \
    "vpxor %%ymm5, %%ymm5, %%ymm5\n\t"                 \
    "vpxor %%ymm6, %%ymm6, %%ymm6\n\t"                 \
    "vpxor %%ymm9, %%ymm9, %%ymm9\n\t"                 \
    "vpxor %%ymm10, %%ymm10, %%ymm10\n\t"              \
    "vpxor %%ymm11, %%ymm11, %%ymm11\n\t"              \
    "vpxor %%ymm12, %%ymm12, %%ymm12\n\t"
#define PEQ_PROBE_YMM_CLOBBERS                                                             \
    "rcx", "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9", \
        "xmm10", "xmm11", "xmm12", "cc"

// The output's saturation as the lanes ran it before the three-operation
// form (ops 3 and 4): clamp, scale, clamp, double; ymm7 in, ymm0 out.
#define PEQ_PROBE_SATURATE_BEFORE             \
    "vpmaxsd %%ymm3, %%ymm7, %%ymm7\n\t"     \
    "vpminsd %%ymm4, %%ymm7, %%ymm7\n\t"     \
    "vpsllvd %%ymm5, %%ymm7, %%ymm7\n\t"     \
    "vpminsd %%ymm6, %%ymm7, %%ymm7\n\t"     \
    "vpaddd %%ymm7, %%ymm7, %%ymm0\n\t"

__attribute__((target("avx2"))) void probe_step_lanes() {
    __asm__ volatile(PEQ_PROBE_ZERO_YMM
                     PEQ_PROBE_ROUNDS_OF_8
                     "vpshufd $0xF5, %%ymm0, %%ymm8\n\t"
                     "vpmuldq %%ymm1, %%ymm0, %%ymm7\n\t"
                     "vpmuldq %%ymm9, %%ymm8, %%ymm8\n\t"
                     "vpaddd %%ymm2, %%ymm7, %%ymm7\n\t"
                     "vpaddd %%ymm10, %%ymm8, %%ymm8\n\t"
                     "vpshufd $0xF5, %%ymm7, %%ymm7\n\t"
                     "vpblendd $0xAA, %%ymm8, %%ymm7, %%ymm7\n\t"
                     PEQ_PROBE_SATURATE_BEFORE
                     PEQ_PROBE_END_ROUNDS
                     :
                     : "r"(kProbeRounds)
                     : PEQ_PROBE_YMM_CLOBBERS);
}

__attribute__((target("avx2"))) void probe_step_half() {
    __asm__ volatile(PEQ_PROBE_ZERO_YMM
                     PEQ_PROBE_ROUNDS_OF_8
                     "vpmuldq %%ymm1, %%ymm0, %%ymm7\n\t"
                     "vpaddd %%ymm2, %%ymm7, %%ymm7\n\t"
                     "vpshufd $0xF5, %%ymm7, %%ymm7\n\t"
                     PEQ_PROBE_SATURATE_BEFORE
                     PEQ_PROBE_END_ROUNDS
                     :
                     : "r"(kProbeRounds)
                     : PEQ_PROBE_YMM_CLOBBERS);
}

// Op 11: a half vector as it runs now (one product, the sum moved down, a
// clamp, the scale with the doubling, the select of the top; the compare
// beside them).
__attribute__((target("avx2"))) void probe_step_half_select() {
    __asm__ volatile(PEQ_PROBE_ZERO_YMM
                     PEQ_PROBE_ROUNDS_OF_8
                     "vpmuldq %%ymm1, %%ymm0, %%ymm7\n\t"
                     "vpaddd %%ymm2, %%ymm7, %%ymm7\n\t"
                     "vpshufd $0xF5, %%ymm7, %%ymm7\n\t"
                     "vpcmpgtd %%ymm4, %%ymm7, %%ymm8\n\t"
                     "vpmaxsd %%ymm3, %%ymm7, %%ymm7\n\t"
                     "vpsllvd %%ymm5, %%ymm7, %%ymm7\n\t"
                     "vpblendvb %%ymm8, %%ymm6, %%ymm7, %%ymm0\n\t"
                     PEQ_PROBE_END_ROUNDS
                     :
                     : "r"(kProbeRounds)
                     : PEQ_PROBE_YMM_CLOBBERS);
}

// Op 12: one zmm of eight sections in 64-bit lanes (biquad_lanes_avx512.cpp):
// one product, the add with the lower words zeroed by a constant mask, the
// 64-bit shift that scales and moves the sum down, the two bounds; no mask
// register on the chain.
__attribute__((target("avx512f,avx512vl,avx512dq,avx512bw"))) void probe_step_zmm() {
    __asm__ volatile(PEQ_PROBE_ZERO_YMM
                     "mov $0xAAAA, %%eax\n\t"
                     "kmovw %%eax, %%k1\n\t"
                     PEQ_PROBE_ROUNDS_OF_8
                     "vpmuldq %%zmm1, %%zmm0, %%zmm7\n\t"
                     "vpaddd %%zmm2, %%zmm7, %%zmm7%{%%k1%}%{z%}\n\t"
                     "vpsravq %%zmm5, %%zmm7, %%zmm7\n\t"
                     "vpmaxsq %%zmm3, %%zmm7, %%zmm7\n\t"
                     "vpminsq %%zmm4, %%zmm7, %%zmm0\n\t"
                     PEQ_PROBE_END_ROUNDS
                     :
                     : "r"(kProbeRounds)
                     : PEQ_PROBE_YMM_CLOBBERS, "rax", "k1");
}

__attribute__((target("avx2"))) void probe_step_split() {
    __asm__ volatile(PEQ_PROBE_ZERO_YMM
                     PEQ_PROBE_ROUNDS_OF_8
                     "vpmuldq %%ymm1, %%ymm0, %%ymm7\n\t"
                     "vpaddd %%ymm2, %%ymm7, %%ymm7\n\t"
                     "vpcmpgtq %%ymm11, %%ymm7, %%ymm8\n\t"
                     "vpmaxsd %%ymm3, %%ymm7, %%ymm7\n\t"
                     "vpminsd %%ymm4, %%ymm7, %%ymm7\n\t"
                     "vpand %%ymm12, %%ymm8, %%ymm8\n\t"
                     "vpsrlq $29, %%ymm7, %%ymm9\n\t"
                     "vpsrlq $26, %%ymm7, %%ymm7\n\t"
                     "vpblendvb %%ymm10, %%ymm7, %%ymm9, %%ymm7\n\t"
                     "vpor %%ymm8, %%ymm7, %%ymm0\n\t"
                     PEQ_PROBE_END_ROUNDS
                     :
                     : "r"(kProbeRounds)
                     : PEQ_PROBE_YMM_CLOBBERS);
}

// The scalar steps: rax the chain (y), the other operands zero.
#define PEQ_PROBE_ZERO_SCALAR       \
    "xor %%eax, %%eax\n\t"         \
    "xor %%r8d, %%r8d\n\t"         \
    "xor %%r9d, %%r9d\n\t"         \
    "xor %%r10d, %%r10d\n\t"       \
    "xor %%r11d, %%r11d\n\t"
#define PEQ_PROBE_SCALAR_CLOBBERS "rax", "rcx", "rdx", "r8", "r9", "r10", "r11", "cc"
__attribute__((target("bmi2"))) void probe_step_scalar() {
    __asm__ volatile(
        PEQ_PROBE_ZERO_SCALAR PEQ_PROBE_ROUNDS_OF_8
        "imul %%r8, %%rax\n\t"
        "sar $32, %%rax\n\t"
        "add %%r9, %%rax\n\t"
        "shlx %%r10, %%rax, %%rdx\n\t"
        "cmp %%r11, %%rax\n\t"
        "cmovg %%r11, %%rdx\n\t"
        "cmp %%r9, %%rax\n\t"
        "cmovl %%r9, %%rdx\n\t"
        "mov %%rdx, %%rax\n\t"
        PEQ_PROBE_END_ROUNDS
        :
        : "r"(kProbeRounds)
        : PEQ_PROBE_SCALAR_CLOBBERS);
}

__attribute__((target("bmi2"))) void probe_step_scalar_short() {
    __asm__ volatile(
        PEQ_PROBE_ZERO_SCALAR PEQ_PROBE_ROUNDS_OF_8
        "imul %%r8, %%rax\n\t"
        "add %%r9, %%rax\n\t"
        "mov %%rax, %%rdx\n\t"
        "sub %%r10, %%rdx\n\t"
        "sar $32, %%rax\n\t"
        "shlx %%r10, %%rax, %%rax\n\t"
        "cmp %%r11, %%rdx\n\t"
        "cmova %%r11, %%rax\n\t"
        PEQ_PROBE_END_ROUNDS
        :
        : "r"(kProbeRounds)
        : PEQ_PROBE_SCALAR_CLOBBERS);
}

// Op 8: a dependent scalar add chain, the cycle.
void probe_scalar_add_chain() {
    __asm__ volatile("xor %%eax, %%eax\n\t" PEQ_PROBE_ROUNDS_OF_8 "add %%rax, %%rax\n\t" PEQ_PROBE_END_ROUNDS
                     :
                     : "r"(kProbeRounds)
                     : "rax", "rcx", "cc");
}

// Op 9: independent 256-bit loads (eight a round, from one cache line pair),
// the vector load rate that bounds the banked lane steps (steady_rows).
alignas(64) int32_t probe_words[16];
__attribute__((target("avx2"))) void probe_load_throughput() {
    __asm__ volatile(
        PEQ_PROBE_ROUNDS_OF_8
        "vmovdqa (%1), %%ymm0\n\t"
        "vmovdqa 32(%1), %%ymm1\n\t"
        PEQ_PROBE_END_ROUNDS
        :
        : "r"(kProbeRounds / 2), "r"(probe_words)
        : "rcx", "xmm0", "xmm1", "memory", "cc");
}

// Op 10: a dependent vpblendvb chain (the output's select).
__attribute__((target("avx2"))) void probe_blendv_chain() {
    __asm__ volatile(
        "vpxor %%ymm0, %%ymm0, %%ymm0\n\t"
        "vpxor %%ymm1, %%ymm1, %%ymm1\n\t"
        PEQ_PROBE_ROUNDS_OF_8
        "vpblendvb %%ymm1, %%ymm1, %%ymm0, %%ymm0\n\t"
        PEQ_PROBE_END_ROUNDS
        :
        : "r"(kProbeRounds)
        : "rcx", "xmm0", "xmm1", "cc");
}

void BM_Probe(benchmark::State &state) {
    const int32_t op = static_cast<int32_t>(state.range(0));
    if (op != 8 && !__builtin_cpu_supports("avx2")) {
        state.SkipWithError("no AVX2");
        return;
    }
    if (op == 12 && !(__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
                      __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512bw"))) {
        state.SkipWithError("no AVX-512");
        return;
    }
    if ((op == 6 || op == 7) && !__builtin_cpu_supports("bmi2")) {
        state.SkipWithError("no BMI2");
        return;
    }
    for (auto _ : state) {
        switch (op) {
            case 0: probe_add_chain(); break;
            case 1: probe_mul_chain(); break;
            case 2: probe_mul_throughput(); break;
            case 3: probe_step_lanes(); break;
            case 4: probe_step_half(); break;
            case 5: probe_step_split(); break;
            case 6: probe_step_scalar(); break;
            case 7: probe_step_scalar_short(); break;
            case 9: probe_load_throughput(); break;
            case 10: probe_blendv_chain(); break;
            case 11: probe_step_half_select(); break;
            case 12: probe_step_zmm(); break;
            default: probe_scalar_add_chain(); break;
        }
    }
    const int64_t per_round = op == 2 ? 10 : 8;
    state.counters["ns_per_op"] = benchmark::Counter(
        static_cast<double>(kProbeRounds * per_round),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    static const char *const kLabels[] = {
        "vpaddd latency",  "vpmuldq ymm latency",      "vpmuldq ymm throughput",
        "step: lanes in lane order", "step: half vector",        "step: split form",
        "step: scalar pipeline",     "step: scalar, one cmov",   "add latency (1 cycle)",
        "ymm load throughput",       "vpblendvb latency",        "step: half vector, select",
        "step: zmm, 64-bit bounds"};
    state.SetLabel(kLabels[op]);
}
BENCHMARK(BM_Probe)->ArgName("op")->DenseRange(0, 12);
#endif

}  // namespace

BENCHMARK_MAIN();
