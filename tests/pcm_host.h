// pcm_host.h - a minimal host for stream tests: one instance on its own
// block, its parameter list and status record, and a procedural test signal.
//
// The signal is a pure function of (channel, sample index), so a stream can be
// cut into frames of any size and still be the same stream.
#ifndef PEQ_TESTS_PCM_HOST_H
#define PEQ_TESTS_PCM_HOST_H

#include <cstdint>
#include <cstring>
#include <vector>

#include "para_eq.h"
#include "peq_ppp_interface.h"

namespace peq_test {

// One instance as a host holds it. The block is 8-byte aligned storage (the
// record holds pointers) pre-filled with `fill`, so that a read of a byte the
// init did not clear would show up as a difference between two hosts.
class PcmHost {
public:
    explicit PcmHost(uint8_t fill = 0) {
        std::memset(&config_, 0, sizeof config_);
        std::memset(&list, 0, sizeof list);
        std::memset(&info, 0, sizeof info);
        peq_query_ppp_mem(&config_);
        const size_t bytes = static_cast<size_t>(config_.peq_mem_info.mem_info_sub[0].peq_size);
        block_.resize((bytes + 7) / 8);
        std::memset(block_.data(), fill, block_.size() * 8);
        config_.peq_mem_info.mem_info_sub[0].app_base_ptr = block_.data();
        init_result = peq_ppp_init(&config_);
    }
    PcmHost(const PcmHost &) = delete;
    PcmHost &operator=(const PcmHost &) = delete;

    // One frame of `samples` per channel from `in` to `out` with the list as
    // it stands.
    PEQ_RET_TYPE frame(void *in, void *out, int32_t samples) {
        list.ppp_inputpara.iptr = in;
        list.ppp_inputpara.optr = out;
        list.ppp_inputpara.inputsamples = samples;
        return peq_ppp_frame(&config_, &list, &info);
    }

    const Global_structure &instance() const {
        return *static_cast<const Global_structure *>(config_.peq_decode_info_struct_ptr);
    }

    PEQ_PL list;
    PEQ_INFO info;
    PEQ_RET_TYPE init_result;

private:
    PEQ_PPP_Config config_;
    std::vector<uint64_t> block_;
};

// Manual mode: one group per entry of `bands`, group g holding bands[g].
inline void set_manual(PEQ_PL &list, const std::vector<std::vector<FILTER_PARA>> &groups) {
    list.premode = 0;
    for (int g = 0; g < BANDSINGRP; ++g) list.bandspergroup[g] = 0;
    for (size_t g = 0; g < groups.size(); ++g) {
        list.bandspergroup[g] = static_cast<PEQ_I32>(groups[g].size());
        for (size_t b = 0; b < groups[g].size(); ++b) list.group_band[g][b] = groups[g][b];
    }
}

// The usual frame description: interleaved or block layout, width, rate,
// channels all enabled, every channel on group `group` unless set otherwise.
inline void set_format(PEQ_PL &list, int32_t channels, int32_t bitwidth, int32_t blockmode,
                       int32_t samplerate) {
    list.channelnumber = channels;
    list.peqenablemask = (1 << channels) - 1;
    list.ppp_inputpara.bitwidth = bitwidth;
    list.ppp_inputpara.blockmode = blockmode;
    list.ppp_inputpara.samplerate = samplerate;
    list.ppp_inputpara.decodertype = DecoderTypePCM;
    list.ppp_inputpara.channelmask = SPEAKER_FRONT_LEFT | SPEAKER_FRONT_RIGHT;
}

// Deterministic noise: a 64-bit mix of (seed, channel, index).
inline uint32_t mix(uint64_t seed, uint32_t channel, uint64_t n) {
    uint64_t z = seed ^ (uint64_t{channel} << 56) ^ n;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return static_cast<uint32_t>((z ^ (z >> 31)) >> 32);
}

// Sample n of channel c as a 32-bit value: a triangle wave whose period
// depends on the channel (a low tone that the bass bands act on), plus noise
// 12 dB down, plus a burst at full scale for 1/64 of every 2^16 samples so
// that saturation is exercised too.
inline int32_t signal32(uint64_t seed, uint32_t c, uint64_t n) {
    const uint64_t period = 200 + 37 * uint64_t{c};
    const uint64_t phase = n % period;
    const int64_t tri = static_cast<int64_t>(phase < period / 2 ? phase : period - phase) *
                            (int64_t{1} << 31) / static_cast<int64_t>(period) -
                        (int64_t{1} << 29);
    const int64_t noise = static_cast<int32_t>(mix(seed, c, n)) / 4;
    const bool burst = (n & 0xFFFF) < 0x400;
    const int64_t v = burst ? static_cast<int32_t>(mix(seed + 1, c, n)) : tri + noise;
    return static_cast<int32_t>(v < INT32_MIN ? INT32_MIN : (v > INT32_MAX ? INT32_MAX : v));
}

inline int16_t signal16(uint64_t seed, uint32_t c, uint64_t n) {
    return static_cast<int16_t>(signal32(seed, c, n) >> 16);
}

// Fills a frame of `samples` per channel starting at stream index `first`.
template <typename T>
void fill_frame(std::vector<T> &buf, uint64_t seed, int32_t channels, int32_t blockmode,
                uint64_t first, int32_t samples) {
    buf.resize(static_cast<size_t>(samples) * static_cast<size_t>(channels));
    for (int32_t c = 0; c < channels; ++c) {
        for (int32_t k = 0; k < samples; ++k) {
            const size_t at = blockmode == PPP_INTERLEAVE
                                  ? static_cast<size_t>(k) * static_cast<size_t>(channels) +
                                        static_cast<size_t>(c)
                                  : static_cast<size_t>(c) * static_cast<size_t>(samples) +
                                        static_cast<size_t>(k);
            const auto uc = static_cast<uint32_t>(c);
            const uint64_t n = first + static_cast<uint64_t>(k);
            if constexpr (sizeof(T) == 2) {
                buf[at] = signal16(seed, uc, n);
            } else {
                buf[at] = signal32(seed, uc, n);
            }
        }
    }
}

}  // namespace peq_test

#endif  // PEQ_TESTS_PCM_HOST_H
