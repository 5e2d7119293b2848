// ports.h - the port layout of the LV2 plugins, one definition for the plugin
// (connect_port, run) and for the generator of its Turtle description.
//
// LV2 ports are fixed per plugin, so there is one plugin per channel layout
// (mono, stereo, 5.1, 7.1). Every plugin has, in index order:
//   audio inputs 0..n-1, audio outputs 0..n-1,
//   latency (output, always 0), scene, attenuation, [precision],
//   per channel: enable, group,
//   per group (2) and band (10): type, frequency, gain, Q.
// Control values are in the user's units (Hz, dB, plain Q); the plugin turns
// them into the library's tenths the way `peq process` turns its options.
#ifndef PEQ_LV2_PORTS_H
#define PEQ_LV2_PORTS_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace peq_lv2 {

// Plugin URIs: PEQ_LV2_URI followed by the layout's name.
#define PEQ_LV2_URI "urn:peq:lv2:"

struct Layout {
    const char *name;   // "mono", "stereo", ...: the URI's last part
    const char *uri;
    const char *title;  // plugin name shown by hosts
    int channels;
    const char *const *channel_names;  // one per channel, for port labels
};

inline constexpr const char *kMonoNames[] = {"Mono"};
inline constexpr const char *kStereoNames[] = {"Left", "Right"};
inline constexpr const char *k51Names[] = {"Front left", "Front right", "Centre",
                                           "LFE", "Rear left", "Rear right"};
inline constexpr const char *k71Names[] = {"Front left", "Front right", "Centre", "LFE",
                                           "Rear left", "Rear right", "Side left", "Side right"};

inline constexpr Layout kLayouts[] = {
    {"mono", PEQ_LV2_URI "mono", "PEQ fixed-point equaliser (mono)", 1, kMonoNames},
    {"stereo", PEQ_LV2_URI "stereo", "PEQ fixed-point equaliser (stereo)", 2, kStereoNames},
    {"surround51", PEQ_LV2_URI "surround51", "PEQ fixed-point equaliser (5.1)", 6, k51Names},
    {"surround71", PEQ_LV2_URI "surround71", "PEQ fixed-point equaliser (7.1)", 8, k71Names},
};
inline constexpr int kLayoutCount = 4;

// Groups and bands the plugin offers (the library has 8 groups; two cover a
// per-channel choice such as speakers vs. subwoofer, 10 bands each).
inline constexpr int kGroups = 2;
inline constexpr int kBands = 10;

// PRECISION-PORT: the library's precise arithmetic (the precision
// extension, peq_precise.h) is offered as the `precision` control where the
// extension is built; without it the port is left out of the layout and
// every instance runs the exact mode. Every user of this header has ghdr/ on
// its include path, so all of them agree on the layout.
#if defined(__has_include)
#if __has_include("peq_precise.h")
#define PEQ_LV2_HAVE_PRECISION 1
#endif
#endif
#ifndef PEQ_LV2_HAVE_PRECISION
#define PEQ_LV2_HAVE_PRECISION 0
#endif
inline constexpr bool kHavePrecision = PEQ_LV2_HAVE_PRECISION != 0;

enum class Kind : uint8_t {
    audio_in,
    audio_out,
    latency,
    scene,
    attenuation,
    precision,
    enable,
    group,
    band_type,
    band_freq,
    band_gain,
    band_q,
};

// Values of a band_type port. 0 leaves the band out of its group.
enum BandTypeValue : int { kBandOff = 0, kBandPeak = 1, kBandLowShelf = 2, kBandHighShelf = 3 };

struct Port {
    Kind kind;
    int channel = 0;  // audio, enable, group
    int group = 0;    // band ports
    int band = 0;     // band ports
};

