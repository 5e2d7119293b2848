// sample_stats.h - what the summary of `peq process` reports about the
// samples: the sum of each channel (for the DC shift) and the output's peak
// and full-scale count. Each has a vectorisable form, run on every buffer,
// and a plain form that the tests hold it to.
#ifndef PEQ_TOOLS_SAMPLE_STATS_H
#define PEQ_TOOLS_SAMPLE_STATS_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

namespace peq_tool {

// Adds the samples of each channel of `frames` interleaved frames to
// sums[c] (c < C). One pass in memory order: lane k of a row of kRow frames
// accumulates channel k % C, so the inner loop has a fixed length and no
// stride and the compiler turns it into vector code.
// Scaling and overflow: 16-bit samples sum in 32-bit lanes for at most 2^15
// rows (2^15 * 2^15 = 2^30 fits), then fold into 64 bits; 32-bit samples sum
// in 64-bit lanes (2^30 rows * 2^31 fits). Exact.
template <typename T, int C>
void add_sums_of(const T *x, int64_t frames, int64_t *sums) {
    using Lane = typename std::conditional<sizeof(T) == 2, int32_t, int64_t>::type;
    constexpr int kRow = sizeof(T) == 2 ? 16 : 8;  // frames per row
    constexpr int kLanes = kRow * C;
    constexpr int64_t kRowsPerFold = sizeof(T) == 2 ? 32768 : int64_t{1} << 30;
    int64_t rows = frames / kRow;
    while (rows > 0) {
        const int64_t now = std::min(rows, kRowsPerFold);
        Lane lane[kLanes] = {};
        for (int64_t r = 0; r < now; ++r, x += kLanes) {
            for (int k = 0; k < kLanes; ++k) lane[k] += x[k];
        }
        for (int k = 0; k < kLanes; ++k) sums[k % C] += lane[k];
        rows -= now;
    }
    for (int64_t i = 0; i < frames % kRow; ++i, x += C) {
        for (int c = 0; c < C; ++c) sums[c] += x[c];
    }
}

// sums[c] += the samples of channel c of `frames` interleaved frames of
// `channels` (1..8) channels; `sums` grows to `channels` entries. Each call's
// per-channel total is exact in 64 bits before it is added (frames < 2^32).
template <typename T>
void add_channel_sums(const T *x, int64_t frames, int channels, std::vector<double> &sums) {
    sums.resize(static_cast<size_t>(channels), 0.0);
    int64_t s[8] = {};
    switch (channels) {
        case 1: add_sums_of<T, 1>(x, frames, s); break;
        case 2: add_sums_of<T, 2>(x, frames, s); break;
        case 3: add_sums_of<T, 3>(x, frames, s); break;
        case 4: add_sums_of<T, 4>(x, frames, s); break;
        case 5: add_sums_of<T, 5>(x, frames, s); break;
        case 6: add_sums_of<T, 6>(x, frames, s); break;
        case 7: add_sums_of<T, 7>(x, frames, s); break;
        default: add_sums_of<T, 8>(x, frames, s); break;
    }
    for (int c = 0; c < channels; ++c) sums[static_cast<size_t>(c)] += static_cast<double>(s[c]);
}

template <typename T>
void add_channel_sums_plain(const T *x, int64_t frames, int channels, std::vector<double> &sums) {
    sums.resize(static_cast<size_t>(channels), 0.0);
    for (int c = 0; c < channels; ++c) {
        int64_t s = 0;
        for (int64_t i = 0; i < frames; ++i) s += x[i * channels + c];
        sums[static_cast<size_t>(c)] += static_cast<double>(s);
    }
}

// The output's level: the largest |sample| and how many samples reached
// full scale. 16-bit output saturates at the sample limits; 32-bit output is
// written at most 24 bits deep, so there full scale is the top 24-bit step.
struct Level {
    int64_t peak = 0;
    int64_t at_full_scale = 0;
};

template <typename T>
constexpr T full_scale_high() {
    return static_cast<T>(sizeof(T) == 2 ? 32767 : 2147483647 - 255);
}
template <typename T>
constexpr T full_scale_low() {
    return static_cast<T>(sizeof(T) == 2 ? -32768 : -2147483647 - 1 + 255);
}

template <typename T>
void scan_level(const T *x, size_t n, Level &level) {
    constexpr T hi = full_scale_high<T>();
    constexpr T lo = full_scale_low<T>();
    // Blocks of a fixed length in sample-sized arithmetic, which the compiler
    // turns into vector code at -O2; the largest and smallest value give the
    // peak.
    constexpr size_t kBlock = 64;
    T top = 0, bottom = 0;
    int64_t full = 0;
    size_t i = 0;
    for (; i + kBlock <= n; i += kBlock) {
        T t = top, b = bottom;
        int count = 0;
        for (size_t k = 0; k < kBlock; ++k) {
            const T v = x[i + k];
            t = v > t ? v : t;
            b = v < b ? v : b;
            count += (v >= hi) | (v <= lo);
        }
        top = t;
        bottom = b;
        full += count;
    }
    for (; i < n; ++i) {
        const T v = x[i];
        top = v > top ? v : top;
        bottom = v < bottom ? v : bottom;
        full += (v >= hi) | (v <= lo);
    }
    const int64_t peak = std::max<int64_t>(top, -int64_t{bottom});
    level.peak = std::max(level.peak, peak);
    level.at_full_scale += full;
}

template <typename T>
void scan_level_plain(const T *x, size_t n, Level &level) {
    for (size_t i = 0; i < n; ++i) {
        const int64_t v = x[i];
        level.peak = std::max(level.peak, v < 0 ? -v : v);
        level.at_full_scale += v >= full_scale_high<T>() || v <= full_scale_low<T>();
    }
}

}  // namespace peq_tool

#endif  // PEQ_TOOLS_SAMPLE_STATS_H
