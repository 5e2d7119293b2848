// settings.cpp - units, ranges, scenes, channel lists and the parameter list.
#include "settings.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "profile_convert.h"
#include "settings_text.h"

namespace peq_settings {

namespace {

std::string quoted(std::string_view text) { return "'" + std::string(text) + "'"; }

// Formats a converted value to 4 significant digits for messages.
std::string short_number(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.4g", v);
    return buf;
}

// A converted value with three decimals, trailing zeros dropped: 102.93.
std::string converted_number(double v) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "%.3f", v);
    std::string t = buf;
    while (t.back() == '0') t.pop_back();
    if (t.back() == '.') t.pop_back();
    return t == "-0" ? "0" : t;
}

// Rounds value * 10 to the nearest integer (halves away from zero) and notes
// the rounding in `parts` when tenths could not hold the value; `exact`
// values (a conversion's) are shown to three decimals, the user's as given.
int32_t to_tenths(std::string &parts, const char *what, const char *unit, double value,
                  bool exact) {
    const double scaled = value * 10.0;
    const double r = std::round(scaled);
    if (std::fabs(scaled - r) > 1e-6) {
        if (!parts.empty()) parts += ", ";
        parts += std::string(what) + " " + (exact ? converted_number(value) : format_number(value)) +
                 unit + " -> " + format_number(r / 10.0) + unit;
    }
    return static_cast<int32_t>(r);
}

// make_band, with the band's source and, for a converted band, what it was
// converted from (named in messages).
Status make_band_from(Settings &s, std::string_view what, BandType type, double freq_hz,
                      double gain_db, double q, Band &out, int source, std::string_view from) {
    const std::string w(what);
    const std::string conv = from.empty() ? std::string() : " (converted from " + std::string(from) + ")";
    if (!std::isfinite(freq_hz) || freq_hz < kMinFreqHz || freq_hz > kMaxFreqHz) {
        return Status::fail(w + ": frequency " + format_number(freq_hz) + " Hz" + conv + " is outside " +
                            format_number(kMinFreqHz) + ".." + format_number(kMaxFreqHz) + " Hz");
    }
    if (!std::isfinite(gain_db) || std::fabs(gain_db) > kMaxGainDb) {
        return Status::fail(w + ": gain " + format_number(gain_db) + " dB" + conv + " is outside -" +
                            format_number(kMaxGainDb) + "..+" + format_number(kMaxGainDb) + " dB");
    }
    if (!std::isfinite(q) || q < kMinQ - 1e-9 || q > kMaxQ) {
        return Status::fail(w + ": Q " + (from.empty() ? format_number(q) : short_number(q)) + conv +
                            " is outside " + format_number(kMinQ) + ".." + format_number(kMaxQ));
    }
    // Rounding may not leave the range: 0.04 Hz or Q 0.04 would become 0.
    if (std::round(freq_hz * 10.0) < 1.0 || std::round(q * 10.0) < 1.0) {
        return Status::fail(w + ": value rounds to 0 in tenths");
    }
    Band b;
    b.type = type;
    std::string parts;
    const bool exact = !from.empty();
    b.fc = to_tenths(parts, "Fc", " Hz", freq_hz, exact);
    b.gain = to_tenths(parts, "gain", " dB", gain_db, exact);
    // Shelves do not read Q: its rounding changes nothing.
    b.q = type == BandType::peak ? to_tenths(parts, "Q", "", q, exact)
                                 : static_cast<int32_t>(std::round(q * 10.0));
    b.source = source;
    if (!parts.empty()) {
        Rounded r;
        r.text = w + " " + parts;
        r.source = source;
        // Against the exact conversion: a shelf's fit is reported on its own.
        r.error_db = worst_rounding_db(type, freq_hz, gain_db, q, b, s.samplerate);
        s.rounded.push_back(std::move(r));
    }
    out = b;
    return {};
}

// (Re)derives the band of source `index` at s.samplerate.
Status derive_band(Settings &s, int index, Band &out) {
    const BandSource src = s.sources[static_cast<size_t>(index)];
    const auto mine = [index](const auto &e) { return e.source == index; };
    s.rounded.erase(std::remove_if(s.rounded.begin(), s.rounded.end(), mine), s.rounded.end());
    s.notes.erase(std::remove_if(s.notes.begin(), s.notes.end(), mine), s.notes.end());
    const CookbookFilter &f = src.filter;
    BandSource &kept = s.sources[static_cast<size_t>(index)];
    if (src.given == Convention::ours) {
        kept.exact_fc_hz = f.freq_hz, kept.exact_gain_db = f.gain_db, kept.exact_q = f.q;
        return make_band_from(s, src.what, f.type, f.freq_hz, f.gain_db, f.q, out, index, "");
    }
    const Converted c = convert_cookbook(f, s.samplerate);
    kept.exact_fc_hz = c.fc_hz, kept.exact_gain_db = c.gain_db, kept.exact_q = c.q;
    kept.fit_noted = c.fit_db > kReportDb;
    const std::string from = "cookbook " + src.spelling;
    Status st = make_band_from(s, src.what, c.type, c.fc_hz, c.gain_db, c.q, out, index, from);
    if (!st.ok()) return st;
    if (c.fit_db > kReportDb) {
        const double worst = worst_deviation_db(f, out, s.samplerate);
        char buf[96];
        std::snprintf(buf, sizeof buf, "%s %g Hz %+.1f dB", band_type_name(out.type), out.fc / 10.0,
                      out.gain / 10.0);
        s.notes.push_back({src.what + ": " + src.spelling +
                               " cannot be honoured, the library's shelves have one slope (Q 0.71); "
                               "the closest, " + buf + ", deviates by up to " +
                               short_number(std::round(worst * 100.0) / 100.0) + " dB at " +
                               std::to_string(s.samplerate) + " Hz",
                           index});
    }
    return {};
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
    return make_band_from(s, what, type, freq_hz, gain_db, q, out, -1, "");
}

