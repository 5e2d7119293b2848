// host.cpp - the host side of the four entry points.
#include "host.h"

#include <cstddef>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "peq_precise.h"

namespace peq_tool {

void Equaliser::Free::operator()(void *p) const { std::free(p); }

Equaliser::Equaliser(bool precise) {
    const PEQ_RET_TYPE q = precise ? peq_precise_query_mem(&config_) : peq_query_ppp_mem(&config_);
    if (q != PEQ_OK) throw std::runtime_error("equaliser: memory query failed");
    PEQ_Mem_Alloc_Info_Sub &req = config_.peq_mem_info.mem_info_sub[0];
    if (req.peq_size <= 0) throw std::runtime_error("equaliser: invalid instance size");
    // LONG_BOUNDARY (4) is the 32-bit target's; on a 64-bit host the block
    // holds 8-byte pointers, so align it for any object. aligned_alloc needs
    // a size that is a multiple of the alignment.
    constexpr size_t align = alignof(std::max_align_t) > LONG_BOUNDARY ? alignof(std::max_align_t)
                                                                        : LONG_BOUNDARY;
    const size_t size = (static_cast<size_t>(req.peq_size) + align - 1) & ~(align - 1);
    block_.reset(std::aligned_alloc(align, size));
    if (!block_) throw std::runtime_error("equaliser: out of memory");
    req.app_base_ptr = block_.get();
    const PEQ_RET_TYPE rc = peq_ppp_init(&config_);
    if (rc != PEQ_OK) {
        throw std::runtime_error("equaliser: initialisation failed with code " + std::to_string(rc));
    }
    if (precise && peq_set_precision(&config_, PEQ_PRECISION_PRECISE) != PEQ_OK) {
        throw std::runtime_error("equaliser: the precise mode was refused");
    }
    list_.ppp_inputpara.decodertype = DecoderTypePCM;
    list_.ppp_inputpara.pppcontrolsize = static_cast<int32_t>(sizeof(PEQ_PL));
}

void Equaliser::set_stream(int32_t samplerate, int32_t bits, bool block_layout) {
    PPP_INPUTPARA &in = list_.ppp_inputpara;
    in.samplerate = samplerate;
    in.bitwidth = bits;
    in.blockmode = block_layout ? PPP_BLOCK : PPP_INTERLEAVE;
}

PEQ_HOST_PRIME_RESULT Equaliser::prime() { return peq_host_prime(&config_, &list_, &info_); }

PEQ_RET_TYPE Equaliser::frame(void *data, int32_t samples) {
    PPP_INPUTPARA &in = list_.ppp_inputpara;
    in.iptr = data;
    in.optr = data;
    in.inputsamples = samples;
    in.outputsamples = samples;
    return peq_ppp_frame(&config_, &list_, &info_);
}

}  // namespace peq_tool
