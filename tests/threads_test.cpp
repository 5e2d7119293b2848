// threads_test.cpp - eight instances on eight threads at once give exactly
// the outputs and status records they give when run one after another.
//
// The library keeps no state of its own: instances share only constant tables.
// Each job has its own stream and settings (scenes and manual bands, widths,
// layouts, rates, channel counts, frame sizes), changes them twice on the way
// (so runs, restarts and the idle-path design happen while the others work),
// and records every output sample and every status record. Under
// ThreadSanitizer the same test shows that no two instances touch the same
// memory.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "pcm_host.h"

namespace {

using peq_test::PcmHost;

struct Job {
    const char *name;
    int32_t channels;
    int32_t bitwidth;
    int32_t blockmode;
    int32_t rate;
    int32_t frame;             // samples per channel
    int32_t premode;           // 1..22 a scene, 0 the bands below
    int32_t groups;            // manual mode: groups of `bands` bands
    int32_t bands;
    int32_t chennelfilterselect;
    int32_t budget;
    int32_t attenuation;
    int32_t later_rate;        // the rate from frame kFrames * 2 / 3 on
};

constexpr int kFrames = 120;

const Job kJobs[8] = {
    {"stereo 16-bit interleaved, 10 bands", 2, 16, PPP_INTERLEAVE, 48000, 1024, 0, 1, 10, 0, 4, 0, 44100},
    {"stereo 32-bit block, scene rock", 2, 32, PPP_BLOCK, 44100, 480, 16, 0, 0, 0, 2, -35, 48000},
    {"mono 16-bit, scene bass booster", 1, 16, PPP_INTERLEAVE, 32000, 333, 2, 0, 0, 0, 1, 60, 16000},
    {"5.1 32-bit interleaved, 3 groups", 6, 32, PPP_INTERLEAVE, 96000, 256, 0, 3, 7, 01221100, 3, 0, 88200},
    {"8 channels 16-bit block, 8 groups", 8, 16, PPP_BLOCK, 48000, 64, 0, 8, 2, 076543210, 100, -200, 32000},
    {"stereo 24-bit, scene treble booster", 2, 24, PPP_INTERLEAVE, 192000, 4096, 19, 0, 0, 0, -1, 200, 96000},
    {"3 channels 16-bit, odd frames", 3, 16, PPP_INTERLEAVE, 22050, 7, 0, 2, 5, 010, 1, -10, 11025},
    {"4 channels 32-bit block, scene flat", 4, 32, PPP_BLOCK, 8000, 1023, 22, 0, 0, 0, 5, 15, 48000},
};

// Bands of group g in manual mode: spread over the range, gains by group.
FILTER_PARA manual_band(int32_t g, int32_t b) {
    const int32_t type = b == 0 ? 1 : (b == 9 ? 2 : 0);
    return {400 * (b + 1) * (b + 1) + 37 * g, 15 * (g + 1) - 8 * b, 5 + 3 * b, type};
}

struct Result {
    std::vector<uint8_t> output;  // every output byte, frame after frame
    std::vector<PEQ_INFO> status;
    int failures = 0;
};

template <typename T>
void run_frames(const Job &job, uint64_t seed, Result &result) {
    PcmHost host(static_cast<uint8_t>(seed));
    if (host.init_result != PEQ_OK) {
        ++result.failures;
        return;
    }
    peq_test::set_format(host.list, job.channels, job.bitwidth, job.blockmode, job.rate);
    std::vector<std::vector<FILTER_PARA>> groups(static_cast<size_t>(job.groups));
    for (int32_t g = 0; g < job.groups; ++g) {
        for (int32_t b = 0; b < job.bands; ++b) groups[static_cast<size_t>(g)].push_back(manual_band(g, b));
    }
    peq_test::set_manual(host.list, groups);
    host.list.premode = job.premode;
    host.list.chennelfilterselect = job.chennelfilterselect;
    host.list.calbandsperfrm = job.budget;
    host.list.attenuation = job.attenuation;
    for (int32_t c = 0; c < job.channels; ++c) host.list.ppp_inputpara.VOR[c] = 100 * c - 50;

    std::vector<T> in, out;
    for (int f = 0; f < kFrames; ++f) {
        if (f == kFrames / 3) {
            // A changed band in manual mode; another scene in scene mode.
            if (job.premode == 0) {
                host.list.group_band[0][0].Gain += 25;
            } else {
                host.list.premode = job.premode % SCENESNUM + 1;
            }
        }
        if (f == kFrames * 2 / 3) host.list.ppp_inputpara.samplerate = job.later_rate;
        peq_test::fill_frame(in, seed, job.channels, job.blockmode,
                             static_cast<uint64_t>(f) * static_cast<uint64_t>(job.frame), job.frame);
        out.assign(in.size(), 0);
        if (host.frame(in.data(), out.data(), job.frame) != PEQ_OK) {
            ++result.failures;
            return;
        }
        const auto *bytes = reinterpret_cast<const uint8_t *>(out.data());
        result.output.insert(result.output.end(), bytes, bytes + out.size() * sizeof(T));
        result.status.push_back(host.info);
    }
}

void run_job(const Job &job, uint64_t seed, Result &result) {
    if (job.bitwidth == 16) {
        run_frames<int16_t>(job, seed, result);
    } else {
        run_frames<int32_t>(job, seed, result);
    }
}

TEST(Threads, EightInstancesOnEightThreadsMatchSequentialRuns) {
    std::vector<Result> sequential(8);
    for (size_t k = 0; k < 8; ++k) {
        run_job(kJobs[k], 100 + k, sequential[k]);
        bool silent = true;
        for (uint8_t v : sequential[k].output) silent = silent && v == 0;
        EXPECT_FALSE(silent) << kJobs[k].name << ": no signal came through";
    }

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        std::vector<Result> parallel(8);
        std::atomic<int> ready{0};
        std::vector<std::thread> threads;
        for (size_t k = 0; k < 8; ++k) {
            threads.emplace_back([&, k] {
                // Start together so that the frames of all eight overlap.
                ready.fetch_add(1);
                while (ready.load() < 8) std::this_thread::yield();
                run_job(kJobs[k], 100 + k, parallel[k]);
            });
        }
        for (std::thread &t : threads) t.join();

        for (size_t k = 0; k < 8; ++k) {
            SCOPED_TRACE(kJobs[k].name);
            ASSERT_EQ(sequential[k].failures, 0);
            ASSERT_EQ(parallel[k].failures, 0);
            EXPECT_TRUE(parallel[k].output == sequential[k].output) << "output differs";
            ASSERT_EQ(parallel[k].status.size(), sequential[k].status.size());
            for (size_t f = 0; f < parallel[k].status.size(); ++f) {
                if (std::memcmp(&parallel[k].status[f], &sequential[k].status[f], sizeof(PEQ_INFO)) != 0) {
                    ADD_FAILURE() << "status record of frame " << f << " differs";
                    break;
                }
            }
        }
    }
}

}  // namespace
