// The attenuation stage's fast bodies against the one-sample definition:
// the 32-bit split product against the 64-bit one over edge values and every
// 16-bit gain, and whole buffers of every length up to a few vectors, in
// place, apart and overlapping, with canaries after the output.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "attenuate.h"
#include "biquad_fast.h"
#include "fixed_ops.h"
#include "para_eq.h"

namespace {

std::vector<int32_t> edge_samples32() {
    std::vector<int32_t> v = {INT32_MIN, INT32_MIN + 1, -65537, -65536, -65535, -32769,
                              -32768, -32767, -2, -1, 0, 1, 2, 32767, 32768, 65535, 65536,
                              65537, INT32_MAX - 65536, INT32_MAX - 1, INT32_MAX};
    for (int b = 16; b < 31; ++b) {
        for (int32_t d : {-1, 0, 1}) {
            v.push_back((int32_t{1} << b) + d);
            v.push_back(-(int32_t{1} << b) + d);
        }
    }
    std::mt19937 rng(11);
    std::uniform_int_distribution<int32_t> any(INT32_MIN, INT32_MAX);
    for (int i = 0; i < 64; ++i) v.push_back(any(rng));
    return v;
}

TEST(AttenuateFast, SplitProductIsTheExactOneForEveryGain) {
    for (int32_t x : edge_samples32()) {
        for (int32_t g = INT16_MIN; g <= INT16_MAX; ++g) {
            const int16_t g16 = static_cast<int16_t>(g);
            if (peq::mul32x16_mid_split(x, g16) != peq::mul32x16_mid(x, g16)) {
                FAIL() << "x " << x << " g " << g << ": " << peq::mul32x16_mid_split(x, g16)
                       << " != " << peq::mul32x16_mid(x, g16);
            }
        }
    }
}

// Every path this CPU runs (the others fall back to the definition).
std::vector<peq::CascadePath> all_paths() {
    std::vector<peq::CascadePath> out;
    for (int32_t p = 0; p < peq::kCascadePaths; ++p) {
        if (peq::cascade_path_available(static_cast<peq::CascadePath>(p))) {
            out.push_back(static_cast<peq::CascadePath>(p));
        }
    }
    return out;
}

// Every 16-bit sample through every gain of the decibel table.
TEST(AttenuateFast, Every16BitSampleAndTableGain) {
    std::vector<int16_t> in(65536), out(65536);
    for (int32_t i = 0; i < 65536; ++i) in[size_t(i)] = static_cast<int16_t>(i - 32768);
    for (peq::CascadePath path : all_paths()) {
        for (int16_t g : CONVERTDB2DCTABLE) {
            SCOPED_TRACE(testing::Message() << peq::cascade_path_name(path) << " g " << g);
            peq::attenuate16(in.data(), out.data(), 65536, g, path);
            for (size_t i = 0; i < in.size(); ++i) {
                // The definition: floor(g * x / 2048), clamped to 16 bits.
                const int32_t exact = (int32_t{g} * in[i]) >> 11;
                ASSERT_EQ(out[i], exact < -32768 ? -32768 : (exact > 32767 ? 32767 : exact))
                    << "x " << in[i];
            }
        }
    }
}

// Lengths 0..70 (every vector tail), in place, apart, and overlapping by one
// sample either way (the sequential order must be kept there).
template <typename T>
void check_buffers(T (*plain)(T, int16_t),
                   void (*fast)(const T *, T *, ptrdiff_t, int16_t, peq::CascadePath),
                   peq::CascadePath path, const std::vector<T> &pool) {
    constexpr T kCanary = static_cast<T>(0x5A5A5A5A);
    std::mt19937 rng(3);
    const int16_t gains[] = {205, 2048, 2049, 4096, 20480, INT16_MAX};
    for (int16_t g : gains) {
        for (ptrdiff_t n = 0; n <= 70; ++n) {
            for (int mode = 0; mode < 4; ++mode) {  // in place, apart, out = in + 1, in = out + 1
                SCOPED_TRACE(testing::Message() << peq::cascade_path_name(path) << " g " << g
                                                << " n " << n << " mode " << mode);
                std::vector<T> buf(size_t(2 * n + 8), kCanary);
                for (ptrdiff_t i = 0; i < n + 1; ++i) buf[size_t(i)] = pool[rng() % pool.size()];
                std::vector<T> ref = buf;
                T *base = buf.data(), *rbase = ref.data();
                ptrdiff_t in_at = 0, out_at = 0;
                if (mode == 1) out_at = n + 1;
                if (mode == 2) out_at = 1;
                if (mode == 3) in_at = 1;
                for (ptrdiff_t p = 0; p < n; ++p) rbase[out_at + p] = plain(rbase[in_at + p], g);
                fast(base + in_at, base + out_at, n, g, path);
                ASSERT_EQ(buf, ref);
            }
        }
    }
}

TEST(AttenuateFast, BuffersOfEveryLengthAndOverlap) {
    std::vector<int16_t> pool16 = {INT16_MIN, INT16_MIN + 1, -1, 0, 1, 16383, 16384, INT16_MAX};
    std::mt19937 rng(5);
    for (int i = 0; i < 32; ++i) pool16.push_back(static_cast<int16_t>(rng()));
    for (peq::CascadePath path : all_paths()) {
        check_buffers<int16_t>(peq::attenuate16_plain, peq::attenuate16, path, pool16);
        check_buffers<int32_t>(peq::attenuate32_plain, peq::attenuate32, path, edge_samples32());
        if (HasFatalFailure()) return;
    }
}

}  // namespace
