// peq_ppp_api.cpp - the four entry points and the frame checks. Each entry
// point checks everything it relies on before it writes anything, and reports
// through its return code only.
#include <cstring>

#include "para_eq.h"
#include "peq_limits.h"

PEQ_BOOL peq_frame_acceptable(const PEQ_PL *peq_list_ptr) {
    const PPP_INPUTPARA &in = peq_list_ptr->ppp_inputpara;
    if (peq_list_ptr->channelnumber < 1 || peq_list_ptr->channelnumber > NPCMCHANS) return PEQ_FALSE;
    if (in.inputsamples < 0) return PEQ_FALSE;
    if (in.inputsamples > 0) {
        const uintptr_t align = in.bitwidth == INPUTBITS ? 2 : 4;
        if (in.iptr == nullptr || in.optr == nullptr) return PEQ_FALSE;
        if (reinterpret_cast<uintptr_t>(in.iptr) % align != 0 ||
            reinterpret_cast<uintptr_t>(in.optr) % align != 0) {
            return PEQ_FALSE;
        }
    }
    if (!peq::is_scene(peq_list_ptr->premode)) {
        const PEQ_I32 total = peq::groups_in_list(peq_list_ptr);
        for (PEQ_I32 grp = 0; grp < total; ++grp) {
            const PEQ_I32 bands = peq_list_ptr->bandspergroup[grp];
            if (bands < 0 || bands > BANDSINGRP) return PEQ_FALSE;
        }
    }
    return PEQ_TRUE;
}

PEQ_RET_TYPE peq_query_ppp_mem(PEQ_PPP_Config *dec_config) noexcept {
    if (dec_config == nullptr) return PEQ_ERROR_INIT;
    PEQ_Mem_Alloc_Info &mem = dec_config->peq_mem_info;
    mem.peq_num_reqs = 1;
    mem.mem_info_sub[0].peq_size = static_cast<PEQ_I32>(sizeof(Global_structure));
    mem.mem_info_sub[0].peq_type = PEQ_FAST_MEMORY;
    mem.mem_info_sub[0].peq_mem_desc = PEQ_STATIC_MEM;
    mem.mem_info_sub[0].app_base_ptr = nullptr;
    return PEQ_OK;
}

PEQ_RET_TYPE peq_ppp_init(PEQ_PPP_Config *dec_config) noexcept {
    if (dec_config == nullptr) return PEQ_ERROR_INIT;
    const PEQ_Mem_Alloc_Info_Sub &req = dec_config->peq_mem_info.mem_info_sub[0];
    void *block = req.app_base_ptr;
    if (block == nullptr) return PEQ_ERROR_INIT;
    if (static_cast<int64_t>(req.peq_size) < static_cast<int64_t>(sizeof(Global_structure))) {
        return PEQ_ERROR_INIT;
    }
    // LONG_BOUNDARY on the 32-bit target; on a 64-bit host the record's
    // pointers need 8 bytes, and a block aligned to 4 only would be misused.
    constexpr uintptr_t align = alignof(Global_structure) > LONG_BOUNDARY
                                    ? alignof(Global_structure)
                                    : LONG_BOUNDARY;
    if (reinterpret_cast<uintptr_t>(block) % align != 0) return PEQ_ERROR_INIT;

    // Whole 32-bit words only: bytes past the last whole word are the host's.
    const size_t words = static_cast<size_t>(req.peq_size) / 4;
    std::memset(block, 0, words * 4);
    dec_config->peq_decode_info_struct_ptr = block;
    static_cast<Global_structure *>(block)->decode_config = dec_config;
    return PEQ_OK;
}

PEQ_RET_TYPE peq_ppp_frame(PEQ_PPP_Config *dec_config, PEQ_PL *peq_list_ptr,
                           PEQ_INFO *peq_info_ptr) noexcept {
    if (dec_config == nullptr || peq_list_ptr == nullptr || peq_info_ptr == nullptr) {
        return PEQ_ERROR_INVALID_PARAM;
    }
    auto *instance = static_cast<Global_structure *>(dec_config->peq_decode_info_struct_ptr);
    // An instance not made by peq_ppp_init for this very record (never
    // initialised, or the record was copied or moved) is refused.
    if (instance == nullptr || instance->decode_config != dec_config) {
        return PEQ_ERROR_INVALID_PARAM;
    }
    if (!peq_frame_acceptable(peq_list_ptr)) return PEQ_ERROR_INVALID_PARAM;
    return parametric_eq(instance, peq_list_ptr, peq_info_ptr);
}

const PEQ_I8 *peq_get_version_info(void) noexcept { return vers_peq; }
