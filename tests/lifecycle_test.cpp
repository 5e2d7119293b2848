// The instance lifecycle through the four entry points: the memory query,
// initialisation and its block checks, the frame checks (a rejected call
// writes nothing at all), re-initialisation, independent instances and the
// version text.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "instance_harness.h"

namespace {

using peq_test::band;
using peq_test::Buffers;
using peq_test::bytes_of;
using peq_test::Instance;
using peq_test::manual_list;

// 7252 bytes with 4-byte pointers and 7272 with 8-byte ones. The query reports exactly this
// figure, so the size cases below are built around it.
constexpr size_t kRecord = sizeof(Global_structure);

// Offset of decode_config, the one field init writes into the block.
constexpr size_t kDecodeConfigAt = offsetof(Global_structure, decode_config);

// Scans the record byte by byte and skips just the bytes of the one pointer. Padding counts too:
// with 8-byte pointers the gap at 7236..7239 must also be zero, so clearing field by field would
// not be enough. Bytes past kRecord are not looked at.
bool record_is_zero_but_decode_config(const void *block) {
    const auto *b = static_cast<const unsigned char *>(block);
    for (size_t i = 0; i < kRecord; ++i) {
        if (i >= kDecodeConfigAt && i < kDecodeConfigAt + sizeof(void *)) continue;
        if (b[i] != 0) return false;
    }
    return true;
}

// The record starts out full of a pattern, so a field can hold its expected value only if the
// query wrote it, and a preserved field only if the query left it alone.
TEST(Query, FillsTheOneRequestAndLeavesPriorityAndInstance) {
    PEQ_PPP_Config cfg;
    std::memset(&cfg, 0x77, sizeof cfg);
    // Only its address matters: a non-null pointer that the query must clear in app_base_ptr and
    // keep in peq_decode_info_struct_ptr. A host therefore has to store its block after the query,
    // since a later query drops the pointer again.
    int host_word = 0;
    cfg.peq_mem_info.mem_info_sub[0].peq_priority = 1234;
    cfg.peq_mem_info.mem_info_sub[0].app_base_ptr = &host_word;
    cfg.peq_decode_info_struct_ptr = &host_word;

    ASSERT_EQ(peq_query_ppp_mem(&cfg), PEQ_OK);
    const PEQ_Mem_Alloc_Info_Sub &req = cfg.peq_mem_info.mem_info_sub[0];
    EXPECT_EQ(cfg.peq_mem_info.peq_num_reqs, 1);
    EXPECT_EQ(req.peq_size, static_cast<PEQ_I32>(kRecord));
    EXPECT_EQ(req.peq_type, PEQ_FAST_MEMORY);
    EXPECT_EQ(req.peq_mem_desc, PEQ_STATIC_MEM);
    EXPECT_EQ(req.app_base_ptr, nullptr);
    EXPECT_EQ(req.peq_priority, 1234);
    EXPECT_EQ(cfg.peq_decode_info_struct_ptr, &host_word);

    EXPECT_EQ(peq_query_ppp_mem(nullptr), PEQ_ERROR_INIT);
}

TEST(Init, NullRecordOrNoBlockIsRefused) {
    EXPECT_EQ(peq_ppp_init(nullptr), PEQ_ERROR_INIT);

    // Straight after the query, before the host stored a block.
    PEQ_PPP_Config cfg{};
    ASSERT_EQ(peq_query_ppp_mem(&cfg), PEQ_OK);
    // A raw byte snapshot catches a write to any part of the record, including the instance
    // pointer that a successful init would set.
    const auto before = bytes_of(cfg);
    EXPECT_EQ(peq_ppp_init(&cfg), PEQ_ERROR_INIT);
    EXPECT_EQ(bytes_of(cfg), before);
}

// A block the first frame would overrun, or one not on a 4-byte boundary, is
// refused with neither the record nor the block written.
TEST(Init, ShortOrMisalignedBlockIsRefusedAndNothingWritten) {
    struct Case {
        const char *name;
        int64_t size;  // peq_size; kRecord + size_delta when size is 0
        size_t misalign;
    };
    const int64_t rec = static_cast<int64_t>(kRecord);
    // Each row breaks one condition: the size rows use an aligned block, the address rows the
    // exact record size. Taken as unsigned, -1 would be 4294967295 and pass a plain "large enough"
    // comparison, so that row pins down the signed one.
    const Case cases[] = {
        {"one byte short", rec - 1, 0},
        {"one word short", rec - 4, 0},
        {"size 0", 0, 0},
        {"size -1 (compared as signed)", -1, 0},
        {"size INT32_MIN", INT32_MIN, 0},
        {"address + 1", rec, 1},
        {"address + 2", rec, 2},
        {"address + 3", rec, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Whole uint64_t words put the start on an 8-byte boundary, so `misalign` alone decides
        // the address remainder. With a 7252-byte record this is 909 words, or 7272 bytes, which
        // still holds the record when it is shifted by 3.
        std::vector<uint64_t> storage((kRecord + 16) / 8 + 1);
        std::memset(storage.data(), 0xA5, storage.size() * 8);
        unsigned char *block = reinterpret_cast<unsigned char *>(storage.data()) + c.misalign;
        PEQ_PPP_Config cfg{};
        ASSERT_EQ(peq_query_ppp_mem(&cfg), PEQ_OK);
        // Must follow the query, which writes both peq_size and app_base_ptr and would undo these
        // settings.
        cfg.peq_mem_info.mem_info_sub[0].peq_size = static_cast<PEQ_I32>(c.size);
        cfg.peq_mem_info.mem_info_sub[0].app_base_ptr = block;
        const auto cfg_before = bytes_of(cfg);
        // Covers the whole storage, not just the record, so a write before the shifted block or
        // after its end is seen as well.
        const auto block_before = bytes_of(storage.data(), storage.size() * 8);

        EXPECT_EQ(peq_ppp_init(&cfg), PEQ_ERROR_INIT);
        EXPECT_EQ(bytes_of(cfg), cfg_before);
        EXPECT_EQ(bytes_of(storage.data(), storage.size() * 8), block_before);
    }
}

// A larger block clears peq_size rounded down to whole words: 7254 on the
// 32-bit target clears 1813 words and leaves the last 2 bytes.
TEST(Init, ClearsWholeWordsOfTheGivenSize) {
    for (size_t extra : {0u, 1u, 2u, 3u, 4u, 6u, 9u}) {
        SCOPED_TRACE("peq_size = sizeof + " + std::to_string(extra));
        // Leaves room behind the largest size tried: 7252 + 9 = 7261 of 7272 bytes, or 7272 + 9 =
        // 7281 of 7296. Some pattern bytes thus remain to show where clearing stopped.
        std::vector<uint64_t> storage((kRecord + 16) / 8 + 1);
        std::memset(storage.data(), 0xA5, storage.size() * 8);
        PEQ_PPP_Config cfg{};
        ASSERT_EQ(peq_query_ppp_mem(&cfg), PEQ_OK);
        const size_t size = kRecord + extra;
        cfg.peq_mem_info.mem_info_sub[0].peq_size = static_cast<PEQ_I32>(size);
        cfg.peq_mem_info.mem_info_sub[0].app_base_ptr = storage.data();
        ASSERT_EQ(peq_ppp_init(&cfg), PEQ_OK);

        const auto *b = reinterpret_cast<const unsigned char *>(storage.data());
        // Integer division drops the partial word. For a 7252-byte record, extra 3 gives 7255 and
        // clears 7252, extra 4 clears 7256, and extra 9 gives 7261 and clears 7260.
        const size_t cleared = size / 4 * 4;
        EXPECT_TRUE(record_is_zero_but_decode_config(b));
        // Starts behind the record, which was checked above. Bytes up to `cleared` must be zero
        // and the rest must keep the pattern, so both clearing too little and clearing too much
        // fail.
        for (size_t i = kRecord; i < storage.size() * 8; ++i) {
            ASSERT_EQ(b[i], i < cleared ? 0x00 : 0xA5) << "byte " << i;
        }
        if (kRecord == 7252 && size == 7254) {
            EXPECT_EQ(cleared / 4, 1813u);
        }
    }
}

// Init links the two both ways: the configuration record points to the block, and the block's
// decode_config points back to that record. The frame checks below rely on the back link to refuse
// a copied record.
TEST(Init, MakesTheBlockTheInstanceOfThisRecord) {
    Instance inst;
    EXPECT_EQ(inst.cfg.peq_decode_info_struct_ptr, inst.block());
    EXPECT_EQ(inst.g()->decode_config, &inst.cfg);
    EXPECT_TRUE(record_is_zero_but_decode_config(inst.block()));
    // The record has just been shown to be zero, so this amounts to PEQ_INITWD not being 0.
    // Otherwise a fresh block would look as if its first-frame reset had already been done.
    EXPECT_NE(inst.g()->peq_raminit, PEQ_INITWD);
}

// ---------------------------------------------------------------------------
// Frame checks. Every rejected call leaves the instance block, the output
// buffer and the status record byte for byte as they were.

struct FrameCall {
    // The arguments of one peq_ppp_frame call. They are pointers, so a case can replace one with
    // null or another record, or edit the list behind it.
    PEQ_PPP_Config *cfg;
    PEQ_PL *list;
    PEQ_INFO *info;
};

class FrameChecks : public ::testing::Test {
protected:
    static constexpr int32_t kSamples = 64;
    // 64 * 8 = 512 samples. The default two-channel list uses the first 128, and an eight-channel
    // frame fills the buffer right up to the canaries.
    static constexpr size_t kRoom = kSamples * 8;  // room for 8 channels

    // Runs one valid frame so that the instance is past its first-frame reset and holds live
    // state, then puts the patterns back so that later writes show. EXPECT is used because the
    // ASSERT macros return from the function, which a constructor does not allow.
    FrameChecks() : b16(kRoom, peq_test::kCanary16), b32(kRoom, peq_test::kCanary32) {
        for (size_t i = 0; i < kRoom; ++i) {
            // Stays within 16 bits, the largest value being 511 * 37 = 18907. The 32-bit values
            // below do exceed their range and are cut to the low 32 bits.
            b16.in[i] = static_cast<int16_t>(i * 37);
            b32.in[i] = static_cast<int32_t>(i * 0x01000193);
        }
        list = manual_list(b16.in.data(), b16.out.data(), kSamples);
        list.bandspergroup[0] = 2;
        list.group_band[0][0] = band(10000, 60, 10, 0);
        list.group_band[0][1] = band(40000, -30, 7, 0);
        std::memset(&info, 0xC3, sizeof info);
        // A running instance: one accepted frame behind it.
        EXPECT_EQ(inst.frame(&list, &info), PEQ_OK);
        std::memset(&info, 0xC3, sizeof info);
        std::fill(b16.out.begin(), b16.out.end(), static_cast<int16_t>(peq_test::kCanary16));
        std::fill(b32.out.begin(), b32.out.end(), peq_test::kCanary32);
    }

    // Changes the width and both buffers together, because a wider sample needs the wider buffers.
    // A 24-bit case calls this first and then sets bitwidth to 24, as the call would overwrite it.
    void use_32bit(PEQ_PL &l) {
        l.ppp_inputpara.bitwidth = 32;
        l.ppp_inputpara.iptr = b32.in.data();
        l.ppp_inputpara.optr = b32.out.data();
    }

    Instance inst;
    Buffers<int16_t> b16;
    Buffers<int32_t> b32;
    // Holds raw pointers into b16, so those vectors must not be resized. The table tests edit a
    // copy, which keeps this one valid for the next case.
    PEQ_PL list;
    PEQ_INFO info;
};

TEST_F(FrameChecks, RejectedFramesWriteNothing) {
    // Declared outside the cases because FrameCall keeps only a pointer to it, and it must outlive
    // the lambda that fills it in. Each case that uses it assigns it afresh.
    PEQ_PPP_Config other{};  // set per case
    // Aligned and large enough for a record, but all zero, so its decode_config is null where an
    // initialised block names its configuration record.
    std::vector<uint64_t> never_initialised(kRecord / 8 + 1, 0);
    auto *bytes16 = reinterpret_cast<unsigned char *>(b16.out.data());
    auto *bytes32 = reinterpret_cast<unsigned char *>(b32.out.data());
    auto *in_bytes16 = reinterpret_cast<unsigned char *>(b16.in.data());
    auto *in_bytes32 = reinterpret_cast<unsigned char *>(b32.in.data());

    struct Case {
        const char *name;
        // std::function lets lambdas with and without captures share one table.
        std::function<void(FrameCall &)> make;
    };
    const Case cases[] = {
        {"null configuration record", [](FrameCall &c) { c.cfg = nullptr; }},
        {"null parameter list", [](FrameCall &c) { c.list = nullptr; }},
        {"null status record", [](FrameCall &c) { c.info = nullptr; }},
        {"record never initialised (no instance)",
         [&](FrameCall &c) {
             other = PEQ_PPP_Config{};
             peq_query_ppp_mem(&other);
             c.cfg = &other;
         }},
        {"instance pointer cleared",
         [&](FrameCall &c) {
             other = inst.cfg;
             other.peq_decode_info_struct_ptr = nullptr;
             c.cfg = &other;
         }},
        {"copy of the record (instance belongs to the original)",
         [&](FrameCall &c) {
             // The copy still points to a live instance, but that instance's decode_config holds
             // the address of inst.cfg, not of `other`.
             other = inst.cfg;
             c.cfg = &other;
         }},
        {"block that no init made an instance",
         [&](FrameCall &c) {
             other = inst.cfg;
             other.peq_decode_info_struct_ptr = never_initialised.data();
             c.cfg = &other;
         }},
        {"channelnumber 0", [](FrameCall &c) { c.list->channelnumber = 0; }},
        {"channelnumber 9", [](FrameCall &c) { c.list->channelnumber = 9; }},
        {"channelnumber -1", [](FrameCall &c) { c.list->channelnumber = -1; }},
        {"channelnumber INT32_MIN", [](FrameCall &c) { c.list->channelnumber = INT32_MIN; }},
        {"inputsamples -1", [](FrameCall &c) { c.list->ppp_inputpara.inputsamples = -1; }},
        {"inputsamples INT32_MIN",
         [](FrameCall &c) { c.list->ppp_inputpara.inputsamples = INT32_MIN; }},
        {"null iptr", [](FrameCall &c) { c.list->ppp_inputpara.iptr = nullptr; }},
        {"null optr", [](FrameCall &c) { c.list->ppp_inputpara.optr = nullptr; }},
        {"16-bit iptr on an odd address",
         [&](FrameCall &c) { c.list->ppp_inputpara.iptr = in_bytes16 + 1; }},
        {"16-bit optr on an odd address",
         [&](FrameCall &c) { c.list->ppp_inputpara.optr = bytes16 + 1; }},
        {"32-bit iptr on a 2-byte boundary",
         [&](FrameCall &c) {
             use_32bit(*c.list);
             c.list->ppp_inputpara.iptr = in_bytes32 + 2;
         }},
        {"32-bit optr on a 2-byte boundary",
         [&](FrameCall &c) {
             use_32bit(*c.list);
             c.list->ppp_inputpara.optr = bytes32 + 2;
         }},
        {"24-bit frame (32-bit samples) optr on an odd address",
         [&](FrameCall &c) {
             use_32bit(*c.list);
             c.list->ppp_inputpara.bitwidth = 24;
             c.list->ppp_inputpara.optr = bytes32 + 1;
         }},
        {"manual group of 11 bands", [](FrameCall &c) { c.list->bandspergroup[0] = 11; }},
        {"manual group of -1 bands", [](FrameCall &c) { c.list->bandspergroup[0] = -1; }},
        {"second taken group of 11 bands",
         [](FrameCall &c) {
             // The fixture already has 2 bands in group 0, so there are two non-zero entries and
             // groups 0 and 1 are taken. That brings the 11 within the range that is checked.
             c.list->bandspergroup[1] = 11;
         }},
        {"premode 23 is manual: group of 11 bands",
         [](FrameCall &c) {
             // Scenes end at 22, so 23 falls back to the manual layout, and the band counts matter
             // again.
             c.list->premode = 23;
             c.list->bandspergroup[0] = 11;
         }},
    };

    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PEQ_PL l = list;
        FrameCall call{&inst.cfg, &l, &info};
        c.make(call);
        // Taken after the case has made its changes, so that any difference found later comes from
        // the frame call alone.
        const auto block_before = bytes_of(inst.block(), inst.block_bytes());
        const auto out16_before = b16.out;
        const auto out32_before = b32.out;
        const auto info_before = bytes_of(info);

        // Called directly, since inst.frame() would pass inst.cfg whatever the case had put in
        // call.cfg.
        EXPECT_EQ(peq_ppp_frame(call.cfg, call.list, call.info), PEQ_ERROR_INVALID_PARAM);
        EXPECT_EQ(bytes_of(inst.block(), inst.block_bytes()), block_before);
        EXPECT_EQ(b16.out, out16_before);
        EXPECT_EQ(b32.out, out32_before);
        EXPECT_EQ(bytes_of(info), info_before);
    }
}

// Everything the interface accepts is still accepted.
TEST_F(FrameChecks, FramesWithinTheLimitsAreAccepted) {
    auto *bytes16 = reinterpret_cast<unsigned char *>(b16.out.data());
    auto *in_bytes16 = reinterpret_cast<unsigned char *>(b16.in.data());
    struct Case {
        const char *name;
        std::function<void(PEQ_PL &)> make;
    };
    const Case cases[] = {
        {"one channel", [](PEQ_PL &l) { l.channelnumber = 1; }},
        {"eight channels", [](PEQ_PL &l) { l.channelnumber = 8; }},
        {"odd sample count", [](PEQ_PL &l) { l.ppp_inputpara.inputsamples = 5; }},
        {"one sample", [](PEQ_PL &l) { l.ppp_inputpara.inputsamples = 1; }},
        {"16-bit buffers on 2-byte, not 4-byte, boundaries",
         [&](PEQ_PL &l) {
             // Two bytes are one 16-bit sample, so from a 4-byte boundary the address becomes 2
             // modulo 4: enough for 16-bit samples, though a 32-bit frame there is refused.
             l.ppp_inputpara.inputsamples = kSamples - 2;
             l.ppp_inputpara.iptr = in_bytes16 + 2;
             l.ppp_inputpara.optr = bytes16 + 2;
         }},
        {"no samples and no buffers",
         [](PEQ_PL &l) {
             // Null buffers are refused when there are samples to process, as the rejection table
             // shows. With a count of 0 they are allowed.
             l.ppp_inputpara.inputsamples = 0;
             l.ppp_inputpara.iptr = nullptr;
             l.ppp_inputpara.optr = nullptr;
         }},
        {"scene mode ignores bandspergroup",
         [](PEQ_PL &l) {
             // In manual mode the 11 alone would have the frame refused. A scene brings its own
             // bands, so these counts are not checked.
             l.premode = 16;
             l.bandspergroup[0] = 11;
             l.bandspergroup[1] = -7;
         }},
        {"groups past the taken ones are not read",
         [](PEQ_PL &l) {
             // Counting the non-zero entries gives 2, so the groups taken are 0 with 4 bands and 1
             // with none. The 12 in entry 7 raises the count but is itself never checked as a band
             // count.
             l.bandspergroup[0] = 4;
             l.bandspergroup[7] = 12;  // two non-zero: groups 0 and 1 taken
         }},
        {"entries 8 and 9 are not read",
         [](PEQ_PL &l) {
             l.bandspergroup[8] = 99;
             l.bandspergroup[9] = -5;
         }},
        {"all groups empty", [](PEQ_PL &l) { std::fill_n(l.bandspergroup, 10, 0); }},
        {"24-bit width",
         [&](PEQ_PL &l) {
             use_32bit(l);
             l.ppp_inputpara.bitwidth = 24;
         }},
    };
    // All cases run on the same instance, so each frame also has to cope with the layout and width
    // left by the one before.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PEQ_PL l = list;
        c.make(l);
        // Restores the pattern, so pppinfosize must be written by this very call and cannot be
        // left over from the previous case.
        std::memset(&info, 0xC3, sizeof info);
        EXPECT_EQ(inst.frame(&l, &info), PEQ_OK);
        EXPECT_EQ(info.ppp_info.pppinfosize, PPPINFOSIZE);
        // The eight-channel case is the tightest: 64 * 8 samples end exactly where the canaries
        // begin, so a single extra sample written would show.
        EXPECT_TRUE(b16.guard_intact());
        EXPECT_TRUE(b32.guard_intact());
    }
}

