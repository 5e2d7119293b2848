// Byte layout of the records a host shares with the library, and the size of
// the instance block it allocates.
//
// The byte offsets of the 32-bit target (4-byte pointers) are the contract
// with a host built for it. Where pointers are wider the records are laid out
// naturally: each pointer grows by its extra bytes and the records holding one
// are aligned to it. Every row carries both figures, so the test means
// something on every build.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "para_eq.h"
#include "peq_ppp_interface.h"

namespace {

constexpr bool kPointers32 = sizeof(void *) == 4;
static_assert(sizeof(void *) == 4 || sizeof(void *) == 8, "4- or 8-byte pointers only");

struct Placement {
    const char *name;
    size_t actual;
    size_t bytes32;  // 4-byte pointers: the target
    size_t bytes64;  // 8-byte pointers: a 64-bit host
};

#define PEQ_OFFSET(rec, field, off32, off64) {#rec "." #field, offsetof(rec, field), off32, off64}
#define PEQ_SIZE(rec, size32, size64) {"sizeof " #rec, sizeof(rec), size32, size64}

void expect_placements(const std::vector<Placement> &rows) {
    for (const Placement &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.actual, kPointers32 ? row.bytes32 : row.bytes64);
    }
}

TEST(Layout, IntegerNamesHaveTheirWidths) {
    EXPECT_EQ(sizeof(PEQ_I64), 8u);
    EXPECT_EQ(sizeof(PEQ_U32), 4u);
    EXPECT_EQ(sizeof(PEQ_I32), 4u);
    EXPECT_EQ(sizeof(PEQ_BOOL), 4u);
    EXPECT_EQ(sizeof(PEQ_I16), 2u);
    EXPECT_EQ(sizeof(PEQ_U16), 2u);
    EXPECT_EQ(sizeof(PEQ_I8), 1u);
    EXPECT_EQ(sizeof(PPP_I64), 8u);
    EXPECT_EQ(sizeof(PPP_BOOL), 4u);
    // Enumerations travel as 32-bit integers (return codes, stored fields).
    EXPECT_EQ(sizeof(PEQ_RET_TYPE), 4u);
    EXPECT_EQ(sizeof(PEQ_MEM_DESC), 4u);
    EXPECT_EQ(sizeof(DEC_TYPE_PPP), 4u);
    EXPECT_EQ(sizeof(MODE_TYPE_PPP), 4u);
}

// Two pointers lead the record: every later field moves by 2 x 4 bytes.
TEST(Layout, PppInputPara) {
    expect_placements({
        PEQ_SIZE(PPP_INPUTPARA, 72, 80),
        PEQ_OFFSET(PPP_INPUTPARA, iptr, 0, 0),
        PEQ_OFFSET(PPP_INPUTPARA, optr, 4, 8),
        PEQ_OFFSET(PPP_INPUTPARA, inputsamples, 8, 16),
        PEQ_OFFSET(PPP_INPUTPARA, outputsamples, 12, 20),
        PEQ_OFFSET(PPP_INPUTPARA, bitwidth, 16, 24),
        PEQ_OFFSET(PPP_INPUTPARA, blockmode, 20, 28),
        PEQ_OFFSET(PPP_INPUTPARA, decodertype, 24, 32),
        PEQ_OFFSET(PPP_INPUTPARA, channelmask, 28, 36),
        PEQ_OFFSET(PPP_INPUTPARA, samplerate, 32, 40),
        PEQ_OFFSET(PPP_INPUTPARA, VOR, 36, 44),
        PEQ_OFFSET(PPP_INPUTPARA, pppcontrolsize, 68, 76),
    });
}

// No pointers: one layout everywhere.
TEST(Layout, PppInfoAndBandRecord) {
    expect_placements({
        PEQ_SIZE(PPP_INFO, 52, 52),
        PEQ_OFFSET(PPP_INFO, channelmask, 0, 0),
        PEQ_OFFSET(PPP_INFO, samplerate, 4, 4),
        PEQ_OFFSET(PPP_INFO, outputsamples, 8, 8),
        PEQ_OFFSET(PPP_INFO, VOR, 12, 12),
        PEQ_OFFSET(PPP_INFO, decodertype, 44, 44),
        PEQ_OFFSET(PPP_INFO, pppinfosize, 48, 48),
        PEQ_SIZE(FILTER_PARA, 16, 16),
        PEQ_OFFSET(FILTER_PARA, Fc, 0, 0),
        PEQ_OFFSET(FILTER_PARA, Gain, 4, 4),
        PEQ_OFFSET(FILTER_PARA, Q_value, 8, 8),
        PEQ_OFFSET(FILTER_PARA, FilterType, 12, 12),
    });
}

// Follows PPP_INPUTPARA: 8 bytes further on a 64-bit host.
TEST(Layout, ParameterList) {
    expect_placements({
        PEQ_SIZE(PEQ_PL, 1416, 1424),
        PEQ_OFFSET(PEQ_PL, ppp_inputpara, 0, 0),
        PEQ_OFFSET(PEQ_PL, channelnumber, 72, 80),
        PEQ_OFFSET(PEQ_PL, peqenablemask, 76, 84),
        PEQ_OFFSET(PEQ_PL, chennelfilterselect, 80, 88),
        PEQ_OFFSET(PEQ_PL, premode, 84, 92),
        PEQ_OFFSET(PEQ_PL, calbandsperfrm, 88, 96),
        PEQ_OFFSET(PEQ_PL, bandspergroup, 92, 100),
        PEQ_OFFSET(PEQ_PL, group_band, 132, 140),
        PEQ_OFFSET(PEQ_PL, attenuation, 1412, 1420),
    });
}

