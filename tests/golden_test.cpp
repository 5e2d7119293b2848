// Bit identity across targets: a fixed set of streams through the public
// entry points, each reduced to one 64-bit digest of every output sample,
// every reported volume register and the coefficient records the stream
// ended with. The expected digests below were computed on x86-64; every
// target (ARM soft-float, armhf, aarch64, x86-32) must reproduce them.
//
// A change of any output bit on any path shows here as a changed digest. If a
// change of the outputs is intended, run with PEQ_GOLDEN_PRINT=1 to print the
// table of new digests, and say why in the commit.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "pcm_host.h"

namespace {

using peq_test::fill_frame;
using peq_test::PcmHost;
using peq_test::set_format;
using peq_test::set_manual;

// FNV-1a over values taken byte by byte, least significant first, so the
// digest does not depend on the target's byte order or type sizes.
struct Digest {
    uint64_t h = 0xCBF29CE484222325ull;
    void byte(uint8_t b) {
        h ^= b;
        h *= 0x100000001B3ull;
    }
    void i32(int32_t v) {
        const auto u = static_cast<uint32_t>(v);
        for (int s = 0; s < 32; s += 8) byte(static_cast<uint8_t>(u >> s));
    }
    void i16(int16_t v) {
        const auto u = static_cast<uint16_t>(v);
        byte(static_cast<uint8_t>(u));
        byte(static_cast<uint8_t>(u >> 8));
    }
};

// One segment of a stream: `frames` frames of `samples` per channel with the
// list as set up, optionally changing the rate or the scene first.
struct Segment {
    int32_t frames;
    int32_t samples;
    int32_t samplerate;
    int32_t premode;  // 0: the manual groups of the scenario
};

struct Scenario {
    const char *name;
    int32_t channels;
    int32_t bitwidth;
    int32_t blockmode;
    int32_t attenuation;
    int32_t enable;       // peqenablemask; -1: every channel
    int32_t filtersel;    // chennelfilterselect
    std::vector<std::vector<FILTER_PARA>> groups;
    std::vector<Segment> segments;
    uint64_t expected;
};

template <typename T>
uint64_t run_scenario(const Scenario &sc) {
    PcmHost host;
    EXPECT_EQ(host.init_result, PEQ_OK);
    set_format(host.list, sc.channels, sc.bitwidth, sc.blockmode, sc.segments[0].samplerate);
    if (sc.enable >= 0) host.list.peqenablemask = sc.enable;
    host.list.chennelfilterselect = sc.filtersel;
    host.list.calbandsperfrm = 4;
    host.list.attenuation = sc.attenuation;
    set_manual(host.list, sc.groups);
    Digest d;
    uint64_t first = 0;
    std::vector<T> in, out;
    for (const Segment &seg : sc.segments) {
        host.list.ppp_inputpara.samplerate = seg.samplerate;
        host.list.premode = seg.premode;
        for (int32_t f = 0; f < seg.frames; ++f) {
            fill_frame(in, 0x600D + static_cast<uint64_t>(sc.bitwidth), sc.channels, sc.blockmode,
                       first, seg.samples);
            out.assign(in.size(), T{0});
            for (int c = 0; c < CHANNUM_MAX; ++c) host.list.ppp_inputpara.VOR[c] = 100 + c;
            EXPECT_EQ(host.frame(in.data(), out.data(), seg.samples), PEQ_OK);
            for (T v : out) {
                if constexpr (sizeof(T) == 2) {
                    d.i16(v);
                } else {
                    d.i32(v);
                }
            }
            for (int c = 0; c < CHANNUM_MAX; ++c) d.i32(host.info.ppp_info.VOR[c]);
            first += static_cast<uint64_t>(seg.samples);
        }
    }
    const Global_structure &g = host.instance();
    for (int grp = 0; grp < NGROUPS; ++grp) {
        for (int b = 0; b < BANDSINGRP; ++b) {
            const FILTER_COEF_FIXED &k = g.filter_coef[grp][b];
            for (int32_t v : {k.a1, k.b0, k.b2, k.scalefactor, k.a2, k.b1}) d.i32(v);
        }
    }
    return d.h;
}

uint64_t run(const Scenario &sc) {
    return sc.bitwidth == 16 ? run_scenario<int16_t>(sc) : run_scenario<int32_t>(sc);
}

FILTER_PARA band(int32_t fc, int32_t gain, int32_t q, int32_t type) {
    return FILTER_PARA{fc, gain, q, type};
}

// Bands whose sums leave 32 bits (large boosts at high Q), shelves of both
// kinds near the band edges, cuts, and a band at 0 dB.
const std::vector<std::vector<FILTER_PARA>> kGroups = {
    {band(1000, 200, 100, 0), band(320, 120, 5, 1), band(160000, -150, 5, 2),
     band(10000, 60, 10, 0), band(40000, -120, 30, 0), band(2500, 0, 5, 0),
     band(640, 90, 7, 0), band(80000, 150, 200, 0), band(200, 80, 5, 1), band(5000, -40, 14, 0)},
    {band(12500, 100, 20, 0), band(500, -60, 5, 1)},
    {band(25000, 45, 8, 0), band(900, 30, 5, 1), band(150000, 70, 5, 2), band(70000, -200, 50, 0),
     band(3000, 190, 3, 0)},
    {band(440, 200, 1, 0)},
};

std::vector<Scenario> scenarios() {
    std::vector<Scenario> s;
    // Every scene: 16-bit stereo interleaved at 48 kHz, four frames of design
    // and two of filtering.
    const uint64_t scene16[SCENESNUM] = {
        0xFF3E1D175E8547C0ull, 0xA4581766DAA034AFull, 0x0CA787DE7A085E28ull,
        0x0540A8BDA4F2DA7Cull, 0x3E49D264295E8978ull, 0x614E40D9D01F502Eull,
        0x534A5F5512BD06E6ull, 0x4BFCEA71A7A17B3Eull, 0x1D1DEA674E1B3B80ull,
        0x8CAEE474A6707570ull, 0xB7FA866E5BE8D9F0ull, 0x2937E16A066F5378ull,
        0xE872649C2C436512ull, 0x7B1376BC662F043Eull, 0x528ADB6DDD32A789ull,
        0x6C2411432FA67927ull, 0x579F9493C407A52Aull, 0x0D6212018CC9D2E8ull,
        0xB9A6F3E2C15A04AFull, 0xFBFA7DE2AEE0ACF9ull, 0x56E0791F27AAF74Aull,
        0x77FF41E441E8037Eull,
    };
    static std::string names[SCENESNUM];
    for (int p = 1; p <= SCENESNUM; ++p) {
        names[p - 1] = "scene" + std::to_string(p) + "_16bit_stereo_48k";
        s.push_back({names[p - 1].c_str(), 2, 16, PPP_INTERLEAVE, -30, -1, 0, {},
                     {{6, 480, 48000, p}}, scene16[p - 1]});
    }
    // Scenes on 32-bit samples in block layout, three channels, 44.1 kHz,
    // then a change of rate and of scene mid-stream.
    s.push_back({"scenes_32bit_block_3ch_rate_change", 3, 32, 1, 0, -1, 0, {},
                 {{5, 441, 44100, 7}, {4, 320, 32000, 7}, {5, 480, 48000, 13}, {4, 960, 96000, 20}},
                 0x00B2C087FE8212BFull});
    // Manual groups, 8 channels, channels routed to groups 0-3 and one off.
    const int32_t route8 = (0 << 0) | (1 << 3) | (2 << 6) | (3 << 9) | (0 << 12) | (2 << 15) |
                           (1 << 18) | (3 << 21);
    s.push_back({"manual_16bit_8ch_interleaved_96k", 8, 16, PPP_INTERLEAVE, 60, 0xEF, route8,
                 kGroups, {{7, 256, 96000, 0}}, 0xEBDFF805F64B7E1Eull});
    s.push_back({"manual_32bit_8ch_interleaved_48k", 8, 32, PPP_INTERLEAVE, -200, 0xFF, route8,
                 kGroups, {{7, 192, 48000, 0}}, 0xF76E1671799F017Dull});
    s.push_back({"manual_32bit_6ch_block_192k_full_gain", 6, 32, 1, 200, 0x3F, route8, kGroups,
                 {{6, 384, 192000, 0}}, 0xE5AFC5D85CD6EEADull});
    s.push_back({"manual_16bit_mono_8k_then_22k", 1, 16, PPP_INTERLEAVE, 15, 1, 0, kGroups,
                 {{5, 160, 8000, 0}, {5, 441, 22050, 0}}, 0xA6B40A70B038E7C7ull});
    return s;
}

TEST(Golden, EveryStreamHasItsDigest) {
    const bool print = std::getenv("PEQ_GOLDEN_PRINT") != nullptr;
    for (const Scenario &sc : scenarios()) {
        const uint64_t got = run(sc);
        if (print) std::printf("%-40s 0x%016" PRIX64 "ull\n", sc.name, got);
        EXPECT_EQ(got, sc.expected) << sc.name << ": digest 0x" << std::hex << got;
    }
}

}  // namespace