// Index of the first port of each section for n channels.
constexpr uint32_t latency_index(int n) { return static_cast<uint32_t>(2 * n); }
constexpr uint32_t scene_index(int n) { return latency_index(n) + 1; }
constexpr uint32_t attenuation_index(int n) { return scene_index(n) + 1; }
constexpr uint32_t precision_index(int n) { return attenuation_index(n) + 1; }  // when offered
constexpr uint32_t channel_ports_index(int n) {
    return attenuation_index(n) + 1 + (kHavePrecision ? 1 : 0);
}
constexpr uint32_t enable_index(int n, int c) { return channel_ports_index(n) + 2u * static_cast<uint32_t>(c); }
constexpr uint32_t group_index(int n, int c) { return enable_index(n, c) + 1; }
constexpr uint32_t band_ports_index(int n) { return channel_ports_index(n) + 2u * static_cast<uint32_t>(n); }
constexpr uint32_t band_index(int n, int g, int b) {
    return band_ports_index(n) + 4u * static_cast<uint32_t>(g * kBands + b);
}
constexpr uint32_t port_count(int n) { return band_index(n, kGroups, 0); }

// What port `index` of an n-channel plugin is; index < port_count(n).
constexpr Port port_at(int n, uint32_t index) {
    const uint32_t un = static_cast<uint32_t>(n);
    if (index < un) return {Kind::audio_in, static_cast<int>(index)};
    if (index < 2 * un) return {Kind::audio_out, static_cast<int>(index - un)};
    if (index == latency_index(n)) return {Kind::latency};
    if (index == scene_index(n)) return {Kind::scene};
    if (index == attenuation_index(n)) return {Kind::attenuation};
    if (kHavePrecision && index == precision_index(n)) return {Kind::precision};
    if (index < band_ports_index(n)) {
        const uint32_t k = index - channel_ports_index(n);
        return {k % 2 == 0 ? Kind::enable : Kind::group, static_cast<int>(k / 2)};
    }
    const uint32_t k = index - band_ports_index(n);
    const int gb = static_cast<int>(k / 4);
    constexpr Kind kinds[4] = {Kind::band_type, Kind::band_freq, Kind::band_gain, Kind::band_q};
    return {kinds[k % 4], 0, gb / kBands, gb % kBands};
}

// The port's symbol, as hosts address it: in_C, out_C, latency, scene,
// attenuation, precision, enable_C, group_C, gG_bB_type|freq|gain|q (C, G,
// B from 0). Writes at most `size` bytes, terminated.
inline void port_symbol(int n, uint32_t index, char *buf, size_t size) {
    const Port p = port_at(n, index);
    constexpr const char *band_parts[4] = {"type", "freq", "gain", "q"};
    switch (p.kind) {
        case Kind::audio_in: std::snprintf(buf, size, "in_%d", p.channel); break;
        case Kind::audio_out: std::snprintf(buf, size, "out_%d", p.channel); break;
        case Kind::latency: std::snprintf(buf, size, "latency"); break;
        case Kind::scene: std::snprintf(buf, size, "scene"); break;
        case Kind::attenuation: std::snprintf(buf, size, "attenuation"); break;
        case Kind::precision: std::snprintf(buf, size, "precision"); break;
        case Kind::enable: std::snprintf(buf, size, "enable_%d", p.channel); break;
        case Kind::group: std::snprintf(buf, size, "group_%d", p.channel); break;
        default:
            std::snprintf(buf, size, "g%d_b%d_%s", p.group, p.band,
                          band_parts[static_cast<int>(p.kind) - static_cast<int>(Kind::band_type)]);
    }
}

// Ranges and defaults of the control ports, in the ports' units. The defaults
// are flat: no band in use, every channel equalised by group 0, no scene and
// 0 dB, which is what `peq process` does when given no settings.
inline constexpr float kAttenuationMinDb = -20.0f;
inline constexpr float kAttenuationMaxDb = 20.0f;
inline constexpr float kFreqMinHz = 10.0f;
inline constexpr float kFreqMaxHz = 20000.0f;
inline constexpr float kGainMaxDb = 30.0f;  // |gain|, as `peq process --band`
inline constexpr float kQMin = 0.1f;
inline constexpr float kQMax = 100.0f;
inline constexpr float kQDefault = 0.7f;  // a `--band` without Q
// Default frequencies of the ten bands: octave centres, so that switching a
// band on gives a usable starting point.
inline constexpr float kBandDefaultHz[kBands] = {31.5f,  63.0f,   125.0f,  250.0f,  500.0f,
                                                 1000.0f, 2000.0f, 4000.0f, 8000.0f, 16000.0f};

}  // namespace peq_lv2

#endif  // PEQ_LV2_PORTS_H
