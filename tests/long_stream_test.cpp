// long_stream_test.cpp - an hour of stereo 48 kHz audio through one instance.
//
// With fixed settings the delay lines carry across frames, so after a common
// first frame that designs every band the output cannot depend on how the
// stream is cut into frames. With settings that change every few frames, two
// runs on blocks that held different bytes before the init must give the same
// output, and every status record must show the settings of its frame.
//
// The stream is generated on the fly. Its length is PEQ_LONG_STREAM_SECONDS
// (seconds of audio per run); without it, an hour, or the shorter default
// PEQ_LONG_STREAM_DEFAULT_SECONDS that sanitizer and emulated builds set.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "pcm_host.h"

#ifndef PEQ_LONG_STREAM_DEFAULT_SECONDS
#define PEQ_LONG_STREAM_DEFAULT_SECONDS 3600
#endif

namespace {

using peq_test::PcmHost;

constexpr int32_t kRate = 48000;
constexpr int32_t kChannels = 2;
constexpr int32_t kFirstFrame = 1024;

uint64_t stream_seconds() {
    const char *env = std::getenv("PEQ_LONG_STREAM_SECONDS");
    if (env != nullptr && *env != '\0') {
        char *end = nullptr;
        const unsigned long long v = std::strtoull(env, &end, 10);
        if (end != nullptr && *end == '\0' && v > 0) return v;
    }
    return PEQ_LONG_STREAM_DEFAULT_SECONDS;
}

// Ten bands over the whole range: shelves at both ends, a +12 dB peak that
// drives the bursts into saturation, narrow and wide cuts.
const std::vector<FILTER_PARA> kTenBands = {
    {800, 60, 7, 1},      {1000, 120, 10, 0},  {2500, -45, 20, 0},  {6300, 30, 5, 0},
    {12500, -80, 40, 0},  {25000, 25, 14, 0},  {50000, -30, 10, 0}, {80000, 55, 30, 0},
    {125000, -20, 7, 0},  {140000, 40, 7, 2},
};

// Order-sensitive 64-bit hash of one channel-tagged sample.
inline uint64_t hash_step(uint64_t h, uint32_t value, uint32_t channel) {
    return (h ^ (uint64_t{value} | uint64_t{channel} << 32)) * 0x100000001B3ull;
}

struct Format {
    const char *name;
    int32_t bitwidth;
    int32_t blockmode;
};

// Hashes every output sample into the hash of the second it belongs to.
template <typename T>
void hash_frame(const std::vector<T> &out, int32_t blockmode, uint64_t first, int32_t samples,
                std::vector<uint64_t> &per_second) {
    for (int32_t k = 0; k < samples; ++k) {
        const uint64_t n = first + static_cast<uint64_t>(k);
        uint64_t &h = per_second[static_cast<size_t>(n / kRate)];
        for (int32_t c = 0; c < kChannels; ++c) {
            const size_t at = blockmode == PPP_INTERLEAVE
                                  ? static_cast<size_t>(k) * kChannels + static_cast<size_t>(c)
                                  : static_cast<size_t>(c) * static_cast<size_t>(samples) +
                                        static_cast<size_t>(k);
            h = hash_step(h, static_cast<uint32_t>(out[at]), static_cast<uint32_t>(c));
        }
    }
}

// Runs the stream with fixed settings: a first frame of kFirstFrame samples,
// then frames of `frame` samples (the last one shorter). Returns one hash per
// second of audio.
template <typename T>
std::vector<uint64_t> fixed_run(const Format &fmt, int32_t frame, uint64_t total) {
    PcmHost host;
    EXPECT_EQ(host.init_result, PEQ_OK);
    peq_test::set_format(host.list, kChannels, fmt.bitwidth, fmt.blockmode, kRate);
    peq_test::set_manual(host.list, {kTenBands});
    host.list.chennelfilterselect = 0;
    host.list.calbandsperfrm = 10;  // the first frame designs every band
    host.list.attenuation = -25;
    host.list.ppp_inputpara.VOR[0] = 1000;
    host.list.ppp_inputpara.VOR[1] = -7;

    std::vector<uint64_t> per_second(static_cast<size_t>((total + kRate - 1) / kRate),
                                     0xCBF29CE484222325ull);
    std::vector<T> in, out;
    uint64_t at = 0;
    bool first = true;
    while (at < total) {
        const int32_t want = first ? kFirstFrame : frame;
        const int32_t n = static_cast<int32_t>(total - at < uint64_t(want) ? total - at : uint64_t(want));
        peq_test::fill_frame(in, 7, kChannels, fmt.blockmode, at, n);
        out.assign(in.size(), 0);
        const PEQ_RET_TYPE r = host.frame(in.data(), out.data(), n);
        if (r != PEQ_OK) {
            ADD_FAILURE() << fmt.name << " frame " << frame << ": code " << r << " at sample " << at;
            return per_second;
        }
        // Only the first frame designs; every later one is filtered and
        // reports the volume registers as sent.
        const bool lowered = host.info.ppp_info.VOR[0] != 1000 || host.info.ppp_info.VOR[1] != -7;
        if (lowered != first) {
            ADD_FAILURE() << fmt.name << " frame size " << frame << ": volume registers "
                          << (lowered ? "lowered" : "not lowered") << " at sample " << at;
            return per_second;
        }
        hash_frame(out, fmt.blockmode, at, n, per_second);
        at += static_cast<uint64_t>(n);
        first = false;
    }
    return per_second;
}

template <typename T>
void expect_frame_size_independent(const Format &fmt, uint64_t seconds) {
    const uint64_t total = seconds * kRate;
    const std::vector<uint64_t> reference = fixed_run<T>(fmt, 1024, total);
    for (int32_t frame : {480, 4096, 1023, 7}) {
        const std::vector<uint64_t> got = fixed_run<T>(fmt, frame, total);
        ASSERT_EQ(got.size(), reference.size());
        for (size_t s = 0; s < got.size(); ++s) {
            if (got[s] != reference[s]) {
                ADD_FAILURE() << fmt.name << ": frames of " << frame
                              << " samples differ from frames of 1024 in second " << s << " of "
                              << seconds;
                break;
            }
        }
    }
}

TEST(LongStream, FrameSizeDoesNotChangeOutput16BitInterleaved) {
    expect_frame_size_independent<int16_t>({"16-bit interleaved", 16, PPP_INTERLEAVE},
                                           stream_seconds());
}

// The 32-bit path in block layout, over a tenth of the length (the delay
// lines of both widths are separate, so both are carried across frames).
TEST(LongStream, FrameSizeDoesNotChangeOutput32BitBlock) {
    const uint64_t seconds = stream_seconds() / 10 > 0 ? stream_seconds() / 10 : 1;
    expect_frame_size_independent<int32_t>({"32-bit block", 32, PPP_BLOCK}, seconds);
}

// ---------------------------------------------------------------------------
// Settings that change every few frames.

struct Expected {
    int32_t premode;  // 1..22 a scene, 0 manual
    std::vector<std::vector<FILTER_PARA>> groups;  // manual mode
    int32_t chennelfilterselect;
};

// The settings of frame f: every fifth frame one thing changes, in a cycle
// of scenes, rates, manual layouts, band gains and budgets.
struct Schedule {
    int32_t rate = kRate;
    int32_t budget = 4;
    Expected e{0, {kTenBands}, 0};