// The status record holds a pattern beforehand, so the zero sample count and the 2 bands must come
// from this frame: the intake and the report still run when there is nothing to filter.
TEST_F(FrameChecks, EmptyFrameTouchesNoBufferButReports) {
    list.ppp_inputpara.inputsamples = 0;
    const auto out_before = b16.out;
    ASSERT_EQ(inst.frame(&list, &info), PEQ_OK);
    EXPECT_EQ(b16.out, out_before);
    EXPECT_EQ(info.ppp_info.outputsamples, 0);
    EXPECT_EQ(info.bandspergroup[0], 2);
}

// ---------------------------------------------------------------------------
// Re-initialisation and independent instances.

// One peaking band at 1 kHz, +6 dB, designed alone in the first frame so
// that every frame is filtered: the output shows the filter memories.
PEQ_PL one_band_list(Buffers<int16_t> &b, int32_t samples) {
    // The list keeps pointers into `b`, so the buffers must outlive it and must not be resized.
    PEQ_PL list = manual_list(b.in.data(), b.out.data(), samples);
    list.bandspergroup[0] = 1;
    // Frequency and gain are in tenths: 10000 is 1 kHz and 60 is +6 dB.
    list.group_band[0][0] = band(10000, 60, 10, 0);
    // A budget of one covers the single band, so its design is complete within the first frame.
    list.calbandsperfrm = 1;
    return list;
}

