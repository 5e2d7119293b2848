// frame_test.cpp - whole frames through the entry points, as a host runs them.
//
// The start-up of a stereo stream: while the first run designs two or more
// bands a frame, frames pass attenuated but unfiltered with their volume
// registers lowered; once the run has ended every frame is filtered through
// the designed bands. And a sine through a designed band comes out with the
// band's gain.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <vector>

#include "biquad.h"
#include "filter_design.h"
#include "pcm_host.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int32_t kSamples = 1024;
constexpr int32_t kRate = 48000;

// Ten bands across the range: shelves at the ends, peaks between.
const std::vector<FILTER_PARA> kTenBands = {
    {600, 60, 7, 1},     {1250, -30, 10, 0},  {2500, 45, 14, 0},  {5000, -60, 7, 0},
    {10000, 30, 10, 0},  {20000, -45, 20, 0}, {40000, 60, 10, 0}, {80000, -30, 5, 0},
    {120000, 40, 10, 0}, {160000, -50, 7, 2},
};

// Sample n of channel c: two tones and a little deterministic noise, at
// about a quarter of full scale on the 32-bit scale.
int32_t test_signal(int c, int64_t n) {
    const double t = static_cast<double>(n) / kRate;
    const double v = 0.15 * std::sin(2 * kPi * (220.0 + 110.0 * c) * t) +
                     0.1 * std::sin(2 * kPi * 5100.0 * t) +
                     0.02 * (static_cast<double>(peq_test::mix(7, static_cast<uint32_t>(c),
                                                               static_cast<uint64_t>(n))) /
                                 4294967296.0 -
                             0.5);
    return static_cast<int32_t>(std::lround(v * 2147483648.0));
}

template <typename T>
std::vector<T> stereo_frame(int64_t first) {
    std::vector<T> buf(2 * kSamples);
    for (int32_t k = 0; k < kSamples; ++k) {
        for (int c = 0; c < 2; ++c) {
            const int32_t v = test_signal(c, first + k);
            buf[static_cast<size_t>(2 * k + c)] = static_cast<T>(sizeof(T) == 2 ? v >> 16 : v);
        }
    }
    return buf;
}

// The attenuation stage at 0 dB: 16-bit samples pass as they are, 32-bit
// samples lose their 5 lowest bits (the Q11 gain is applied as x * g >> 16).
template <typename T>
std::vector<T> at_0_db(std::vector<T> x) {
    if constexpr (sizeof(T) == 4) {
        for (T &v : x) v = static_cast<T>(static_cast<uint32_t>(v) & ~uint32_t{31});
    }
    return x;
}

// The expected filtering: each channel through the ten designed records with
// its own delay lines, kernel by kernel.
template <typename T>
struct Cascade {
    FILTER_COEF_FIXED coef[BANDSINGRP];
    FILTER_VARS_16 v16[2][BANDSINGRP] = {};
    FILTER_VARS v32[2][BANDSINGRP] = {};

    Cascade() {
        for (size_t j = 0; j < kTenBands.size(); ++j) generate_coef(kRate, &kTenBands[j], &coef[j]);
    }
    std::vector<T> run(std::vector<T> x) {
        for (int c = 0; c < 2; ++c) {
            for (size_t j = 0; j < kTenBands.size(); ++j) {
                if constexpr (sizeof(T) == 2) {
                    biquad(x.data() + c, x.data() + c, &coef[j], &v16[c][j], 2, kSamples);
                } else {
                    biquad2(x.data() + c, x.data() + c, &coef[j], &v32[c][j], 2, kSamples);
                }
            }
        }
        return x;
    }
};

template <typename T>
void start_up_road(int32_t bitwidth, int32_t lowered_by) {
    peq_test::PcmHost host;
    ASSERT_EQ(host.init_result, PEQ_OK);
    peq_test::set_format(host.list, 2, bitwidth, PPP_INTERLEAVE, kRate);
    peq_test::set_manual(host.list, {kTenBands});
    host.list.peqenablemask = 3;
    host.list.chennelfilterselect = 0;
    host.list.calbandsperfrm = 4;
    host.list.attenuation = 0;
    host.list.ppp_inputpara.VOR[0] = 1000;
    host.list.ppp_inputpara.VOR[1] = -2000;

    Cascade<T> cascade;
    for (int frame = 1; frame <= 6; ++frame) {
        SCOPED_TRACE(testing::Message() << "frame " << frame);
        std::vector<T> in = stereo_frame<T>(int64_t{frame - 1} * kSamples);
        const std::vector<T> sent = in;
        std::vector<T> out(in.size() + 4, static_cast<T>(0x5A5A5A5A));
        ASSERT_EQ(host.frame(in.data(), out.data(), kSamples), PEQ_OK);
        EXPECT_EQ(in, sent) << "the input buffer is the host's";
        for (size_t e = in.size(); e < out.size(); ++e) {
            ASSERT_EQ(out[e], static_cast<T>(0x5A5A5A5A)) << "wrote past the frame";
        }
        out.resize(in.size());

        const bool designing = frame <= 3;
        const std::vector<T> attenuated = at_0_db(sent);
        if (designing) {
            EXPECT_EQ(out, attenuated) << "unfiltered while the run designs";
        } else {
            EXPECT_EQ(out, cascade.run(attenuated)) << "filtered through the ten bands";
            EXPECT_NE(out, attenuated);
        }
        const int32_t offset = designing ? lowered_by : 0;
        EXPECT_EQ(host.info.ppp_info.VOR[0], 1000 + offset);
        EXPECT_EQ(host.info.ppp_info.VOR[1], -2000 + offset);
        EXPECT_EQ(host.info.ppp_info.outputsamples, 2 * kSamples);
        EXPECT_EQ(host.info.ppp_info.samplerate, kRate);
    }
}