    void step(uint64_t f) {
        if (f % 5 != 0) return;
        const uint64_t k = f / 5;
        static const int32_t rates[] = {48000, 44100, 32000, 96000, 22050, 48000, 8000};
        switch (k % 6) {
            case 0:  // a scene, all 22 in turn
                e.premode = static_cast<int32_t>(1 + (k / 6) % SCENESNUM);
                break;
            case 1:
                rate = rates[(k / 6) % 7];
                break;
            case 2:  // back to manual with a layout of one to three groups
                e.premode = 0;
                e.groups.assign(static_cast<size_t>(1 + (k / 6) % 3), kTenBands);
                e.groups.back().resize(static_cast<size_t>(3 + (k / 6) % 8));
                e.chennelfilterselect = static_cast<int32_t>(((k / 6) % e.groups.size()) << 3);
                break;
            case 3:  // one band's gain moves (applied in the idle path)
                if (e.premode < 1 || e.premode > SCENESNUM) {
                    FILTER_PARA &band = e.groups[0][static_cast<size_t>((k / 6) % e.groups[0].size())];
                    band.Gain = static_cast<int32_t>((k * 37) % 241) - 120;
                }
                break;
            case 4:
                budget = static_cast<int32_t>(1 + (k / 6) % 5);
                break;
            default:  // in manual mode, a stray premode that also means manual
                if (e.premode != 0) break;
                e.premode = (k / 6) % 2 == 0 ? 23 : -1;
                break;
        }
    }
};

void apply(const Schedule &s, PEQ_PL &list) {
    list.ppp_inputpara.samplerate = s.rate;
    list.calbandsperfrm = s.budget;
    if (s.e.premode >= 1 && s.e.premode <= SCENESNUM) {
        list.premode = s.e.premode;
    } else {
        peq_test::set_manual(list, s.e.groups);
        list.premode = s.e.premode;
        list.chennelfilterselect = s.e.chennelfilterselect;
    }
}

bool same_band(const FILTER_PARA &a, const FILTER_PARA &b) {
    return a.Fc == b.Fc && a.Gain == b.Gain && a.Q_value == b.Q_value && a.FilterType == b.FilterType;
}

// What the status record must show after a frame of `samples` under `s`.
std::string status_mismatch(const Schedule &s, const PEQ_PL &list, const PEQ_INFO &info,
                            int32_t samples, bool designing) {
    const PPP_INFO &p = info.ppp_info;
    if (p.samplerate != s.rate) return "samplerate " + std::to_string(p.samplerate);
    if (p.outputsamples != samples * kChannels) return "outputsamples";
    if (p.pppinfosize != PPPINFOSIZE || p.decodertype != list.ppp_inputpara.decodertype ||
        p.channelmask != list.ppp_inputpara.channelmask) {
        return "carried fields";
    }
    for (int32_t c = 0; c < kChannels; ++c) {
        const int32_t sent = list.ppp_inputpara.VOR[c];
        if (p.VOR[c] != (designing ? sent + VOLUME16BIT : sent)) return "VOR of channel " + std::to_string(c);
    }
    const bool scene_mode = s.e.premode >= 1 && s.e.premode <= SCENESNUM;
    if (info.chennelfilterselect != (scene_mode ? 0 : s.e.chennelfilterselect)) return "chennelfilterselect";
    for (int g = 0; g < BANDSINGRP; ++g) {
        int32_t bands = 0;
        if (scene_mode) {
            bands = g == 0 ? scene[s.e.premode - 1].bandsnumber : 0;
        } else if (static_cast<size_t>(g) < s.e.groups.size()) {
            bands = static_cast<int32_t>(s.e.groups[static_cast<size_t>(g)].size());
        }
        if (info.bandspergroup[g] != bands) return "bandspergroup[" + std::to_string(g) + "]";
        for (int32_t b = 0; b < bands; ++b) {
            const FILTER_PARA &want = scene_mode ? scene[s.e.premode - 1].filterPara[b]
                                                 : s.e.groups[static_cast<size_t>(g)][static_cast<size_t>(b)];
            if (!same_band(info.group_band[g][b], want)) {
                return "group_band[" + std::to_string(g) + "][" + std::to_string(b) + "]";
            }
        }
    }
    return {};
}

// Frames cycle through sizes 1024, 480, 7, 4096, 1023; returns one output
// hash per frame.
std::vector<uint64_t> changing_run(uint8_t fill, uint64_t total) {
    static const int32_t sizes[] = {1024, 480, 7, 4096, 1023};
    PcmHost host(fill);
    EXPECT_EQ(host.init_result, PEQ_OK);
    peq_test::set_format(host.list, kChannels, 16, PPP_INTERLEAVE, kRate);
    host.list.ppp_inputpara.VOR[0] = 500;
    host.list.ppp_inputpara.VOR[1] = 400;
    Schedule s;
    std::vector<uint64_t> hashes;
    std::vector<int16_t> in, out;
    uint64_t at = 0;
    for (uint64_t f = 0; at < total; ++f) {
        s.step(f);
        apply(s, host.list);
        const int32_t n = static_cast<int32_t>(
            total - at < uint64_t(sizes[f % 5]) ? total - at : uint64_t(sizes[f % 5]));
        peq_test::fill_frame(in, 11, kChannels, PPP_INTERLEAVE, at, n);
        out.assign(in.size(), 0);
        const PEQ_RET_TYPE r = host.frame(in.data(), out.data(), n);
        if (r != PEQ_OK) {
            ADD_FAILURE() << "frame " << f << ": code " << r;
            break;
        }
        const std::string bad =
            status_mismatch(s, host.list, host.info, n, host.instance().calculate_flag != 0);
        if (!bad.empty()) {
            ADD_FAILURE() << "frame " << f << " (premode " << s.e.premode << ", rate " << s.rate
                          << "): status record shows the wrong " << bad;
            break;
        }
        uint64_t h = 0xCBF29CE484222325ull;
        for (int16_t v : out) h = hash_step(h, static_cast<uint16_t>(v), 0);
        hashes.push_back(h);
        at += static_cast<uint64_t>(n);
    }
    return hashes;
}

TEST(LongStream, ChangingSettingsAreReproducibleAndReported) {
    const uint64_t total = stream_seconds() * kRate;
    const std::vector<uint64_t> a = changing_run(0x00, total);
    const std::vector<uint64_t> b = changing_run(0xA5, total);
    ASSERT_EQ(a.size(), b.size());
    for (size_t f = 0; f < a.size(); ++f) {
        if (a[f] != b[f]) {
            ADD_FAILURE() << "the two runs differ first in frame " << f << " of " << a.size();
            break;
        }
    }
}

}  // namespace
