// controls.cpp - control values -> parameter list, as `peq process` fills it.
#include "controls.h"

#include <cmath>
#include <cstring>

#include "scene_names.h"
#include "settings.h"

namespace peq_lv2 {

namespace {

// NaN -> fallback, else clamped to [lo, hi].
float sane(float v, float lo, float hi, float fallback) {
    if (std::isnan(v)) return fallback;
    return v < lo ? lo : (v > hi ? hi : v);
}

// Nearest integer of an enumeration or toggle port.
int whole(float v, int lo, int hi, int fallback) {
    return static_cast<int>(std::lround(sane(v, static_cast<float>(lo), static_cast<float>(hi),
                                             static_cast<float>(fallback))));
}

// Tenths of a unit, to the nearest (halves away from zero), as the settings
// library rounds a `--band`.
PEQ_I32 tenths(float v) { return static_cast<PEQ_I32>(std::round(static_cast<double>(v) * 10.0)); }

}  // namespace

Controls default_controls() {
    Controls c{};
    c.scene = 0.0f;
    c.attenuation_db = 0.0f;
    c.precision = 0.0f;
    for (int ch = 0; ch < NPCMCHANS; ++ch) {
        c.enable[ch] = 1.0f;
        c.group[ch] = 0.0f;
    }
    for (int g = 0; g < kGroups; ++g) {
        for (int b = 0; b < kBands; ++b) {
            c.band[g][b] = BandControls{static_cast<float>(kBandOff), kBandDefaultHz[b], 0.0f, kQDefault};
        }
    }
    return c;
}

int32_t precision_mode(float precision) { return whole(precision, 0, 1, 0); }

void fill_list(const Controls &c, int channels, PEQ_PL &list) {
    list.channelnumber = channels;
    PEQ_I32 mask = 0;
    for (int ch = 0; ch < channels; ++ch) {
        if (whole(c.enable[ch], 0, 1, 1) != 0) mask |= 1 << ch;
    }
    list.peqenablemask = mask;
    list.premode = whole(c.scene, 0, peq::kSceneCount, 0);
    list.calbandsperfrm = peq_settings::kDefaultBudget;
    // The nearest 0.5 dB step, in tenths.
    const float att = sane(c.attenuation_db, kAttenuationMinDb, kAttenuationMaxDb, 0.0f);
    list.attenuation = static_cast<PEQ_I32>(std::round(static_cast<double>(att) * 2.0)) * 5;
    for (PEQ_I32 &n : list.bandspergroup) n = 0;
    std::memset(list.group_band, 0, sizeof list.group_band);
    list.chennelfilterselect = 0;
    if (list.premode != 0) return;

    // The groups with bands, packed to the front in order; the bands of a
    // group in port order, those switched off left out.
    int packed[kGroups];
    int used = 0;
    for (int g = 0; g < kGroups; ++g) {
        int n = 0;
        for (int b = 0; b < kBands; ++b) {
            const BandControls &in = c.band[g][b];
            const int type = whole(in.type, kBandOff, kBandHighShelf, kBandOff);
            if (type == kBandOff) continue;
            FILTER_PARA &p = list.group_band[used][n++];
            p.FilterType = type - 1;  // peak 0, low shelf 1, high shelf 2
            p.Fc = tenths(sane(in.freq_hz, kFreqMinHz, kFreqMaxHz, kBandDefaultHz[b]));
            p.Gain = tenths(sane(in.gain_db, -kGainMaxDb, kGainMaxDb, 0.0f));
            p.Q_value = tenths(sane(in.q, kQMin, kQMax, kQDefault));
        }
        packed[g] = n > 0 ? used : -1;
        if (n > 0) list.bandspergroup[used++] = n;
    }
    const int empty_group = used;  // at most 2 of 8 groups are used
    PEQ_I32 select = 0;
    for (int ch = 0; ch < channels; ++ch) {
        const int g = whole(c.group[ch], 0, kGroups - 1, 0);
        const int target = packed[g] >= 0 ? packed[g] : empty_group;
        select |= target << (3 * ch);
    }
    list.chennelfilterselect = select;
}

}  // namespace peq_lv2
