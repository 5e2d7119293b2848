// The summary's sample statistics: the vectorised channel sums and level
// scan give exactly what their plain loops give, at every channel count,
// across the 32-bit lanes' fold and at the extremes of the sample range.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "sample_stats.h"

namespace {

enum class Fill { random, lowest, highest };

template <typename T>
std::vector<T> samples(size_t n, Fill fill, uint32_t seed) {
    std::vector<T> x(n);
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int64_t> d(std::numeric_limits<T>::min(), std::numeric_limits<T>::max());
    for (T &v : x) {
        v = fill == Fill::lowest    ? std::numeric_limits<T>::min()
            : fill == Fill::highest ? std::numeric_limits<T>::max()
                                    : static_cast<T>(d(rng));
    }
    return x;
}

template <typename T>
void check_sums() {
    // 16-bit lanes fold every 32768 rows of 16 frames; without the fold,
    // 70000 rows of the lowest sample would overflow them.
    constexpr int64_t kLong = 16 * 70000 + 5;
    const int64_t lengths[] = {0, 1, 7, 15, 16, 17, 63, 1000, kLong};
    for (int channels = 1; channels <= 8; ++channels) {
        for (int64_t frames : lengths) {
            for (Fill fill : {Fill::random, Fill::lowest, Fill::highest}) {
                if (frames == kLong && fill != Fill::lowest) continue;
                const std::vector<T> x =
                    samples<T>(static_cast<size_t>(frames * channels), fill, static_cast<uint32_t>(frames + channels));
                // Two calls into the same sums, as buffer after buffer.
                std::vector<double> fast, plain;
                for (int call = 0; call < 2; ++call) {
                    peq_tool::add_channel_sums(x.data(), frames, channels, fast);
                    peq_tool::add_channel_sums_plain(x.data(), frames, channels, plain);
                }
                ASSERT_EQ(fast, plain) << sizeof(T) * 8 << "-bit, " << channels << " ch, " << frames
                                       << " frames, fill " << static_cast<int>(fill);
            }
        }
    }
}

TEST(SampleStats, ChannelSumsMatchThePlainLoop) {
    check_sums<int16_t>();
    check_sums<int32_t>();
}

template <typename T>
void check_level() {
    const T hi = peq_tool::full_scale_high<T>();
    const T lo = peq_tool::full_scale_low<T>();
    for (size_t n : {size_t{0}, size_t{1}, size_t{63}, size_t{64}, size_t{65}, size_t{1000}}) {
        for (Fill fill : {Fill::random, Fill::lowest, Fill::highest}) {
            std::vector<T> x = samples<T>(n, fill, static_cast<uint32_t>(n));
            // Values at, just inside and beyond full scale, in a block and in the tail.
            const T marks[] = {hi, static_cast<T>(hi - 1), lo, static_cast<T>(lo + 1)};
            for (size_t i = 0; i < n; i += 17) x[i] = marks[(i / 17) % 4];
            peq_tool::Level fast, plain;
            fast.peak = plain.peak = 5;  // an earlier buffer's peak carries
            peq_tool::scan_level(x.data(), n, fast);
            peq_tool::scan_level_plain(x.data(), n, plain);
            EXPECT_EQ(fast.peak, plain.peak) << sizeof(T) * 8 << "-bit, n " << n;
            EXPECT_EQ(fast.at_full_scale, plain.at_full_scale) << sizeof(T) * 8 << "-bit, n " << n;
        }
    }
}

TEST(SampleStats, LevelMatchesThePlainLoop) {
    check_level<int16_t>();
    check_level<int32_t>();
}

}  // namespace
