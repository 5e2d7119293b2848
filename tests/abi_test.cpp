// The C interface: a C99 host (c_headers.c) and C++ agree on every record,
// the C host runs a frame, and the constants, enumerations and entry point
// signatures are those of the interface. The exported and imported symbols
// of libpeq.so and the installed package are checked by the ctests of
// abi.cmake.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <type_traits>
#include <vector>

#include "c_headers.h"
#include "para_eq.h"
#include "peq_ppp_interface.h"
#include "ppp_interface.h"

namespace {

TEST(CInterface, CAndCxxLayTheRecordsOutAlike) {
#define PEQ_ABI_SIZE(rec) {"sizeof " #rec, sizeof(rec)},
#define PEQ_ABI_FIELD(rec, field) {#rec "." #field, offsetof(rec, field)},
    const peq_c_fact cxx[] = {
#include "abi_fields.h"
    };
#undef PEQ_ABI_SIZE
#undef PEQ_ABI_FIELD
    size_t n = 0;
    const peq_c_fact *c = peq_c_layout(&n);
    ASSERT_EQ(n, sizeof cxx / sizeof cxx[0]);
    for (size_t i = 0; i < n; ++i) {
        EXPECT_STREQ(c[i].name, cxx[i].name);
        EXPECT_EQ(c[i].value, cxx[i].value) << cxx[i].name;
    }
}

TEST(CInterface, ACHostRunsAFrame) {
    peq_c_frame_result r{};
    ASSERT_EQ(peq_c_run_frame(&r), 0);
    EXPECT_EQ(r.rc, PEQ_OK);
    EXPECT_EQ(r.null_list_rc, PEQ_ERROR_INVALID_PARAM);
    EXPECT_EQ(r.outputsamples, 128);
    EXPECT_EQ(r.pppinfosize, 109);
    EXPECT_EQ(r.samplerate, 48000);
    EXPECT_EQ(r.vor0, 100);  // one band designed alone: the frame is filtered
    EXPECT_EQ(r.band0.Fc, 10000);
    EXPECT_EQ(r.band0.Gain, 60);
    EXPECT_EQ(r.first_version_char, 'O');
    EXPECT_EQ(r.version_length, 24u);
    EXPECT_EQ(r.is_true, 1);
    EXPECT_EQ(r.sum_of_small_types, 45 + 1 + 1 + 1 + 256 + 1 + 2 + 4 + 8 + 10 + 0x20000);
}

TEST(CInterface, ConstantsAndEnumerations) {
    const struct {
        const char *name;
        long long value, expected;
    } rows[] = {
        {"CHANNUM_MAX", CHANNUM_MAX, 8},
        {"NPCMCHANS", NPCMCHANS, 8},
        {"BANDSINGRP", BANDSINGRP, 10},
        {"INPUTBITS", INPUTBITS, 16},
        {"PEQ_FAST_MEMORY", PEQ_FAST_MEMORY, 1},
        {"PEQ_SLOW_MEMORY", PEQ_SLOW_MEMORY, 2},
        {"PEQ_MAX_NUM_MEM_REQS", PEQ_MAX_NUM_MEM_REQS, 1},
        {"LONG_BOUNDARY", LONG_BOUNDARY, 4},
        {"PEQ_TRUE", PEQ_TRUE, 1},
        {"PEQ_FALSE", PEQ_FALSE, 0},
        {"PPPINFOSIZE", PPPINFOSIZE, 109},
        {"PEQ_INITWD", PEQ_INITWD, 2097},
        {"SCENESNUM", SCENESNUM, 22},
        {"ATTNSHIFT", ATTNSHIFT, 11},
        {"VOLUME16BIT", VOLUME16BIT, -90},
        {"VOLUME32BIT", VOLUME32BIT, -14},
        {"PEQ_OK", PEQ_OK, 0},
        {"PEQ_END_OF_STREAM", PEQ_END_OF_STREAM, 1},
        {"PEQ_ERROR_INIT", PEQ_ERROR_INIT, 51},
        {"PEQ_ERROR_INVALID_PARAM", PEQ_ERROR_INVALID_PARAM, 52},
        {"PEQ_STATIC_MEM", PEQ_STATIC_MEM, 0},
        {"PEQ_SCRATCH_MEM", PEQ_SCRATCH_MEM, 1},
        {"PPP_INTERLEAVE", PPP_INTERLEAVE, 0},
        {"PPP_BLOCK", PPP_BLOCK, 1},
        {"DecoderTypeAuto", DecoderTypeAuto, 0},
        {"DecoderTypeNoise", DecoderTypeNoise, 1},
        {"DecoderTypePCM", DecoderTypePCM, 2},
        {"DecoderTypeAC3", DecoderTypeAC3, 3},
        {"DecoderTypeDTS", DecoderTypeDTS, 4},
        {"DecoderTypeMP3", DecoderTypeMP3, 5},
        {"DecoderTypeMLP", DecoderTypeMLP, 6},
        {"DecoderTypeLPCM", DecoderTypeLPCM, 7},
        {"DecoderTypeAAC", DecoderTypeAAC, 8},
        {"DecoderTypeTrueHD", DecoderTypeTrueHD, 9},
        {"DecoderTypeEAC3", DecoderTypeEAC3, 10},
        {"DecoderTypeWMA", DecoderTypeWMA, 11},
        {"DecoderTypeDTSHD", DecoderTypeDTSHD, 12},
        {"DecoderTypeMAuto", DecoderTypeMAuto, 13},
        {"DecoderTypeMPCM", DecoderTypeMPCM, 14},
        {"DecoderTypeUnused", DecoderTypeUnused, 256},
    };
    for (const auto &r : rows) EXPECT_EQ(r.value, r.expected) << r.name;

    const long long speakers[] = {
        SPEAKER_FRONT_LEFT,       SPEAKER_FRONT_RIGHT,      SPEAKER_FRONT_CENTER,
        SPEAKER_LOW_FREQUENCY,    SPEAKER_BACK_LEFT,        SPEAKER_BACK_RIGHT,
        SPEAKER_FRONT_LEFT_OF_CENTER, SPEAKER_FRONT_RIGHT_OF_CENTER, SPEAKER_BACK_CENTER,
        SPEAKER_SIDE_LEFT,        SPEAKER_SIDE_RIGHT,       SPEAKER_TOP_CENTER,
        SPEAKER_TOP_FRONT_LEFT,   SPEAKER_TOP_FRONT_CENTER, SPEAKER_TOP_FRONT_RIGHT,
        SPEAKER_TOP_BACK_LEFT,    SPEAKER_TOP_BACK_CENTER,  SPEAKER_TOP_BACK_RIGHT,
    };
    for (size_t i = 0; i < sizeof speakers / sizeof speakers[0]; ++i) {
        EXPECT_EQ(speakers[i], 1LL << i) << "speaker bit " << i;
    }
    EXPECT_EQ(PEQ_NULL, nullptr);
}

TEST(CInterface, EntryPointSignatures) {
    static_assert(std::is_same_v<decltype(&peq_query_ppp_mem),
                                 PEQ_RET_TYPE (*)(PEQ_PPP_Config *) noexcept>);
    static_assert(std::is_same_v<decltype(&peq_ppp_init),
                                 PEQ_RET_TYPE (*)(PEQ_PPP_Config *) noexcept>);
    static_assert(std::is_same_v<decltype(&peq_ppp_frame),
                                 PEQ_RET_TYPE (*)(PEQ_PPP_Config *, PEQ_PL *, PEQ_INFO *) noexcept>);
    static_assert(std::is_same_v<decltype(&peq_get_version_info), const PEQ_I8 *(*)() noexcept>);
    static_assert(std::is_same_v<decltype(vers_peq), const PEQ_I8 *>);
    static_assert(std::is_same_v<PEQ_I8, char> && std::is_same_v<PPP_I8, char>);
    static_assert(std::is_unsigned_v<PEQ_BOOL> && sizeof(PEQ_BOOL) == 4);
    static_assert(std::is_same_v<PEQ_BOOL, PPP_BOOL>);
    SUCCEED();
}

}  // namespace
