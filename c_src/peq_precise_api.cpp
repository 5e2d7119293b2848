// peq_precise_api.cpp - the precision extension's entry points. Like the
// four entry points they check everything before they write anything and
// report through their return code only.
#include "biquad_precise.h"
#include "peq_precise.h"

namespace {

// The instance peq_ppp_init made for this very record, or null.
Global_structure *instance_of(const PEQ_PPP_Config *dec_config) {
    if (dec_config == nullptr) return nullptr;
    auto *g = static_cast<Global_structure *>(dec_config->peq_decode_info_struct_ptr);
    if (g == nullptr || g->decode_config != dec_config) return nullptr;
    return g;
}

}  // namespace

PEQ_RET_TYPE peq_precise_query_mem(PEQ_PPP_Config *dec_config) noexcept {
    const PEQ_RET_TYPE ret = peq_query_ppp_mem(dec_config);
    if (ret != PEQ_OK) return ret;
    dec_config->peq_mem_info.mem_info_sub[0].peq_size = static_cast<PEQ_I32>(peq::kPreciseBlockSize);
    return PEQ_OK;
}

PEQ_RET_TYPE peq_set_precision(PEQ_PPP_Config *dec_config, PEQ_I32 mode) noexcept {
    Global_structure *g = instance_of(dec_config);
    if (g == nullptr) return PEQ_ERROR_INVALID_PARAM;
    if (mode == PEQ_PRECISION_EXACT) {
        g->blkcnt = 0;
        return PEQ_OK;
    }
    if (mode != PEQ_PRECISION_PRECISE) return PEQ_ERROR_INVALID_PARAM;
    // The block this instance was made on: its size as the host declared it.
    const PEQ_Mem_Alloc_Info_Sub &req = dec_config->peq_mem_info.mem_info_sub[0];
    if (req.app_base_ptr != g ||
        static_cast<int64_t>(req.peq_size) < static_cast<int64_t>(peq::kPreciseBlockSize)) {
        return PEQ_ERROR_INIT;
    }
    if (!peq::precise_active(g)) {
        // The delay lines carry over; the residuals start from nothing.
        PRECISE_STATE *st = peq::precise_state(g);
        for (PEQ_I32 i = 0; i < NPCMCHANS; ++i) {
            for (PEQ_I32 j = 0; j < BANDSINGRP; ++j) {
                st->res32[i][j] = FILTER_RESIDUAL{0, 0};
                st->res16[i][j] = FILTER_RESIDUAL{0, 0};
            }
        }
        g->blkcnt = peq::kPreciseMarker;
    }
    return PEQ_OK;
}

PEQ_RET_TYPE peq_get_precision(const PEQ_PPP_Config *dec_config, PEQ_I32 *mode) noexcept {
    const Global_structure *g = instance_of(dec_config);
    if (g == nullptr || mode == nullptr) return PEQ_ERROR_INVALID_PARAM;
    *mode = peq::precise_active(g) ? PEQ_PRECISION_PRECISE : PEQ_PRECISION_EXACT;
    return PEQ_OK;
}
