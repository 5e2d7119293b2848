// plugin.cpp - the LV2 plugins: one equaliser instance per plugin instance,
// driven through the four entry points on 32-bit PCM, one block layout frame
// per chunk of the host's block.
//
// Real time: run() allocates nothing, takes no lock and does no I/O. The
// instance record, the equaliser's block and the PCM buffer are allocated in
// instantiate(). A change of any control is seen at the start of run(): the
// new parameter list is primed by the hosts' shared rule (peq_host_prime:
// frames of 0 samples until the coefficients are ready) before the block's
// audio, so no audio passes unfiltered after a change.
#include <lv2/core/lv2.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "controls.h"
#include "pcm.h"
#include "peq_ppp_interface.h"
#include "ports.h"
#include "prime.h"  // the hosts' priming rule (tools/host)
#if PEQ_LV2_HAVE_PRECISION
#include "peq_precise.h"
#endif

namespace peq_lv2 {

namespace {

// Samples per channel of one frame call. A host block longer than this is
// split; the equaliser's output does not depend on where frames end.
constexpr uint32_t kChunk = 512;

struct BandPorts {
    const float *p[4];  // type, frequency, gain, Q
};

struct Plugin {
    PEQ_PPP_Config config;  // unmoved for the instance's life
    void *block = nullptr;  // the equaliser instance
    PEQ_PL list;
    PEQ_INFO info;
    int channels = 0;
    int32_t rate = 0;

    const float *in[NPCMCHANS] = {};
    float *out[NPCMCHANS] = {};
    float *latency = nullptr;
    const float *scene = nullptr;
    const float *attenuation = nullptr;
    const float *precision = nullptr;
    const float *enable[NPCMCHANS] = {};
    const float *group[NPCMCHANS] = {};
    BandPorts band[kGroups][kBands] = {};

    Controls applied;    // the controls the list was last filled from
    bool fresh = true;   // no list applied since activation