TEST(Reinit, ClearsTheInstanceAndTheNextFrameResetsAgain) {
    constexpr int32_t n = 256;
    Instance inst;
    Buffers<int16_t> b(2 * n, peq_test::kCanary16);
    // The input is filled once and used for all three frames, so a difference between outputs can
    // only come from state held in the instance.
    peq_test::fill_sine16(b.in, n, 2, 1000.0, 12000.0);
    PEQ_PL list = one_band_list(b, n);
    PEQ_INFO info;

    ASSERT_EQ(inst.frame(&list, &info), PEQ_OK);
    EXPECT_EQ(inst.g()->peq_raminit, PEQ_INITWD);
    const auto first = b.out;
    ASSERT_EQ(inst.frame(&list, &info), PEQ_OK);
    EXPECT_NE(b.out, first) << "the filter memories carry over to the second frame";

    // No new query is needed, because the record still holds the size and block pointer. Querying
    // here would clear that pointer, and init would then be refused.
    ASSERT_EQ(peq_ppp_init(&inst.cfg), PEQ_OK);
    EXPECT_TRUE(record_is_zero_but_decode_config(inst.block()));
    ASSERT_EQ(inst.frame(&list, &info), PEQ_OK);
    EXPECT_EQ(b.out, first) << "after re-init the first frame comes out as the very first did";
    EXPECT_TRUE(b.guard_intact());
}