namespace {

Status add_source(Settings &s, int group, BandSource src) {
    if (group < 0 || group >= kGroups) {
        return Status::fail(src.what + ": group " + std::to_string(group) + " is outside 0..7");
    }
    std::vector<Band> &bands = s.groups[static_cast<size_t>(group)];
    if (static_cast<int>(bands.size()) >= kBandsPerGroup) {
        return Status::fail(src.what + ": group " + std::to_string(group) +
                            " already has 10 bands, the most one group holds");
    }
    const int index = static_cast<int>(s.sources.size());
    s.sources.push_back(std::move(src));
    Band b;
    Status st = derive_band(s, index, b);
    if (!st.ok()) {
        s.sources.pop_back();
        return st;
    }
    bands.push_back(b);
    return {};
}

}  // namespace

Status add_band(Settings &s, int group, std::string_view what, BandType type, double freq_hz,
                double gain_db, double q, Convention given) {
    BandSource src;
    src.what = std::string(what);
    src.given = given;
    src.filter.type = type;
    src.filter.freq_hz = freq_hz;
    src.filter.gain_db = gain_db;
    src.filter.q = q;
    if (given == Convention::cookbook) {
        if (!std::isfinite(q) || q < kMinQ - 1e-9 || q > kMaxQ) {
            return Status::fail(src.what + ": Q " + format_number(q) + " is outside " +
                                format_number(kMinQ) + ".." + format_number(kMaxQ));
        }
        src.spelling = std::string(type == BandType::peak ? "PK" : type == BandType::low_shelf ? "LSC" : "HSC") +
                       " Q " + format_number(q);
    }
    return add_source(s, group, std::move(src));
}

Status add_cookbook_band(Settings &s, int group, std::string_view what, const CookbookFilter &f,
                         std::string_view spelling) {
    BandSource src;
    src.what = std::string(what);
    src.given = Convention::cookbook;
    src.filter = f;
    src.spelling = std::string(spelling);
    return add_source(s, group, std::move(src));
}

bool parse_convention(std::string_view text, Convention &given) {
    std::string key;
    for (char c : trim(text)) key += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (key == "ours" || key == "peq" || key == "library") {
        given = Convention::ours;
    } else if (key == "cookbook" || key == "rbj") {
        given = Convention::cookbook;
    } else {
        return false;
    }
    return true;
}

Status set_samplerate(Settings &s, int samplerate) {
    if (samplerate < 1000 || samplerate > 1000000) {
        return Status::fail("sample rate " + std::to_string(samplerate) + " Hz is outside 1000..1000000");
    }
    if (samplerate == s.samplerate) return {};  // converted for this rate already
    Settings next = s;
    next.samplerate = samplerate;
    for (auto &group : next.groups) {
        for (Band &b : group) {
            if (b.source < 0) continue;
            Status st = derive_band(next, b.source, b);
            if (!st.ok()) return st;
        }
    }
    s = std::move(next);
    return {};
}

std::string describe_source(const Settings &s, const Band &band) {
    if (band.source < 0 || band.source >= static_cast<int>(s.sources.size())) return "ours";
    const BandSource &src = s.sources[static_cast<size_t>(band.source)];
    if (src.given == Convention::ours) return "ours";
    return "cookbook " + src.spelling + " (" + src.what + ")";
}

