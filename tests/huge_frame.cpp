// One frame of nearly 2^31 samples on one channel: the largest counts the
// entry points accept. The signal path runs the band pipeline's step
// counters B - 1 steps past the frame, so in 32 bits a count from 2^31 - 31
// up overflowed them; they are wide now. Each case filters one frame of
// 16-bit samples in place (4 GiB) and compares it with the same signal cut
// into frames of 2^20 samples on a second instance: the same bits.
//
// Host builds only (tests/huge_frame.cmake): 64-bit, no sanitizers, no
// emulator; skipped when the machine has less than 6 GiB of memory available.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <cstdio>
#include <vector>

#include "pcm_host.h"

namespace {

// The test signal: a pure function of the sample index, at about -12 dBFS.
inline int16_t sample_at(uint32_t i) {
    uint32_t h = i * 2654435761u;
    h ^= h >> 15;
    h *= 2246822519u;
    h ^= h >> 13;
    return static_cast<int16_t>(static_cast<int16_t>(h >> 16) / 4);
}

void prepare(peq_test::PcmHost &host) {
    ASSERT_EQ(host.init_result, PEQ_OK);
    peq_test::set_format(host.list, 1, 16, PPP_INTERLEAVE, 48000);
    // Two shelving bands: a pipeline that fills and drains, on the lane
    // cores (shelves always keep their sums inside 32 bits).
    peq_test::set_manual(host.list, {{FILTER_PARA{1000, 60, 7, 1}, FILTER_PARA{80000, -40, 7, 2}}});
    host.list.calbandsperfrm = 80;
    // One empty frame designs the whole run; the next one filters.
    ASSERT_EQ(host.frame(nullptr, nullptr, 0), PEQ_OK);
    ASSERT_EQ(host.frame(nullptr, nullptr, 0), PEQ_OK);
}

// Memory the test can have: Linux's MemAvailable (free pages and the page
// cache it may drop), else the free pages alone. Free pages alone skipped
// the test on machines whose page cache held most of their memory after a
// build.
size_t free_bytes() {
    if (FILE *f = std::fopen("/proc/meminfo", "r")) {
        char line[128];
        unsigned long long kib = 0;
        bool found = false;
        while (!found && std::fgets(line, sizeof line, f)) {
            found = std::sscanf(line, "MemAvailable: %llu kB", &kib) == 1;
        }
        std::fclose(f);
        if (found) return static_cast<size_t>(kib) * 1024;
    }
    return static_cast<size_t>(::sysconf(_SC_AVPHYS_PAGES)) * static_cast<size_t>(::sysconf(_SC_PAGESIZE));
}

TEST(HugeFrame, CountsNearTwoToThe31OnOneChannel) {
    if (free_bytes() < (size_t{6} << 30)) GTEST_SKIP() << "less than 6 GiB of memory available";
    // Below the old overflow (2^31 - 65: the counters end at 2^31 - 32) and
    // the largest count of all.
    for (const int32_t count : {int32_t{2147483583}, int32_t{2147483647}}) {
        SCOPED_TRACE(count);
        std::vector<int16_t> frame(static_cast<size_t>(count));
        for (uint32_t i = 0; i < static_cast<uint32_t>(count); ++i) frame[i] = sample_at(i);
        peq_test::PcmHost whole, cut;
        prepare(whole);
        prepare(cut);
        ASSERT_EQ(whole.frame(frame.data(), frame.data(), count), PEQ_OK);
        EXPECT_EQ(whole.info.ppp_info.outputsamples, count);

        constexpr int32_t kPiece = 1 << 20;
        std::vector<int16_t> piece(kPiece);
        size_t mismatched_pieces = 0;
        for (int32_t at = 0; at < count;) {
            const int32_t n = count - at < kPiece ? count - at : kPiece;
            for (int32_t k = 0; k < n; ++k) piece[static_cast<size_t>(k)] = sample_at(static_cast<uint32_t>(at + k));
            if (at == 0) {
                int32_t changed = 0;
                for (int32_t k = 0; k < n; ++k) changed += piece[static_cast<size_t>(k)] != frame[static_cast<size_t>(k)];
                EXPECT_GT(changed, n / 2) << "the frame was not filtered";
            }
            ASSERT_EQ(cut.frame(piece.data(), piece.data(), n), PEQ_OK);
            mismatched_pieces += std::memcmp(piece.data(), frame.data() + at, static_cast<size_t>(n) * 2) != 0;
            at += n;
        }
        EXPECT_EQ(mismatched_pieces, 0u);
        // The delay lines end the same.
        EXPECT_EQ(std::memcmp(whole.instance().filter_vars_16, cut.instance().filter_vars_16,
                              sizeof whole.instance().filter_vars_16), 0);
    }
}

}  // namespace
