// The hosts' priming rule: peq_host_prime designs every band before the
// first audio frame, in as many frames of 0 samples as the run takes, and
// gives the bits of the two ways a host on the public entry points alone
// can prime: a fixed count of 0-sample frames, or frames of silence.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "peq_readout.h"
#include "prime.h"

namespace {

struct Instance {
    PEQ_PPP_Config cfg{};
    std::vector<int64_t> block;
    PEQ_PL list{};
    PEQ_INFO info{};
    explicit Instance(const PEQ_PL &settings) {
        EXPECT_EQ(peq_query_ppp_mem(&cfg), PEQ_OK);
        block.resize(static_cast<size_t>(cfg.peq_mem_info.mem_info_sub[0].peq_size) / 8 + 1);
        cfg.peq_mem_info.mem_info_sub[0].app_base_ptr = block.data();
        EXPECT_EQ(peq_ppp_init(&cfg), PEQ_OK);
        list = settings;
        list.ppp_inputpara.bitwidth = 16;
        list.ppp_inputpara.blockmode = PPP_INTERLEAVE;
        list.ppp_inputpara.samplerate = 44100;
        list.ppp_inputpara.decodertype = DecoderTypePCM;
    }
    Instance(const Instance &) = delete;
    void frame(int16_t *data, int samples) {
        list.ppp_inputpara.iptr = data;
        list.ppp_inputpara.optr = data;
        list.ppp_inputpara.inputsamples = samples;
        list.ppp_inputpara.outputsamples = samples;
        EXPECT_EQ(peq_ppp_frame(&cfg, &list, &info), PEQ_OK);
    }
    std::vector<int16_t> audio(std::vector<int16_t> x, int channels) {
        for (size_t at = 0; at < x.size(); at += static_cast<size_t>(256 * channels)) frame(x.data() + at, 256);
        return x;
    }
};

struct Case {
    const char *name;
    int premode;       // 0: manual, bands below
    int groups[8];     // bands per group
    int bands;         // in use, for the frame count
    int budget;
};

PEQ_PL settings_for(const Case &c) {
    PEQ_PL l{};
    l.channelnumber = 2;
    l.peqenablemask = 3;
    l.premode = c.premode;
    l.calbandsperfrm = c.budget;
    l.attenuation = -60;
    for (int g = 0; g < 8; ++g) {
        l.bandspergroup[g] = c.groups[g];
        for (int b = 0; b < c.groups[g]; ++b) {
            l.group_band[g][b] = FILTER_PARA{1000 * (b + 1) + 100 * g, 30 + 5 * b - 10 * g, 7 + b, b % 3};
        }
    }
    l.chennelfilterselect = c.groups[1] ? 1 : 0;  // channel 0 -> group 1 when there is one
    return l;
}

TEST(Prime, DesignsEveryBandBeforeTheAudio) {
    const Case cases[] = {
        {"rock, budget 4", 16, {}, 10, 4},
        {"rock, budget 1", 16, {}, 10, 1},
        {"rock, budget 80", 16, {}, 10, 80},
        {"two groups, budget 3", 0, {10, 7}, 17, 3},
        {"eighty bands, budget 1", 0, {10, 10, 10, 10, 10, 10, 10, 10}, 80, 1},
    };
    std::vector<int16_t> x(256 * 2 * 4);
    uint32_t seed = 7;
    for (int16_t &v : x) {
        seed = seed * 1664525u + 1013904223u;
        v = static_cast<int16_t>(seed >> 17);
    }
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const PEQ_PL s = settings_for(c);

        Instance primed(s);
        EXPECT_TRUE(peq_inspect_run_pending(&primed.cfg)) << "nothing is designed before the first frame";
        const PEQ_HOST_PRIME_RESULT r = peq_host_prime(&primed.cfg, &primed.list, &primed.info);
        EXPECT_EQ(r.ret, PEQ_OK);
        EXPECT_FALSE(r.pending);
        EXPECT_EQ(r.frames, (c.bands + c.budget - 1) / c.budget);
        EXPECT_EQ(primed.list.ppp_inputpara.inputsamples, 0) << "the list's counts are restored";
        const std::vector<int16_t> y = primed.audio(x, 2);

        // Public entry points only: 1 + ceil(80 / budget) frames of 0 samples
        // (a 0-sample frame after the run changes nothing) ...
        Instance counted(s);
        int16_t none[2] = {0, 0};
        for (int k = 0; k < 1 + (80 + c.budget - 1) / c.budget; ++k) counted.frame(none, 0);
        EXPECT_TRUE(counted.audio(x, 2) == y);
        // ... or frames of silence, which leave the filter memories at zero.
        Instance silence(s);
        std::vector<int16_t> zeros(16 * 2);
        for (int k = 0; k < 81; ++k) silence.frame(zeros.data(), 16);
        EXPECT_TRUE(silence.audio(x, 2) == y);

        // Unprimed, the first frame passes unfiltered (budget 1: filtered
        // by bands not yet designed), so it differs from the primed one.
        Instance late(s);
        const std::vector<int16_t> z = late.audio(x, 2);
        EXPECT_FALSE(std::equal(z.begin(), z.begin() + 512, y.begin()));
        EXPECT_FALSE(std::equal(y.begin(), y.begin() + 512, x.begin())) << "the first frame is equalised";
    }
}

TEST(Prime, SeveralBandsChangedAtOnceAreAllDesigned) {
    // Outside a run the library designs one changed band a frame; a retune of
    // three bands with the layout kept must be in force at the next sample.
    Case c{"two groups, budget 3", 0, {10, 7}, 17, 3};
    PEQ_PL s = settings_for(c);
    Instance live(s);
    peq_host_prime(&live.cfg, &live.list, &live.info);
    for (int b : {1, 4, 8}) live.list.group_band[0][b].Gain += 20;
    live.list.group_band[1][2].Fc += 500;
    EXPECT_TRUE(peq_inspect_band_change_pending(&live.cfg) == false) << "nothing is known before the frame";
    const PEQ_HOST_PRIME_RESULT r = peq_host_prime(&live.cfg, &live.list, &live.info);
    EXPECT_EQ(r.ret, PEQ_OK);
    EXPECT_EQ(r.frames, 4) << "one frame per changed band";
    EXPECT_FALSE(peq_inspect_band_change_pending(&live.cfg));
    Instance fresh(live.list);
    peq_host_prime(&fresh.cfg, &fresh.list, &fresh.info);
    for (int g = 0; g < 2; ++g) {
        for (int b = 0; b < c.groups[g]; ++b) {
            PEQ_COEF_RECORD x{}, y{};
            peq_inspect_band_in_force(&live.cfg, g, b, nullptr, &x);
            peq_inspect_band_in_force(&fresh.cfg, g, b, nullptr, &y);
            EXPECT_EQ(std::memcmp(&x, &y, sizeof x), 0) << "group " << g << " band " << b;
        }
    }
}

TEST(Prime, ABudgetOfZeroEndsAtTheBound) {
    Case c{"rock, budget 0", 16, {}, 10, 0};
    Instance i(settings_for(c));
    const PEQ_HOST_PRIME_RESULT r = peq_host_prime(&i.cfg, &i.list, &i.info);
    EXPECT_EQ(r.ret, PEQ_OK);
    EXPECT_TRUE(r.pending);
    EXPECT_EQ(r.frames, PEQ_HOST_PRIME_MAX_FRAMES);
}

}  // namespace