Status add_band_text(Settings &s, int group, std::string_view text, Convention given) {
    const std::string what = "band " + quoted(text);
    std::vector<std::string_view> parts;
    std::string_view rest = text;
    while (true) {
        const size_t colon = rest.find(':');
        parts.push_back(trim(rest.substr(0, colon)));
        if (colon == std::string_view::npos) break;
        rest = rest.substr(colon + 1);
    }
    if (parts.size() < 3 || parts.size() > 5) {
        return Status::fail(what + ": expected TYPE:FREQ:GAIN[:Q[:ours|cookbook]], e.g. peak:1000:-3:1.4");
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
    if (parts.size() >= 4 && !parse_double(parts[3], q)) {
        return Status::fail(what + ": Q " + quoted(parts[3]) + " is not a number");
    }
    if (parts.size() == 5 && !parse_convention(parts[4], given)) {
        return Status::fail(what + ": convention " + quoted(parts[4]) + " is not ours or cookbook");
    }
    // A cookbook shelf without Q is the steepest monotonic one, S = 1.
    if (given == Convention::cookbook && parts.size() < 4 && type != BandType::peak) {
        q = CookbookFilter().q;
    }
    return add_band(s, group, what, type, f, g, q, given);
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
    // Only the level in force counts: a later attenuation replaces a preamp.
    s.rounded.erase(std::remove_if(s.rounded.begin(), s.rounded.end(), [](const Rounded &x) { return x.level; }),
                    s.rounded.end());
    if (std::fabs(steps - r) > 1e-6) {
        const std::string text = std::string(what) + " " + format_number(db) + " dB -> " +
                                 format_number(r / 2.0) + " dB";
        s.rounded.push_back({text, std::fabs(db - r / 2.0), -1, true});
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
    s.route_covers_all = false;
    return parse_index_list(list, "route", kGroups - 1, s.route);
}

Status set_enable(Settings &s, std::string_view list) {
    return parse_index_list(list, "enable", kChannels - 1, s.enabled);
}

namespace {

// Worst |rounded - given| of a group's cascade over the checked range, for
// the bands that came through add_band.
double group_rounding_db(const Settings &s, const std::vector<Band> &group) {
    const double fs = s.samplerate, lo = check_low_hz(), hi = check_high_hz(s.samplerate);
    std::vector<double> freqs;
    for (int i = 0; i < 600; ++i) freqs.push_back(lo * std::pow(hi / lo, i / 599.0));
    for (const Band &b : group) {
        if (b.source < 0) continue;
        const BandSource &src = s.sources[static_cast<size_t>(b.source)];
        const double q = b.type == BandType::peak ? std::max(src.exact_q, 0.1) : 1.0;
        for (int i = -24; i <= 24; ++i) {
            const double x = src.exact_fc_hz * std::pow(2.0, 3.0 / q * i / 24.0);
            if (x > lo && x < hi) freqs.push_back(x);
        }
    }
    double worst = 0;
    for (double f : freqs) {
        double diff = 0;
        for (const Band &b : group) {
            if (b.source < 0) continue;
            const BandSource &src = s.sources[static_cast<size_t>(b.source)];
            // Against what the user gave: a cookbook filter itself, so that
            // a shelf's small fit error counts too.
            diff += ours_db(b, f, fs) -
                    (src.given == Convention::cookbook && !src.fit_noted
                         ? cookbook_db(src.filter, f, fs)
                         : ours_db(b.type, src.exact_fc_hz, src.exact_gain_db, src.exact_q, f, fs));
        }
        worst = std::max(worst, std::fabs(diff));
    }
    return worst;
}

}  // namespace

std::string rounding_warning(const Settings &s) {
    if (s.rounded.empty()) return {};
    const Rounded *band = nullptr, *level = nullptr;
    double response = 0;
    for (const Rounded &r : s.rounded) {
        const Rounded *&slot = r.level ? level : band;
        if (!slot || r.error_db > slot->error_db) slot = &r;
        if (!r.level && r.source < 0) response = std::max(response, r.error_db);  // made directly
    }
    for (const auto &group : s.groups) response = std::max(response, group_rounding_db(s, group));
    const double level_db = level ? level->error_db : 0.0;
    constexpr double kEps = 1e-9;  // an error of exactly 0.05 dB is within it
    if (response <= kReportDb + kEps && level_db <= kReportDb + kEps) return {};
    char buf[96];
    const Rounded *worst = !level || (band && response >= level_db) ? band : level;
    if (band && level) {
        std::snprintf(buf, sizeof buf, "response off by up to %.2f dB, level by %.2f dB", response, level_db);
    } else if (band) {
        std::snprintf(buf, sizeof buf, "response off by up to %.2f dB", response);
    } else {
        std::snprintf(buf, sizeof buf, "level off by %.2f dB", level_db);
    }
    std::string line = "rounded " + std::to_string(s.rounded.size()) +
                       (s.rounded.size() == 1 ? " value" : " values") + " to the library's steps: " + buf +
                       " (worst: " + worst->text + ")";
    return line;
}

Status fill_list(const Settings &s, int channels, PEQ_PL &list) {
    if (channels < 1 || channels > kChannels) {
        return Status::fail(std::to_string(channels) + " channels: the equaliser takes 1..8");
    }
    if (static_cast<int>(s.route.size()) > channels && !s.route_covers_all) {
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
        const std::vector<Band> &bands = s.groups[static_cast<size_t>(g)];
        packed[g] = -1;
        if (bands.empty()) continue;
        packed[g] = used;
        list.bandspergroup[used] = static_cast<int32_t>(bands.size());
        for (size_t b = 0; b < bands.size(); ++b) {
            const Band &band = bands[b];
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
        const int g = c < static_cast<int>(s.route.size()) ? s.route[static_cast<size_t>(c)] : 0;
        const int target = packed[g] >= 0 ? packed[g] : empty_group;
        select |= static_cast<uint32_t>(target) << (3 * c);
    }
    list.chennelfilterselect = static_cast<int32_t>(select);
    return {};
}

}  // namespace peq_settings