    alignas(16) int32_t pcm[kChunk * NPCMCHANS];
};

// A port's value, or its default while the host has not connected it.
float value(const float *port, float fallback) { return port != nullptr ? *port : fallback; }

Controls read_controls(const Plugin &p) {
    const Controls d = default_controls();
    Controls c = d;
    c.scene = value(p.scene, d.scene);
    c.attenuation_db = value(p.attenuation, d.attenuation_db);
    c.precision = value(p.precision, d.precision);
    for (int ch = 0; ch < p.channels; ++ch) {
        c.enable[ch] = value(p.enable[ch], d.enable[ch]);
        c.group[ch] = value(p.group[ch], d.group[ch]);
    }
    for (int g = 0; g < kGroups; ++g) {
        for (int b = 0; b < kBands; ++b) {
            const BandPorts &bp = p.band[g][b];
            const BandControls &db = d.band[g][b];
            c.band[g][b] = BandControls{value(bp.p[0], db.type), value(bp.p[1], db.freq_hz),
                                        value(bp.p[2], db.gain_db), value(bp.p[3], db.q)};
        }
    }
    return c;
}

void apply_controls(Plugin &p, const Controls &c) {
    fill_list(c, p.channels, p.list);
#if PEQ_LV2_HAVE_PRECISION
    // The block was sized for the extension, so the precise mode is never
    // refused; switching keeps the delay lines.
    const PEQ_I32 mode = precision_mode(c.precision);
    if (p.fresh || mode != precision_mode(p.applied.precision)) peq_set_precision(&p.config, mode);
#endif
    // The list is the library's own making and within its limits, so no
    // frame is refused; a budget of 0 is never sent.
    // The shared rule designs every changed band too, one a frame.
    peq_host_prime(&p.config, &p.list, &p.info);
    p.applied = c;
    p.fresh = false;
}

void start(Plugin &p) {
    // A fresh instance: filter memories cleared, the next run() primes.
    peq_ppp_init(&p.config);
    p.fresh = true;
}

LV2_Handle instantiate(const LV2_Descriptor *descriptor, double rate, const char *,
                       const LV2_Feature *const *) {
    int channels = 0;
    for (const Layout &l : kLayouts) {
        if (std::strcmp(descriptor->URI, l.uri) == 0) channels = l.channels;
    }
    if (channels == 0 || !(rate >= 1.0 && rate <= 2147483647.0)) return nullptr;

    // The C allocator and placement new keep the bundle free of libstdc++;
    // aligned_alloc wants a size that is a multiple of the alignment.
    constexpr size_t align = alignof(Plugin);
    void *mem = std::aligned_alloc(align, (sizeof(Plugin) + align - 1) / align * align);
    if (mem == nullptr) return nullptr;
    Plugin *p = new (mem) Plugin;
    p->channels = channels;
    p->rate = static_cast<int32_t>(std::lround(rate));
    std::memset(&p->config, 0, sizeof p->config);
    std::memset(&p->list, 0, sizeof p->list);
    std::memset(&p->info, 0, sizeof p->info);
#if PEQ_LV2_HAVE_PRECISION
    const PEQ_RET_TYPE queried = peq_precise_query_mem(&p->config);  // room for the precise mode
#else
    const PEQ_RET_TYPE queried = peq_query_ppp_mem(&p->config);
#endif
    if (queried != PEQ_OK) {
        std::free(p);
        return nullptr;
    }
    PEQ_Mem_Alloc_Info_Sub &req = p->config.peq_mem_info.mem_info_sub[0];
    // The instance holds 8-byte pointers on a 64-bit host: align to 16,
    // which is also what aligned_alloc needs the size to be a multiple of.
    const size_t size = (static_cast<size_t>(req.peq_size) + 15u) & ~static_cast<size_t>(15u);
    p->block = std::aligned_alloc(16, size);
    if (p->block == nullptr) {
        std::free(p);
        return nullptr;
    }
    req.app_base_ptr = p->block;
    start(*p);
    if (p->config.peq_decode_info_struct_ptr == nullptr) {
        std::free(p->block);
        std::free(p);
        return nullptr;
    }
    PPP_INPUTPARA &in = p->list.ppp_inputpara;
    in.samplerate = p->rate;
    in.bitwidth = 32;
    in.blockmode = PPP_BLOCK;
    in.decodertype = DecoderTypePCM;
    in.pppcontrolsize = static_cast<int32_t>(sizeof(PEQ_PL));
    p->applied = default_controls();
    return p;
}

void connect_port(LV2_Handle handle, uint32_t index, void *data) {
    Plugin &p = *static_cast<Plugin *>(handle);
    if (index >= port_count(p.channels)) return;
    const Port port = port_at(p.channels, index);
    float *f = static_cast<float *>(data);
    switch (port.kind) {
        case Kind::audio_in: p.in[port.channel] = f; break;
        case Kind::audio_out: p.out[port.channel] = f; break;
        case Kind::latency: p.latency = f; break;
        case Kind::scene: p.scene = f; break;
        case Kind::attenuation: p.attenuation = f; break;
        case Kind::precision: p.precision = f; break;
        case Kind::enable: p.enable[port.channel] = f; break;
        case Kind::group: p.group[port.channel] = f; break;
        case Kind::band_type: p.band[port.group][port.band].p[0] = f; break;
        case Kind::band_freq: p.band[port.group][port.band].p[1] = f; break;
        case Kind::band_gain: p.band[port.group][port.band].p[2] = f; break;
        case Kind::band_q: p.band[port.group][port.band].p[3] = f; break;
    }
}

void activate(LV2_Handle handle) { start(*static_cast<Plugin *>(handle)); }

void run(LV2_Handle handle, uint32_t samples) {
    Plugin &p = *static_cast<Plugin *>(handle);
    if (p.latency != nullptr) *p.latency = 0.0f;
    const Controls c = read_controls(p);
    if (p.fresh || std::memcmp(&c, &p.applied, sizeof c) != 0) apply_controls(p, c);

    const int n = p.channels;
    for (int ch = 0; ch < n; ++ch) {
        if (p.in[ch] == nullptr || p.out[ch] == nullptr) return;  // not connected yet
    }
    PPP_INPUTPARA &in = p.list.ppp_inputpara;
    for (uint32_t at = 0; at < samples; at += kChunk) {
        const uint32_t m = samples - at < kChunk ? samples - at : kChunk;
        // Every input of the chunk is read before any output is written, so
        // any aliasing of input and output buffers is safe.
        for (int ch = 0; ch < n; ++ch) {
            const float *src = p.in[ch] + at;
            int32_t *dst = p.pcm + static_cast<size_t>(ch) * m;
            for (uint32_t i = 0; i < m; ++i) dst[i] = float_to_pcm32(src[i]);
        }
        in.iptr = p.pcm;
        in.optr = p.pcm;
        in.inputsamples = static_cast<PEQ_I32>(m);
        in.outputsamples = static_cast<PEQ_I32>(m);
        // The list was accepted by the priming frames and only the sample
        // count changed, so the call cannot be refused; the block is the
        // equaliser's output either way (the input, attenuated, if it were).
        peq_ppp_frame(&p.config, &p.list, &p.info);
        for (int ch = 0; ch < n; ++ch) {
            const int32_t *src = p.pcm + static_cast<size_t>(ch) * m;
            float *dst = p.out[ch] + at;
            for (uint32_t i = 0; i < m; ++i) dst[i] = pcm32_to_float(src[i]);
        }
    }
}

void deactivate(LV2_Handle) {}

void cleanup(LV2_Handle handle) {
    auto *p = static_cast<Plugin *>(handle);
    std::free(p->block);
    p->~Plugin();
    std::free(p);
}

const void *extension_data(const char *) { return nullptr; }

#define PEQ_LV2_DESCRIPTOR(i) \
    LV2_Descriptor { kLayouts[i].uri, instantiate, connect_port, activate, run, deactivate, cleanup, extension_data }

const LV2_Descriptor kDescriptors[kLayoutCount] = {PEQ_LV2_DESCRIPTOR(0), PEQ_LV2_DESCRIPTOR(1),
                                                   PEQ_LV2_DESCRIPTOR(2), PEQ_LV2_DESCRIPTOR(3)};

}  // namespace

}  // namespace peq_lv2

// LV2_SYMBOL_EXPORT carries extern "C" in C++.
LV2_SYMBOL_EXPORT const LV2_Descriptor *lv2_descriptor(uint32_t index) {
    return index < static_cast<uint32_t>(peq_lv2::kLayoutCount) ? &peq_lv2::kDescriptors[index] : nullptr;
}
