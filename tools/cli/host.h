// host.h - one equaliser instance, driven exactly as a host pipeline drives it:
// query the memory, allocate one aligned block, initialise, one frame call
// per block of samples.
#ifndef PEQ_TOOLS_HOST_H
#define PEQ_TOOLS_HOST_H

#include <cstdint>
#include <memory>

#include "peq_ppp_interface.h"
#include "prime.h"

namespace peq_tool {

class Equaliser {
public:
    // Queries, allocates and initialises; throws std::runtime_error when the
    // library refuses. `precise` asks for the block of the precision
    // extension and chooses its precise arithmetic.
    explicit Equaliser(bool precise = false);
    Equaliser(const Equaliser &) = delete;  // the config record must not move
    Equaliser &operator=(const Equaliser &) = delete;

    // The parameter list sent with every frame; fill its equaliser fields once
    // (peq_settings::fill_list) and describe the stream with set_stream.
    PEQ_PL &list() { return list_; }
    void set_stream(int32_t samplerate, int32_t bits, bool block_layout);

    // Designs before the audio (the hosts' priming rule, peq_host_prime):
    // call once the list and the stream are set, before the first frame.
    PEQ_HOST_PRIME_RESULT prime();

    // One frame of `samples` samples per channel, `data` both input and output
    // (the library reads each sample before it writes it). Returns the code.
    PEQ_RET_TYPE frame(void *data, int32_t samples);

    const PEQ_INFO &info() const { return info_; }
    // The configuration record of the instance, for the inspection interface
    // (peq_readout.h).
    const PEQ_PPP_Config *config() const { return &config_; }

private:
    struct Free {
        void operator()(void *p) const;
    };
    PEQ_PPP_Config config_{};
    std::unique_ptr<void, Free> block_;
    PEQ_PL list_{};
    PEQ_INFO info_{};
};

}  // namespace peq_tool

#endif  // PEQ_TOOLS_HOST_H
