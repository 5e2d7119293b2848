// settings.cpp - units, ranges, scenes, channel lists and the parameter list.
#include "settings.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "settings_text.h"

namespace peq_settings {

namespace {

std::string quoted(std::string_view text) { return "'" + std::string(text) + "'"; }

// Rounds value * 10 to the nearest integer (halves away from zero) and notes
// the rounding when tenths could not hold the value.
int32_t to_tenths(Settings &s, std::string_view what, const char *unit, double value) {
    const double scaled = value * 10.0;
    const double r = std::round(scaled);
    if (std::fabs(scaled - r) > 1e-6) {
        s.rounded.push_back(std::string(what) + " " + format_number(value) + unit + " -> " +
                            format_number(r / 10.0) + unit);
    }
    return static_cast<int32_t>(r);
}

Status parse_index_list(std::string_view list, const char *option, int max_value,
                        std::vector<int> &out) {
    std::vector<int> values;
    std::string_view rest = trim(list);
    if (rest.empty()) return Status::fail(std::string(option) + " " + quoted(list) + ": empty list");
    while (true) {
        const size_t comma = rest.find(',');
        const std::string_view item = trim(rest.substr(0, comma));
        int v = 0;
        if (!parse_int(item, v) || v < 0 || v > max_value) {
            return Status::fail(std::string(option) + " " + quoted(list) + ": " + quoted(item) +
                                " is not a number 0.." + std::to_string(max_value));
        }
        values.push_back(v);
        if (comma == std::string_view::npos) break;
        rest = rest.substr(comma + 1);
    }
    if (static_cast<int>(values.size()) > kChannels) {
        return Status::fail(std::string(option) + " " + quoted(list) + ": more than " +
                            std::to_string(kChannels) + " entries");
    }
    out = std::move(values);
    return {};
}

}  // namespace

bool Settings::has_bands() const {
    for (const auto &g : groups) {
        if (!g.empty()) return true;
    }
    return false;
}

const char *scene_name(int number) {
    return number >= 1 && number <= kScenes ? peq::kSceneNames[number - 1] : nullptr;
}

int scene_number(std::string_view name_or_number) {
    const std::string_view t = trim(name_or_number);
    int n = 0;
    if (parse_int(t, n)) return n >= 1 && n <= kScenes ? n : 0;
    std::string key;
    for (char c : t) key += c == '-' ? '_' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (int i = 0; i < kScenes; ++i) {
        if (key == peq::kSceneNames[i]) return i + 1;
    }
    return 0;
}

Status set_scene(Settings &s, std::string_view name_or_number) {
    const int n = scene_number(name_or_number);
    if (n == 0) {
        return Status::fail("unknown scene " + quoted(name_or_number) +
                            " (a name listed by `peq scenes`, or a number 1..22)");
    }
    s.scene = n;
    return {};
}

bool parse_band_type(std::string_view text, BandType &type) {
    std::string key;
    for (char c : trim(text)) key += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (key == "peak" || key == "pk" || key == "peaking") {
        type = BandType::peak;
    } else if (key == "lowshelf" || key == "low_shelf" || key == "ls" || key == "lsc") {
        type = BandType::low_shelf;
    } else if (key == "highshelf" || key == "high_shelf" || key == "hs" || key == "hsc") {
        type = BandType::high_shelf;
    } else {
        return false;
    }
    return true;
}

const char *band_type_name(BandType type) {
    switch (type) {
        case BandType::peak: return "peak";
        case BandType::low_shelf: return "lowshelf";
        case BandType::high_shelf: return "highshelf";
    }
    return "?";
}

Status make_band(Settings &s, std::string_view what, BandType type, double freq_hz,
                 double gain_db, double q, Band &out) {
    const std::string w(what);
    if (!std::isfinite(freq_hz) || freq_hz < kMinFreqHz || freq_hz > kMaxFreqHz) {
        return Status::fail(w + ": frequency " + format_number(freq_hz) + " Hz is outside " +
                            format_number(kMinFreqHz) + ".." + format_number(kMaxFreqHz) + " Hz");
    }
    if (!std::isfinite(gain_db) || std::fabs(gain_db) > kMaxGainDb) {
        return Status::fail(w + ": gain " + format_number(gain_db) + " dB is outside -" +
                            format_number(kMaxGainDb) + "..+" + format_number(kMaxGainDb) + " dB");
    }
    if (!std::isfinite(q) || q < kMinQ - 1e-9 || q > kMaxQ) {
        return Status::fail(w + ": Q " + format_number(q) + " is outside " + format_number(kMinQ) +
                            ".." + format_number(kMaxQ));
    }
    // Rounding may not leave the range: 0.04 Hz or Q 0.04 would become 0.
    if (std::round(freq_hz * 10.0) < 1.0 || std::round(q * 10.0) < 1.0) {
        return Status::fail(w + ": value rounds to 0 in tenths");
    }
    Band b;
    b.type = type;
    b.fc = to_tenths(s, w + " Fc", " Hz", freq_hz);
    b.gain = to_tenths(s, w + " gain", " dB", gain_db);
    b.q = to_tenths(s, w + " Q", "", q);
    out = b;
    return {};
}

Status add_band(Settings &s, int group, std::string_view what, BandType type, double freq_hz,
                double gain_db, double q) {
    if (group < 0 || group >= kGroups) {
        return Status::fail(std::string(what) + ": group " + std::to_string(group) +
                            " is outside 0..7");
    }
    if (static_cast<int>(s.groups[group].size()) >= kBandsPerGroup) {
        return Status::fail(std::string(what) + ": group " + std::to_string(group) +
                            " already has 10 bands, the most one group holds");
    }
    Band b;
    Status st = make_band(s, what, type, freq_hz, gain_db, q, b);
    if (!st.ok()) return st;
    s.groups[group].push_back(b);
    return {};
}

Status add_band_text(Settings &s, int group, std::string_view text) {
    const std::string what = "band " + quoted(text);
    std::vector<std::string_view> parts;
    std::string_view rest = text;
    while (true) {
        const size_t colon = rest.find(':');
        parts.push_back(trim(rest.substr(0, colon)));
        if (colon == std::string_view::npos) break;
        rest = rest.substr(colon + 1);
    }
    if (parts.size() < 3 || parts.size() > 4) {
        return Status::fail(what + ": expected TYPE:FREQ:GAIN[:Q], e.g. peak:1000:-3:1.4");
    }
    BandType type;
    if (!parse_band_type(parts[0], type)) {
        return Status::fail(what + ": unknown type " + quoted(parts[0]) +
                            " (peak, lowshelf or highshelf)");
    }
    double f = 0, g = 0, q = kDefaultQ;
    if (!parse_double(parts[1], f)) {
        return Status::fail(what + ": frequency " + quoted(parts[1]) + " is not a number of Hz");
    }
    if (!parse_double(parts[2], g)) {
        return Status::fail(what + ": gain " + quoted(parts[2]) + " is not a number of dB");
    }
    if (parts.size() == 4 && !parse_double(parts[3], q)) {
        return Status::fail(what + ": Q " + quoted(parts[3]) + " is not a number");
    }
    return add_band(s, group, what, type, f, g, q);
}

Status set_attenuation_db(Settings &s, double db, StepRounding rounding) {
    return set_level_db(s, "attenuation", db, rounding);
}

Status set_level_db(Settings &s, std::string_view what, double db, StepRounding rounding) {
    if (!std::isfinite(db) || std::fabs(db) > kMaxAttenuationDb + 1e-9) {
        return Status::fail(std::string(what) + " " + format_number(db) +
                            " dB is outside -20..+20 dB");
    }
    const double steps = db * 2.0;  // 0.5 dB steps
    double r = rounding == StepRounding::down ? std::floor(steps + 1e-9) : std::round(steps);
    if (r < -40.0) r = -40.0;
    if (std::fabs(steps - r) > 1e-6) {
        s.rounded.push_back(std::string(what) + " " + format_number(db) + " dB -> " +
                            format_number(r / 2.0) + " dB");
    }
    s.attenuation = static_cast<int32_t>(r) * 5;
    return {};
}

Status set_budget(Settings &s, int bands_per_frame) {
    if (bands_per_frame < 1 || bands_per_frame > kGroups * kBandsPerGroup) {
        return Status::fail("budget " + std::to_string(bands_per_frame) + " is outside 1..80");
    }
    s.budget = bands_per_frame;
    return {};
}

Status set_route(Settings &s, std::string_view list) {
    return parse_index_list(list, "route", kGroups - 1, s.route);
}

Status set_enable(Settings &s, std::string_view list) {
    return parse_index_list(list, "enable", kChannels - 1, s.enabled);
}

std::string rounding_warning(const Settings &s) {
    if (s.rounded.empty()) return {};
    std::string line = "rounded to the library's steps: ";
    for (size_t i = 0; i < s.rounded.size(); ++i) {
        if (i) line += ", ";
        line += s.rounded[i];
    }
    return line;
}

Status fill_list(const Settings &s, int channels, PEQ_PL &list) {
    if (channels < 1 || channels > kChannels) {
        return Status::fail(std::to_string(channels) + " channels: the equaliser takes 1..8");
    }
    if (static_cast<int>(s.route.size()) > channels) {
        return Status::fail("route names " + std::to_string(s.route.size()) +
                            " channels but the stream has " + std::to_string(channels));
    }
    uint32_t mask = 0;
    if (s.enabled.empty()) {
        mask = (1u << channels) - 1u;
    } else {
        for (int c : s.enabled) {
            if (c >= channels) {
                return Status::fail("enable names channel " + std::to_string(c) +
                                    " but the stream has channels 0.." +
                                    std::to_string(channels - 1));
            }
            mask |= 1u << c;
        }
    }

    list.channelnumber = channels;
    list.peqenablemask = static_cast<int32_t>(mask);
    list.premode = s.scene;
    list.calbandsperfrm = s.budget;
    list.attenuation = s.attenuation;
    for (auto &n : list.bandspergroup) n = 0;
    std::memset(list.group_band, 0, sizeof list.group_band);
    list.chennelfilterselect = 0;
    if (s.scene != 0) return {};

    // The library takes the non-empty leading entries of bandspergroup, so the
    // used groups are packed to the front; an empty group follows them.
    int packed[kGroups];
    int used = 0;
    for (int g = 0; g < kGroups; ++g) {
        packed[g] = -1;
        if (s.groups[g].empty()) continue;
        packed[g] = used;
        list.bandspergroup[used] = static_cast<int32_t>(s.groups[g].size());
        for (size_t b = 0; b < s.groups[g].size(); ++b) {
            const Band &band = s.groups[g][b];
            FILTER_PARA &p = list.group_band[used][b];
            p.Fc = band.fc;
            p.Gain = band.gain;
            p.Q_value = band.q;
            p.FilterType = static_cast<int32_t>(band.type);
        }
        ++used;
    }
    const int empty_group = used < kGroups ? used : 0;  // all 8 used: no channel needs it
    uint32_t select = 0;
    for (int c = 0; c < channels; ++c) {
        const int g = c < static_cast<int>(s.route.size()) ? s.route[c] : 0;
        const int target = packed[g] >= 0 ? packed[g] : empty_group;
        select |= static_cast<uint32_t>(target) << (3 * c);
    }
    list.chennelfilterselect = static_cast<int32_t>(select);
    return {};
}

}  // namespace peq_settings
