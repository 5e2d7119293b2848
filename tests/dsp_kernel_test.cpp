// The 32-bit-sum section kernels (biquad_dsp, biquad2_dsp) against the plain
// kernels, and their primitives against the portable definitions. On ARM
// builds with the DSP extension (armel ARMv5TE, armhf Thumb-2, under qemu in
// CI) the primitives are the instructions, so these tests hold the
// instructions to the definitions; elsewhere they hold the kernels' logic.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "biquad.h"
#include "biquad_dsp.h"
#include "biquad_fast.h"
#include "filter_design.h"
#include "fixed_ops_dsp.h"

namespace {

struct Rng {
    uint64_t s;
    uint32_t next() {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return static_cast<uint32_t>(s >> 16);
    }
    int32_t i32() { return static_cast<int32_t>(next() ^ (next() << 16)); }
};

// Values where products and sums turn: the ends of the ranges and around 0.
const int32_t kEdges32[] = {INT32_MIN, INT32_MIN + 1, -(1 << 30) - 1, -(1 << 30), -(1 << 28),
                            -65536, -65535, -2, -1, 0, 1, 2, 65535, 65536, (1 << 28) - 1,
                            1 << 28, (1 << 30) - 1, 1 << 30, INT32_MAX - 1, INT32_MAX};
const int16_t kEdges16[] = {INT16_MIN, INT16_MIN + 1, -256, -2, -1, 0, 1, 2, 255, INT16_MAX - 1,
                            INT16_MAX};

TEST(DspPrimitives, EqualThePortableDefinitions) {
    namespace p = peq::dsp_portable;
    namespace d = peq::dsp;
    std::vector<int32_t> v32(std::begin(kEdges32), std::end(kEdges32));
    std::vector<int16_t> v16(std::begin(kEdges16), std::end(kEdges16));
    Rng rng{0x1234567u};
    for (int i = 0; i < 40; ++i) {
        v32.push_back(rng.i32());
        v16.push_back(static_cast<int16_t>(rng.next()));
    }
    for (int32_t a : v32) {
        for (int32_t b : v32) {
            EXPECT_EQ(d::mmul(a, b), p::mmul(a, b)) << a << " " << b;
            for (int32_t acc : {INT32_MIN, -1, 0, 12345, INT32_MAX}) {
                EXPECT_EQ(d::mmla(acc, a, b), p::mmla(acc, a, b)) << acc << " " << a << " " << b;
            }
        }
        for (int16_t b : v16) {
            EXPECT_EQ(d::mulwb(a, b), p::mulwb(a, b)) << a << " " << b;
            for (int32_t acc : {INT32_MIN, -1, 0, 12345, INT32_MAX}) {
                EXPECT_EQ(d::mlawb(acc, a, b), p::mlawb(acc, a, b)) << acc << " " << a << " " << b;
            }
        }
    }
    // The saturating end, around each of its turning points for both shifts.
    std::vector<int32_t> accs = v32;
    for (int k : {2, 5}) {
        for (int32_t edge : {(1 << (30 - k)), -(1 << (30 - k))}) {
            for (int32_t d2 = -3; d2 <= 3; ++d2) accs.push_back(edge + d2);
        }
    }
    for (int32_t acc : accs) {
        EXPECT_EQ(d::sat_out<2>(acc), p::sat_out<2>(acc)) << acc;
        EXPECT_EQ(d::sat_out<5>(acc), p::sat_out<5>(acc)) << acc;
        EXPECT_EQ(p::sat_out<2>(acc), 2 * peq::sat_bits(int64_t{acc} * 4, 31)) << acc;
        EXPECT_EQ(p::sat_out<5>(acc), 2 * peq::sat_bits(int64_t{acc} * 32, 31)) << acc;
    }
}

// Sections as the designers make them (peaking, both shelves, cuts and
// boosts up to +20 dB, all rates, Q from 0.1 to 20), plus raw records that
// fail the 32-bit test and ones just inside it.
std::vector<FILTER_COEF_FIXED> sections() {
    std::vector<FILTER_COEF_FIXED> out;
    Rng rng{0xFEEDu};
    const int32_t rates[] = {8000, 44100, 48000, 96000, 192000};
    for (int i = 0; i < 120; ++i) {
        FILTER_PARA p{};
        const int32_t fs = rates[rng.next() % 5];
        p.FilterType = static_cast<int32_t>(rng.next() % 3);
        p.Fc = 1 + static_cast<int32_t>(rng.next() % static_cast<uint32_t>(5 * fs));
        p.Gain = static_cast<int32_t>(rng.next() % 401) - 200;
        p.Q_value = 1 + static_cast<int32_t>(rng.next() % 200);
        FILTER_COEF_FIXED c{};
        generate_coef(fs, &p, &c);
        out.push_back(c);
    }
    for (int32_t s : {4, 32}) {
        // sum |c| = 2^32 - 16 exactly (passes), and one more (fails).
        out.push_back({INT32_MIN + 8, INT32_MAX, 0, s, 8, -8});
        out.push_back({INT32_MIN + 8, INT32_MAX, 0, s, 9, -8});
        out.push_back({INT32_MIN, INT32_MAX, INT32_MIN, s, INT32_MAX, INT32_MIN});
        out.push_back({1 << 30, 1 << 29, -(1 << 29), s, -(1 << 28), 1 << 27});
    }
    return out;
}

template <typename T>
std::vector<T> signal(Rng &rng, size_t n) {
    std::vector<T> x(n);
    for (size_t i = 0; i < n; ++i) {
        const uint32_t r = rng.next();
        if (r % 7 == 0) {
            x[i] = (r & 8) ? std::numeric_limits<T>::max() : std::numeric_limits<T>::min();
        } else if constexpr (sizeof(T) == 2) {
            x[i] = static_cast<T>(rng.next());
        } else {
            x[i] = rng.i32();
        }
    }
    return x;
}

TEST(DspKernels, EqualThePlainKernelsOnEverySection) {
    Rng rng{0xC0FFEEu};
    int fitting = 0, wide = 0;
    for (const FILTER_COEF_FIXED &c : sections()) {
        (peq::section_sum_fits_32(c) ? fitting : wide)++;
        for (int32_t stride : {1, 2, 3}) {
            for (int32_t count : {0, 1, 2, 7, 64}) {
                SCOPED_TRACE(testing::Message() << "a1 " << c.a1 << " b0 " << c.b0 << " S "
                                                << c.scalefactor << " stride " << stride
                                                << " count " << count);
                const size_t n = static_cast<size_t>(count) * static_cast<size_t>(stride) + 1;
                // 16-bit kernel, out of place and in place, from a random
                // delay line (y with bit 0 clear, as the kernels leave it).
                const std::vector<int16_t> in16 = signal<int16_t>(rng, n);
                FILTER_VARS_16 v0{static_cast<int32_t>(rng.next() & 0xFFFF), rng.i32() & ~1,
                                  static_cast<int32_t>(rng.next() & 0xFFFF), rng.i32() & ~1};
                FILTER_VARS_16 v1 = v0, v2 = v0;
                std::vector<int16_t> ref = in16, got(n, 0x5A5A), inplace = in16;
                got.back() = ref.back();
                biquad(ref.data(), ref.data(), &c, &v0, stride, count);
                biquad_dsp(in16.data(), got.data(), &c, &v1, stride, count);
                biquad_dsp(inplace.data(), inplace.data(), &c, &v2, stride, count);
                for (size_t i = 0; i < n; i += static_cast<size_t>(stride)) {
                    if (i / static_cast<size_t>(stride) >= static_cast<size_t>(count)) break;
                    ASSERT_EQ(got[i], ref[i]) << "16-bit sample " << i;
                }
                ASSERT_EQ(inplace, ref);
                ASSERT_EQ(0, std::memcmp(&v0, &v1, sizeof v0));
                ASSERT_EQ(0, std::memcmp(&v0, &v2, sizeof v0));

                const std::vector<int32_t> in32 = signal<int32_t>(rng, n);
                FILTER_VARS w0{rng.i32(), rng.i32(), rng.i32() & ~1, rng.i32() & ~1};
                FILTER_VARS w1 = w0;
                std::vector<int32_t> ref32 = in32, got32 = in32;
                biquad2(ref32.data(), ref32.data(), &c, &w0, stride, count);
                biquad2_dsp(got32.data(), got32.data(), &c, &w1, stride, count);
                ASSERT_EQ(got32, ref32);
                ASSERT_EQ(0, std::memcmp(&w0, &w1, sizeof w0));
            }
        }
    }
    // Both kinds of section were met.
    EXPECT_GT(fitting, 50);
    EXPECT_GT(wide, 3);
}

}  // namespace