// The reset gives every coefficient record the pass-through section, so that
// bands a run has not reached yet pass the signal: with a budget of 1 the
// first frame designs band 0 of 3 and is filtered, and comes out as if band
// 0 were the only one (zeroed records would mute the channel).
TEST(Reset, UndesignedBandsPassTheSignal) {
    constexpr int32_t n = 128;
    std::vector<int16_t> outputs[2];
    // Each count gets a fresh instance, so both runs start from the reset. The lists differ only
    // in bandspergroup[0]: bands 1 and 2 are filled in both times but are in use only when the
    // count is 3.
    for (int32_t bands : {3, 1}) {
        Instance inst;
        Buffers<int16_t> b(2 * n, peq_test::kCanary16);
        peq_test::fill_sine16(b.in, n, 2, 1000.0, 12000.0);
        PEQ_PL list = one_band_list(b, n);
        list.bandspergroup[0] = bands;
        list.group_band[0][1] = band(2000, -60, 20, 0);
        list.group_band[0][2] = band(60000, 90, 5, 2);
        PEQ_INFO info;
        ASSERT_EQ(inst.frame(&list, &info), PEQ_OK);
        for (int gr = 0; gr < 8; ++gr) {
            // Group 0 starts at 1 because record (0, 0) holds the band just designed. The other 8
            // * 10 - 1 = 79 records must still be as the reset left them.
            for (int j = (gr == 0 ? 1 : 0); j < 10; ++j) {
                const FILTER_COEF_FIXED &c = inst.g()->filter_coef[gr][j];
                ASSERT_TRUE(c.b0 == 1 << 29 && c.scalefactor == 4 && c.a1 == 0 && c.a2 == 0 &&
                            c.b1 == 0 && c.b2 == 0)
                    << "record " << gr << "," << j;
            }
        }
        EXPECT_EQ(info.ppp_info.VOR[0], 0) << "one band designed: the frame is filtered";
        outputs[bands == 3 ? 0 : 1] = b.out;
    }
    EXPECT_EQ(outputs[0], outputs[1]);
    // Two muted outputs would also compare equal, so this rules out silence. The count stops at 2
    // * n to keep the canaries out of it.
    EXPECT_NE(std::count(outputs[0].begin(), outputs[0].begin() + 2 * n, 0), 2 * n);
}