TEST(Layout, StatusRecord) {
    expect_placements({
        PEQ_SIZE(PEQ_INFO, 1412, 1412),
        PEQ_OFFSET(PEQ_INFO, ppp_info, 0, 0),
        PEQ_OFFSET(PEQ_INFO, volumeregi, 52, 52),
        PEQ_OFFSET(PEQ_INFO, chennelfilterselect, 84, 84),
        PEQ_OFFSET(PEQ_INFO, bandspergroup, 88, 88),
        PEQ_OFFSET(PEQ_INFO, group_band, 128, 128),
        PEQ_OFFSET(PEQ_INFO, attenuation, 1408, 1408),
    });
}

// group_band[g][b] of both lists: 160 bytes a group, 16 a band.
TEST(Layout, BandArraysAreGroupMajor) {
    PEQ_PL list;
    PEQ_INFO info;
    const size_t list_base = kPointers32 ? 132 : 140;
    for (size_t g = 0; g < NPCMCHANS; ++g) {
        for (size_t b = 0; b < BANDSINGRP; ++b) {
            SCOPED_TRACE(testing::Message() << "group " << g << " band " << b);
            const auto *list_start = reinterpret_cast<const unsigned char *>(&list);
            const auto *info_start = reinterpret_cast<const unsigned char *>(&info);
            EXPECT_EQ(reinterpret_cast<const unsigned char *>(&list.group_band[g][b]) - list_start,
                      static_cast<ptrdiff_t>(list_base + 160 * g + 16 * b));
            EXPECT_EQ(reinterpret_cast<const unsigned char *>(&info.group_band[g][b]) - info_start,
                      static_cast<ptrdiff_t>(128 + 160 * g + 16 * b));
        }
    }
}

// The pointer ends the request; on a 64-bit host the request is 8-aligned,
// so it starts at 8 inside PEQ_Mem_Alloc_Info.
TEST(Layout, MemoryRecords) {
    expect_placements({
        PEQ_SIZE(PEQ_Mem_Alloc_Info_Sub, 20, 24),
        PEQ_OFFSET(PEQ_Mem_Alloc_Info_Sub, peq_size, 0, 0),
        PEQ_OFFSET(PEQ_Mem_Alloc_Info_Sub, peq_type, 4, 4),
        PEQ_OFFSET(PEQ_Mem_Alloc_Info_Sub, peq_mem_desc, 8, 8),
        PEQ_OFFSET(PEQ_Mem_Alloc_Info_Sub, peq_priority, 12, 12),
        PEQ_OFFSET(PEQ_Mem_Alloc_Info_Sub, app_base_ptr, 16, 16),
        PEQ_SIZE(PEQ_Mem_Alloc_Info, 24, 32),
        PEQ_OFFSET(PEQ_Mem_Alloc_Info, peq_num_reqs, 0, 0),
        PEQ_OFFSET(PEQ_Mem_Alloc_Info, mem_info_sub, 4, 8),
        PEQ_SIZE(PEQ_PPP_Config, 28, 40),
        PEQ_OFFSET(PEQ_PPP_Config, peq_mem_info, 0, 0),
        PEQ_OFFSET(PEQ_PPP_Config, peq_decode_info_struct_ptr, 24, 32),
    });
    EXPECT_EQ(sizeof(struct PEQ_Dec_Config), sizeof(PEQ_PPP_Config));
}

// The instance: 27 words after the band arrays, then the four pointers
// (aligned to 8 on a 64-bit host).
TEST(Layout, InstanceRecord) {
    expect_placements({
        PEQ_SIZE(Global_structure, 7252, 7272),
        PEQ_SIZE(FILTER_COEF_FIXED, 24, 24),
        PEQ_SIZE(FILTER_VARS, 16, 16),
        PEQ_SIZE(FILTER_VARS_16, 16, 16),
        PEQ_OFFSET(Global_structure, filter_vars, 0, 0),
        PEQ_OFFSET(Global_structure, filter_vars_16, 1280, 1280),
        PEQ_OFFSET(Global_structure, filter_para, 2560, 2560),
        PEQ_OFFSET(Global_structure, filter_para_pre, 3840, 3840),
        PEQ_OFFSET(Global_structure, filter_coef, 5120, 5120),
        PEQ_OFFSET(Global_structure, fisrtchangefilter, 7040, 7040),
        PEQ_OFFSET(Global_structure, volumeregi, 7056, 7056),
        PEQ_OFFSET(Global_structure, grpinfo, 7088, 7088),
        PEQ_OFFSET(Global_structure, peq_raminit, 7128, 7128),
        PEQ_OFFSET(Global_structure, attenuation, 7204, 7204),
        PEQ_OFFSET(Global_structure, sampleratechange, 7216, 7216),
        PEQ_OFFSET(Global_structure, premode_flag, 7232, 7232),
        PEQ_OFFSET(Global_structure, inputptr, 7236, 7240),
        PEQ_OFFSET(Global_structure, outputptr, 7240, 7248),
        PEQ_OFFSET(Global_structure, decode_config, 7244, 7256),
        PEQ_OFFSET(Global_structure, dc2dbtable, 7248, 7264),
    });
}

// The host allocates what the query reports: the instance record, exactly.
TEST(Layout, QueryReportsTheInstanceSize) {
    PEQ_PPP_Config config;
    std::memset(&config, 0x5A, sizeof config);
    ASSERT_EQ(peq_query_ppp_mem(&config), PEQ_OK);
    EXPECT_EQ(config.peq_mem_info.peq_num_reqs, 1);
    EXPECT_EQ(config.peq_mem_info.mem_info_sub[0].peq_size, kPointers32 ? 7252 : 7272);
    EXPECT_EQ(static_cast<size_t>(config.peq_mem_info.mem_info_sub[0].peq_size),
              sizeof(Global_structure));
}

}  // namespace