TEST(Frame, StartUpRoad16Bit) { start_up_road<int16_t>(16, -90); }

TEST(Frame, StartUpRoad32Bit) { start_up_road<int32_t>(32, -14); }

// ---------------------------------------------------------------------------
// A sine through one designed band: its RMS after settling, over whole
// periods, against the band's gain at the sine's frequency.

double rms(const std::vector<double> &x) {
    double sum = 0;
    for (double v : x) sum += v * v;
    return std::sqrt(sum / static_cast<double>(x.size()));
}

// Magnitude response in dB of a record as the kernels scale it.
double response_db(const FILTER_COEF_FIXED &c, double frequency) {
    const double unit = c.scalefactor == 32 ? 67108864.0 : 536870912.0;
    const std::complex<double> z1 = std::polar(1.0, -2 * kPi * frequency / kRate);
    const std::complex<double> z2 = z1 * z1;
    auto v = [unit](PEQ_I32 stored) { return static_cast<double>(stored) / unit; };
    const std::complex<double> num = v(c.b0) + v(c.b1) * z1 + v(c.b2) * z2;
    const std::complex<double> den = 1.0 - v(c.a1) * z1 - v(c.a2) * z2;
    return 20.0 * std::log10(std::abs(num / den));
}

struct SineCase {
    const char *what;
    int32_t bitwidth;
    FILTER_PARA band;
    double frequency;  // Hz, a whole number of periods in one frame
    double gain_db;    // the band's nominal gain there
};

TEST(Frame, SineComesOutWithTheBandsGain) {
    const SineCase cases[] = {
        {"peak +6 dB at its centre", 16, {15000, 60, 10, 0}, 1500.0, 6.0},
        {"peak +6 dB at its centre", 32, {15000, 60, 10, 0}, 1500.0, 6.0},
        {"peak -9 dB at its centre", 16, {60000, -90, 20, 0}, 6000.0, -9.0},
        {"peak -9 dB at its centre", 32, {60000, -90, 20, 0}, 6000.0, -9.0},
        {"peak -9 dB, far below it", 32, {60000, -90, 20, 0}, 93.75, 0.0},
        {"low shelf +8 dB on its shelf", 32, {2000, 80, 10, 1}, 46.875, 8.0},
        {"high shelf -6 dB on its shelf", 16, {40000, -60, 10, 2}, 18000.0, -6.0},
    };
    for (const SineCase &c : cases) {
        SCOPED_TRACE(testing::Message() << c.what << ", bitwidth " << c.bitwidth);
        peq_test::PcmHost host;
        peq_test::set_format(host.list, 1, c.bitwidth, PPP_INTERLEAVE, kRate);
        peq_test::set_manual(host.list, {{c.band}});
        host.list.calbandsperfrm = 4;
        const double full = c.bitwidth == 16 ? 32768.0 : 2147483648.0;
        const double amplitude = 0.25 * full;
        std::vector<double> in_frame, out_frame;
        for (int frame = 0; frame < 6; ++frame) {
            std::vector<int32_t> in32(kSamples);
            std::vector<int16_t> in16(kSamples);
            for (int32_t k = 0; k < kSamples; ++k) {
                const double t = static_cast<double>(frame * kSamples + k) / kRate;
                const double v = std::round(amplitude * std::sin(2 * kPi * c.frequency * t));
                in32[static_cast<size_t>(k)] = static_cast<int32_t>(v);
                in16[static_cast<size_t>(k)] = static_cast<int16_t>(v);
            }
            std::vector<int32_t> out32(kSamples);
            std::vector<int16_t> out16(kSamples);
            const PEQ_RET_TYPE r = c.bitwidth == 16
                                       ? host.frame(in16.data(), out16.data(), kSamples)
                                       : host.frame(in32.data(), out32.data(), kSamples);
            ASSERT_EQ(r, PEQ_OK);
            // A single band is designed alone in the first frame, which is
            // therefore filtered already.
            ASSERT_EQ(host.instance().calculate_flag, PEQ_FALSE);
            in_frame.clear();
            out_frame.clear();
            for (size_t k = 0; k < static_cast<size_t>(kSamples); ++k) {
                in_frame.push_back(c.bitwidth == 16 ? in16[k] : in32[k]);
                out_frame.push_back(c.bitwidth == 16 ? out16[k] : out32[k]);
            }
        }
        // The shelves settle slowly at 47 Hz; six frames are 128 ms, ample.
        FILTER_COEF_FIXED record;
        generate_coef(kRate, &c.band, &record);
        const double designed_db = response_db(record, c.frequency);
        const double measured_db = 20.0 * std::log10(rms(out_frame) / rms(in_frame));
        EXPECT_NEAR(measured_db, designed_db, 0.01) << "measured against the record's response";
        EXPECT_NEAR(designed_db, c.gain_db, 0.1) << "the record's response against the band";
    }
}

}  // namespace