// Records the output of each instance running undisturbed, then alternates their frames and
// expects the same samples. State shared between instances would make the second pass differ.
TEST(Instances, AreIndependent) {
    constexpr int32_t n = 128;
    constexpr int frames = 4;
    auto make_a = [](Buffers<int16_t> &b) { return one_band_list(b, n); };
    auto make_b = [](Buffers<int16_t> &b) {
        PEQ_PL l = manual_list(b.in.data(), b.out.data(), n);
        // Deliberately unlike the other list, with a scene, an attenuation and a larger budget, so
        // that settings leaking from one instance to the other would change the output.
        l.premode = 16;  // rock
        l.attenuation = -60;
        l.calbandsperfrm = 10;
        return l;
    };
    auto input = [](Buffers<int16_t> &b, int frame, double hz) {
        // The phase continues from frame to frame: with n = 128, frame 2 starts at sample 256. A
        // given frame number therefore always gets the same input in both passes.
        peq_test::fill_sine16(b.in, n, 2, hz, 9000.0, static_cast<size_t>(frame) * n);
    };

    // Each alone.
    std::vector<std::vector<int16_t>> solo_a, solo_b;
    {
        Instance a, bi;
        Buffers<int16_t> ba(2 * n, peq_test::kCanary16), bb(2 * n, peq_test::kCanary16);
        PEQ_PL la = make_a(ba), lb = make_b(bb);
        PEQ_INFO info;
        for (int f = 0; f < frames; ++f) {
            input(ba, f, 1000.0);
            ASSERT_EQ(a.frame(&la, &info), PEQ_OK);
            solo_a.push_back(ba.out);
        }
        for (int f = 0; f < frames; ++f) {
            input(bb, f, 300.0);
            ASSERT_EQ(bi.frame(&lb, &info), PEQ_OK);
            solo_b.push_back(bb.out);
        }
    }

    // Interleaved, and A re-initialised after its second frame.
    Instance a, bi;
    Buffers<int16_t> ba(2 * n, peq_test::kCanary16), bb(2 * n, peq_test::kCanary16);
    PEQ_PL la = make_a(ba), lb = make_b(bb);
    PEQ_INFO info_a, info_b;
    // Frames since A's last init, used for both its input and its reference. Over the four rounds
    // it runs 0, 1, 0, 1, while B goes straight through 0 to 3.
    int fa = 0;
    for (int f = 0; f < frames; ++f) {
        SCOPED_TRACE("frame " + std::to_string(f));
        input(ba, fa, 1000.0);
        ASSERT_EQ(a.frame(&la, &info_a), PEQ_OK);
        EXPECT_EQ(ba.out, solo_a[static_cast<size_t>(fa)]);
        ++fa;
        input(bb, f, 300.0);
        ASSERT_EQ(bi.frame(&lb, &info_b), PEQ_OK);
        EXPECT_EQ(bb.out, solo_b[static_cast<size_t>(f)]);
        if (f == 1) {
            // Compares B's whole block around A's re-initialisation, which also catches a stray
            // write that B's later output might not reveal.
            const auto b_block = bytes_of(bi.block(), bi.block_bytes());
            ASSERT_EQ(peq_ppp_init(&a.cfg), PEQ_OK);
            EXPECT_EQ(bytes_of(bi.block(), bi.block_bytes()), b_block);
            fa = 0;
        }
    }
}

TEST(Version, TextAndAddressAreFixed) {
    const PEQ_I8 *v = peq_get_version_info();
    ASSERT_NE(v, nullptr);
    EXPECT_STREQ(v, "OLM_ARM11_PEQ_V_01_05_00");
    EXPECT_EQ(std::strlen(v), 24u);
    // The function returns the address of vers_peq itself and not a copy, so the caller has
    // nothing to release.
    EXPECT_EQ(v, vers_peq);
    Instance inst;  // creating and running an instance changes nothing
    EXPECT_EQ(peq_get_version_info(), v);
    EXPECT_EQ(peq_get_version_info(), v);
}

}  // namespace
