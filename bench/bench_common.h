// Pieces every benchmark program shares: the frame, the ten bands, the test
// signal and the per-sample-per-band counter, so their figures compare.
#ifndef PEQ_BENCH_COMMON_H
#define PEQ_BENCH_COMMON_H

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "peq_ppp_interface.h"

namespace peq_bench {

constexpr int32_t kSamples = 1024;  // samples per channel in a frame
constexpr int32_t kRate = 48000;    // Hz

// Ten bands a listener might set: octave peaks with a shelf at each end.
inline FILTER_PARA band_of(int32_t j) {
    static constexpr int32_t fc[BANDSINGRP] = {310,  630,  1250,  2500,  5000,
                                               10000, 20000, 40000, 80000, 160000};
    static constexpr int32_t gain[BANDSINGRP] = {60, 40, -30, 20, -20, 30, -40, 50, -60, 60};
    const int32_t type = j == 0 ? 1 : (j == BANDSINGRP - 1 ? 2 : 0);
    return FILTER_PARA{fc[j], gain[j], 14, type};
}

// Uniform noise of a fixed seed, headroom_bits below full scale of bits.
template <typename T>
std::vector<T> noise(size_t n, int bits, int headroom_bits = 2) {
    std::mt19937 rng(1);
    std::uniform_int_distribution<int32_t> d(-(1 << (bits - headroom_bits)), (1 << (bits - headroom_bits)) - 1);
    std::vector<T> out(n);
    for (auto &v : out) v = static_cast<T>(d(rng));
    return out;
}

// Items are samples x bands; the counter shows ns per sample per band.
inline void set_rates(benchmark::State &state, int64_t samples, int64_t bands) {
    state.SetItemsProcessed(state.iterations() * samples * bands);
    state.counters["ns_per_sample_band"] = benchmark::Counter(
        static_cast<double>(samples * bands),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

}  // namespace peq_bench

#endif
