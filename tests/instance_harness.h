// A host as the tests need it: one instance on its own block, a parameter
// list with stereo 16-bit 48 kHz defaults, and sample buffers that end in a
// canary, so a stage that writes one sample too many is seen.
#ifndef PEQ_TESTS_INSTANCE_HARNESS_H
#define PEQ_TESTS_INSTANCE_HARNESS_H

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <vector>

#include "para_eq.h"
#include "peq_ppp_interface.h"

namespace peq_test {

// Bytes of a record, for "untouched" comparisons.
template <typename T>
std::vector<unsigned char> bytes_of(const T &record) {
    std::vector<unsigned char> out(sizeof(T));
    std::memcpy(out.data(), &record, sizeof(T));
    return out;
}

inline std::vector<unsigned char> bytes_of(const void *p, size_t n) {
    const auto *b = static_cast<const unsigned char *>(p);
    return std::vector<unsigned char>(b, b + n);
}

// One instance. The block is 8-byte aligned (the record holds pointers) and
// has `spare` bytes after the record, filled with a pattern before init.
class Instance {
public:
    explicit Instance(size_t spare = 0) : words_((sizeof(Global_structure) + spare + 7) / 8) {
        std::memset(words_.data(), 0xA5, words_.size() * 8);
        EXPECT_EQ(peq_query_ppp_mem(&cfg), PEQ_OK);
        cfg.peq_mem_info.mem_info_sub[0].app_base_ptr = words_.data();
        EXPECT_EQ(peq_ppp_init(&cfg), PEQ_OK);
    }
    Instance(const Instance &) = delete;
    Instance &operator=(const Instance &) = delete;

    Global_structure *g() { return static_cast<Global_structure *>(block()); }
    void *block() { return words_.data(); }
    size_t block_bytes() const { return words_.size() * 8; }

    PEQ_RET_TYPE frame(PEQ_PL *list, PEQ_INFO *info) { return peq_ppp_frame(&cfg, list, info); }

    PEQ_PPP_Config cfg{};

private:
    std::vector<uint64_t> words_;
};

constexpr int32_t kCanary16 = 0x5A5A;
constexpr int32_t kCanary32 = 0x5A5A5A5A;
constexpr size_t kGuard = 8;  // canary samples after every output buffer

// Sample buffers of one frame, samples of type T, followed by kGuard canaries.
template <typename T>
struct Buffers {
    Buffers(size_t samples, T canary)
        : in(samples + kGuard, canary), out(samples + kGuard, canary), n(samples), canary_(canary) {}
    bool guard_intact() const {
        for (size_t i = n; i < out.size(); ++i) {
            if (out[i] != canary_) return false;
        }
        return true;
    }
    std::vector<T> in, out;
    size_t n;

private:
    T canary_;
};

// A valid manual-mode list: `channels` channels of `samples` samples,
// 16-bit interleaved at 48 kHz, every channel enabled and in group 0, no
// bands in use, budget 4.
inline PEQ_PL manual_list(void *in, void *out, int32_t samples, int32_t channels = 2) {
    PEQ_PL list{};
    list.ppp_inputpara.iptr = in;
    list.ppp_inputpara.optr = out;
    list.ppp_inputpara.inputsamples = samples;
    list.ppp_inputpara.bitwidth = 16;
    list.ppp_inputpara.blockmode = PPP_INTERLEAVE;
    list.ppp_inputpara.decodertype = DecoderTypePCM;
    list.ppp_inputpara.channelmask = SPEAKER_FRONT_LEFT | SPEAKER_FRONT_RIGHT;
    list.ppp_inputpara.samplerate = 48000;
    list.channelnumber = channels;
    list.peqenablemask = (1 << channels) - 1;
    list.chennelfilterselect = 0;
    list.premode = 0;
    list.calbandsperfrm = 4;
    return list;
}

inline FILTER_PARA band(int32_t fc, int32_t gain, int32_t q, int32_t type) {
    return FILTER_PARA{fc, gain, q, type};
}

inline bool same_band(const FILTER_PARA &a, const FILTER_PARA &b) {
    return a.Fc == b.Fc && a.Gain == b.Gain && a.Q_value == b.Q_value &&
           a.FilterType == b.FilterType;
}

// Interleaved sine, the same on every channel, into samples [0, frames *
// channels) of `out`; `phase0` is the index of the first sample per channel.
inline void fill_sine16(std::vector<int16_t> &out, size_t frames, int channels, double hz,
                        double amplitude, size_t phase0 = 0, int rate = 48000) {
    for (size_t n = 0; n < frames; ++n) {
        const double v = amplitude * std::sin(2.0 * 3.14159265358979323846 * hz *
                                              static_cast<double>(n + phase0) / rate);
        for (int c = 0; c < channels; ++c) {
            out[n * static_cast<size_t>(channels) + static_cast<size_t>(c)] =
                static_cast<int16_t>(std::lround(v));
        }
    }
}

// A zeroed instance record, as peq_ppp_init leaves it, for driving the
// engine stages directly.
inline void clear_instance(Global_structure *g) { std::memset(g, 0, sizeof(*g)); }

}  // namespace peq_test

// Band records compare and print as their four fields (Fc/Gain/Q/type).
inline bool operator==(const FILTER_PARA &a, const FILTER_PARA &b) {
    return peq_test::same_band(a, b);
}
inline void PrintTo(const FILTER_PARA &p, std::ostream *os) {
    *os << p.Fc << "/" << p.Gain << "/" << p.Q_value << "/" << p.FilterType;
}

#endif  // PEQ_TESTS_INSTANCE_HARNESS_H
