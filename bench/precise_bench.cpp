// The precise mode's speed against the exact mode's, side by side in one
// run: the cascade on each mode's fastest path, on its plain loop, on the
// SSE4.1 paths (what a CPU without AVX2 runs) and on the precise AVX2 path
// (what a CPU without AVX-512 runs), and
// whole frames through peq_ppp_frame. The figure to read is the ratio of a
// precise row to the exact row with the same arguments.
//
// Counters: items_per_second counts samples per channel and band;
// ns_per_sample_band is the time of one sample through one band.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "bench_common.h"
#include "biquad_fast.h"
#include "biquad_precise.h"
#include "para_eq.h"
#include "peq_precise.h"

namespace {

using peq_bench::band_of;
using peq_bench::kRate;
using peq_bench::kSamples;
using peq_bench::noise;
using peq_bench::set_rates;

enum Mode {
    kExactBest = 0,
    kPreciseBest = 1,
    kExactPlain = 2,
    kPrecisePlain = 3,
    kExactSse41 = 4,  // the x86 paths a CPU without AVX2 takes, beside each other
    kPreciseSse41 = 5,
    kPreciseAvx2 = 6,  // beside mode 1 where that is the AVX-512 path
};

const char *mode_label(int mode) {
    switch (mode) {
        case kExactBest: return peq::cascade_path_name(peq::cascade_path_best());
        case kPreciseBest:
            switch (peq::precise_path_best()) {
                case peq::PrecisePath::avx512: return "precise avx512";
                case peq::PrecisePath::avx2: return "precise avx2";
                case peq::PrecisePath::sse41: return "precise sse41";
                default: return "precise plain";
            }
        case kExactPlain: return "exact plain";
        case kExactSse41: return "exact sse41";
        case kPreciseSse41: return "precise sse41";
        case kPreciseAvx2: return "precise avx2";
        default: return "precise plain";
    }
}

// The cascade alone, in place over one frame (10 bands at 48 kHz). Each
// iteration starts from the same input, copied in (in both modes alike):
// noise 24 dB below full scale (level 0), or at full scale (level 1), which
// the bands' boosts drive into clipping, the precise AVX2 path's slowest
// case (its passes clamp).
void BM_CascadeMode(benchmark::State &state) {
    const int mode = static_cast<int>(state.range(0));
    const int32_t channels = static_cast<int32_t>(state.range(1));
    const int32_t width = static_cast<int32_t>(state.range(3));
    std::vector<uint64_t> words(peq::kPreciseBlockSize / 8 + 1);
    auto *g = reinterpret_cast<Global_structure *>(words.data());
    g->channelnumber = channels;
    g->blknum = kSamples;
    g->bitwidth = width;
    g->blkmode = static_cast<int32_t>(state.range(2));
    g->chanmask = 0xFF;
    g->chanfilsel = 0;
    g->grpinfo[0] = BANDSINGRP;
    for (int32_t j = 0; j < BANDSINGRP; ++j) {
        const FILTER_PARA p = band_of(j);
        peq_design_band(kRate, &p, &g->filter_coef[0][j]);
    }
    const int headroom = state.range(4) != 0 ? 0 : 4;
    const auto src16 = noise<PEQ_I16>(size_t(kSamples) * size_t(channels), 16, headroom);
    const auto src32 = noise<PEQ_I32>(size_t(kSamples) * size_t(channels), 32, headroom);
    auto buf16 = src16;
    auto buf32 = src32;
    g->outputptr = width == 16 ? static_cast<void *>(buf16.data()) : buf32.data();
    for (auto _ : state) {
        if (width == 16) {
            std::memcpy(buf16.data(), src16.data(), src16.size() * sizeof(PEQ_I16));
        } else {
            std::memcpy(buf32.data(), src32.data(), src32.size() * sizeof(PEQ_I32));
        }
        switch (mode) {
            case kExactBest: peq::cascade_run(g, peq::cascade_path_best()); break;
            case kPreciseBest: peq::precise_cascade_run(g, peq::precise_path_best()); break;
            case kExactPlain: peq::cascade_plain(g); break;
            case kExactSse41: peq::cascade_run(g, peq::CascadePath::sse41); break;
            case kPreciseSse41: peq::precise_cascade_run(g, peq::PrecisePath::sse41); break;
            case kPreciseAvx2: peq::precise_cascade_run(g, peq::PrecisePath::avx2); break;
            default: peq::precise_cascade_plain(g); break;
        }
        benchmark::DoNotOptimize(g->outputptr);
    }
    set_rates(state, int64_t{kSamples} * channels, BANDSINGRP);
    state.SetLabel(mode_label(mode));
}
BENCHMARK(BM_CascadeMode)
    ->ArgNames({"mode", "ch", "block", "bits", "level"})
    ->ArgsProduct({{0, 1, 2, 3, 4, 5, 6}, {1, 2, 8}, {0, 1}, {16, 32}, {0, 1}});

// Whole frames through the entry point, exact or precise.
void BM_FrameMode(benchmark::State &state) {
    const bool precise = state.range(0) != 0;
    const int32_t channels = static_cast<int32_t>(state.range(1));
    const int32_t width = static_cast<int32_t>(state.range(2));
    std::vector<uint64_t> block(peq::kPreciseBlockSize / 8 + 1);
    PEQ_PPP_Config cfg{};
    peq_precise_query_mem(&cfg);
    cfg.peq_mem_info.mem_info_sub[0].app_base_ptr = block.data();
    peq_ppp_init(&cfg);
    if (precise) peq_set_precision(&cfg, PEQ_PRECISION_PRECISE);
    const size_t n = size_t(kSamples) * size_t(channels);
    auto in16 = noise<PEQ_I16>(n, 16, 4), out16 = in16;
    auto in32 = noise<PEQ_I32>(n, 32, 4), out32 = in32;
    PEQ_PL list{};
    PEQ_INFO info{};
    list.ppp_inputpara.iptr = width == 16 ? static_cast<void *>(in16.data()) : in32.data();
    list.ppp_inputpara.optr = width == 16 ? static_cast<void *>(out16.data()) : out32.data();
    list.ppp_inputpara.inputsamples = kSamples;
    list.ppp_inputpara.bitwidth = width;
    list.ppp_inputpara.samplerate = kRate;
    list.channelnumber = channels;
    list.peqenablemask = (1 << channels) - 1;
    list.calbandsperfrm = BANDSINGRP;
    list.bandspergroup[0] = BANDSINGRP;
    for (int32_t j = 0; j < BANDSINGRP; ++j) list.group_band[0][j] = band_of(j);
    peq_ppp_frame(&cfg, &list, &info);  // designs the bands
    for (auto _ : state) {
        benchmark::DoNotOptimize(peq_ppp_frame(&cfg, &list, &info));
    }
    set_rates(state, int64_t{kSamples} * channels, BANDSINGRP);
    state.SetLabel(precise ? "precise" : "exact");
}
BENCHMARK(BM_FrameMode)
    ->ArgNames({"precise", "ch", "bits"})
    ->ArgsProduct({{0, 1}, {2, 8}, {16, 32}});

}  // namespace

BENCHMARK_MAIN();
