// profile.cpp - correction profiles as the common tools write them, read into
// cookbook filters:
//   AutoEQ ParametricEQ.txt / Equalizer APO:
//     Preamp: -6.8 dB
//     Channel: L
//     Filter 1: ON PK Fc 21 Hz Gain 6.7 dB Q 1.100
//     Filter: ON LSC 12 dB Fc 105 Hz Gain 5.5 dB
//   REW's filter export (a "Filter Settings file" header, then Filter lines,
//     `Filter 2: ON None`),
//   PipeWire's filter-chain param_eq configuration:
//     filters = [ { type = bq_peaking freq = 1000 gain = -3 q = 1.4 } ]
// and their conversion into bands (apply_profile).
#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>
#include <vector>

#include "profile_convert.h"
#include "settings.h"
#include "settings_text.h"

namespace peq_settings {

namespace {

std::string lower(std::string_view t) {
    std::string r;
    for (char c : t) r += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return r;
}

std::vector<std::string_view> split_words(std::string_view t) {
    std::vector<std::string_view> words;
    size_t i = 0;
    while (i < t.size()) {
        while (i < t.size() && (t[i] == ' ' || t[i] == '\t')) ++i;
        const size_t start = i;
        while (i < t.size() && t[i] != ' ' && t[i] != '\t') ++i;
        if (i > start) words.push_back(t.substr(start, i - start));
    }
    return words;
}

bool ends_with_nocase(std::string_view t, std::string_view suffix) {
    return t.size() >= suffix.size() && lower(t.substr(t.size() - suffix.size())) == suffix;
}

// Reads the number at words[i], written "6.7 dB" or "6.7dB" (unit optional),
// and advances i past it and its unit.
bool take_number(const std::vector<std::string_view> &words, size_t &i, std::string_view unit,
                 double &value) {
    if (i >= words.size()) return false;
    std::string_view w = words[i];
    if (!unit.empty() && w.size() > unit.size() && ends_with_nocase(w, unit)) {
        w.remove_suffix(unit.size());
    }
    if (!parse_double(w, value)) return false;
    ++i;
    if (!unit.empty() && i < words.size() && lower(words[i]) == unit) ++i;
    return true;
}

std::string at_line(int line) { return "line " + std::to_string(line) + ": "; }

constexpr const char *kTypes = "PK, LS, LSC, LSQ, HS, HSC, HSQ";
constexpr double kApoDefaultSlope = 0.9;  // Equalizer APO's shelf without Q or slope

// Equalizer APO's channel names, in the order of a WAV file's channel mask
// (front left, front right, centre, LFE, back left, back right, side left,
// side right), and channel numbers 1..8.
bool channel_bit(std::string_view word, uint32_t &mask) {
    static const char *const names[][2] = {{"l", "fl"},  {"r", "fr"},  {"c", "fc"}, {"sub", "lfe"},
                                           {"rl", "bl"}, {"rr", "br"}, {"sl", ""},  {"sr", ""}};
    const std::string w = lower(word);
    int n = 0;
    if (parse_int(w, n) && n >= 1 && n <= kChannels) {
        mask |= 1u << (n - 1);
        return true;
    }
    for (int c = 0; c < kChannels; ++c) {
        if (w == names[c][0] || (*names[c][1] && w == names[c][1])) {
            mask |= 1u << c;
            return true;
        }
    }
    return false;
}

Status parse_channel(int line, std::string_view body, uint32_t &mask, bool &named) {
    const auto words = split_words(body);
    if (words.empty()) return Status::fail(at_line(line) + "Channel: names no channel");
    uint32_t m = 0;
    for (std::string_view w : words) {
        if (lower(w) == "all") {
            mask = 0;
            return {};
        }
        if (!channel_bit(w, m)) {
            return Status::fail(at_line(line) + "unknown channel '" + std::string(w) +
                                "' (L R C SUB RL RR SL SR, 1..8 or all)");
        }
    }
    mask = m;
    named = true;
    return {};
}

Status parse_filter(int line, std::string_view body, uint32_t channels, Profile &p) {
    const auto words = split_words(body);
    if (words.empty()) return Status::fail(at_line(line) + "filter without ON/OFF and type");
    const std::string state = lower(words[0]);
    if (state == "off") return {};
    if (state != "on") {
        return Status::fail(at_line(line) + "expected ON or OFF, found '" + std::string(words[0]) +
                            "'");
    }
    if (words.size() < 2) return Status::fail(at_line(line) + "filter without a type");
    const std::string type = lower(words[1]);
    if (type == "none") return {};  // REW's unused slot
    ProfileFilter f;
    f.line = line;
    f.channels = channels;
    bool shelf_centre = true, shelf_q_only = false;
    std::string spelling = std::string(words[1]);
    if (type == "pk" || type == "peq") {
        f.filter.type = BandType::peak;
    } else if (type == "ls" || type == "lsc" || type == "lsq") {
        f.filter.type = BandType::low_shelf;
        shelf_centre = type != "ls";
        shelf_q_only = type == "lsq";
    } else if (type == "hs" || type == "hsc" || type == "hsq") {
        f.filter.type = BandType::high_shelf;
        shelf_centre = type != "hs";
        shelf_q_only = type == "hsq";
    } else {
        return Status::fail(at_line(line) + "filter type '" + std::string(words[1]) +
                            "' is not supported: the equaliser has peak and shelf bands (" + kTypes +
                            ")");
    }
    size_t i = 2;
    // A shelf's slope in dB per octave: `LS 12dB`, `LSC 10.8 dB`.
    double slope_db = 0;
    const bool shelf = f.filter.type != BandType::peak;
    if (shelf && !shelf_q_only && i < words.size() && take_number(words, i, "db", slope_db)) {
        if (!(slope_db > 0) || slope_db > 48) {
            return Status::fail(at_line(line) + "shelf slope " + format_number(slope_db) +
                                " dB is outside 0..48 dB per octave");
        }
        spelling += " " + format_number(slope_db) + " dB";
    }
    bool has_fc = false, has_gain = false, has_q = false, has_bw = false;
    double fc = 0, gain = 0, q = 0, bw = 0;
    while (i < words.size()) {
        const std::string key = lower(words[i]);
        ++i;
        bool *seen = nullptr;
        double *value = nullptr;
        std::string_view unit;
        if (key == "fc") {
            seen = &has_fc, value = &fc, unit = "hz";
        } else if (key == "gain") {
            seen = &has_gain, value = &gain, unit = "db";
        } else if (key == "q") {
            seen = &has_q, value = &q;
        } else if (key == "bw" && f.filter.type == BandType::peak) {
            if (i < words.size() && lower(words[i]) == "oct") ++i;
            seen = &has_bw, value = &bw;
        } else {
            return Status::fail(at_line(line) + "unexpected '" + std::string(words[i - 1]) +
                                "' (expected Fc, Gain, Q" +
                                (f.filter.type == BandType::peak ? " or BW Oct)" : ")"));
        }
        if (*seen) return Status::fail(at_line(line) + "'" + std::string(words[i - 1]) + "' given twice");
        if (!take_number(words, i, unit, *value)) {
            const std::string found = i < words.size() ? "'" + std::string(words[i]) + "'" : "nothing";
            return Status::fail(at_line(line) + std::string(words[i - 1]) + " needs a number, found " +
                                found);
        }
        *seen = true;
    }
    if (!has_fc) return Status::fail(at_line(line) + "filter without Fc");
    if (!has_gain) return Status::fail(at_line(line) + "filter without Gain");
    if (has_q && !(q > 0)) return Status::fail(at_line(line) + "Q " + format_number(q) + " is not above 0");
    if (has_bw && !(bw > 0 && bw <= 10)) {
        return Status::fail(at_line(line) + "BW Oct " + format_number(bw) + " is outside 0..10 octaves");
    }
    if (has_q && has_bw) return Status::fail(at_line(line) + "give Q or BW Oct, not both");
    if (has_q && slope_db > 0) return Status::fail(at_line(line) + "give a Q or a slope in dB, not both");
    if (f.filter.type == BandType::peak && !has_q && !has_bw) {
        return Status::fail(at_line(line) + "PK filter without Q or BW Oct");
    }
    if (shelf_q_only && !has_q) {
        return Status::fail(at_line(line) + std::string(words[1]) + " filter without Q");
    }
    f.filter.gain_db = gain;
    f.filter.freq_hz = fc;
    if (f.filter.type == BandType::peak) {
        if (has_q) f.filter.q = q, spelling += " Q " + format_number(q);
        if (has_bw) f.filter.bw_oct = bw, spelling += " BW Oct " + format_number(bw);
    } else {
        // The slope S of the cookbook: from a slope in dB (S = dB / 12), from
        // Q, or Equalizer APO's default. `LS`/`HS` given a Q or a slope name
        // the corner, which moves to the midpoint by 10^(|G|/80/S).
        double s = kApoDefaultSlope;
        if (slope_db > 0) s = slope_db / 12.0;
        if (has_q) {
            s = shelf_slope_from_q(q, gain);
            spelling += " Q " + format_number(q);
        }
        if (!(s > 0) || !std::isfinite(s)) {
            return Status::fail(at_line(line) + "Q " + format_number(q) + " is not a shelf's Q at " +
                                format_number(gain) + " dB");
        }
        f.filter.q = has_q ? q : shelf_q_from_slope(s, gain);
        if (!has_q && slope_db <= 0) spelling += " S 0.9";
        if (!shelf_centre && (has_q || slope_db > 0)) {
            f.filter.freq_hz = shelf_centre_from_corner(f.filter.type, fc, gain, s);
            spelling += " (corner)";
        }
    }
    f.spelling = spelling;
    p.filters.push_back(f);
    return {};
}

ProfileResult parse_lines(std::string_view text) {
    ProfileResult r;
    r.profile.format = "Equalizer APO";
    int line = 0;
    bool rew = false, first = true;
    uint32_t channels = 0;
    while (!text.empty()) {
        ++line;
        const size_t nl = text.find('\n');
        const std::string_view raw = text.substr(0, nl);
        text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
        const std::string_view t = trim(raw);
        if (t.empty() || t.front() == '#') continue;
        if (first && lower(t) == "filter settings file") {
            // REW's export: header lines (program, date, notes, equaliser)
            // until the filters.
            rew = true;
            r.profile.format = "REW";
        }
        first = false;
        const size_t colon = t.find(':');
        const std::string key = lower(trim(t.substr(0, colon)));
        bool filter = key.rfind("filter", 0) == 0 && colon != std::string_view::npos;
        for (size_t k = 6; filter && k < key.size(); ++k) {
            filter = std::isdigit(static_cast<unsigned char>(key[k])) || key[k] == ' ';
        }
        if (rew && !filter) continue;
        const std::string unrecognised = at_line(line) + "unrecognised line '" + std::string(t) +
                                         "' (expected Preamp:, Channel: or Filter N:)";
        if (colon == std::string_view::npos) {
            r.status = Status::fail(unrecognised);
            return r;
        }
        const std::string_view body = trim(t.substr(colon + 1));
        if (key == "preamp") {
            const auto words = split_words(body);
            size_t i = 0;
            double db = 0;
            if (!take_number(words, i, "db", db) || i != words.size()) {
                r.status = Status::fail(at_line(line) + "Preamp needs a number of dB, found '" +
                                        std::string(body) + "'");
                return r;
            }
            r.profile.has_preamp = true;
            r.profile.preamp_db += db;
            continue;
        }
        if (key == "channel") {
            r.status = parse_channel(line, body, channels, r.profile.names_channels);
            if (!r.status.ok()) return r;
            continue;
        }
        if (!filter) {
            static const char *const commands[] = {"copy", "delay", "graphiceq", "convolution",
                                                   "include", "device", "stage", "if", "elseif",
                                                   "else", "endif", "eval", "loudnesscorrection",
                                                   "vst", "lua"};
            for (const char *c : commands) {
                if (key == c) {
                    r.status = Status::fail(at_line(line) + "'" + std::string(t.substr(0, colon)) +
                                            ":' is not supported (Preamp, Channel and Filter are)");
                    return r;
                }
            }
            r.status = Status::fail(unrecognised);
            return r;
        }
        r.status = parse_filter(line, body, channels, r.profile);
        if (!r.status.ok()) return r;
    }
    return r;
}

// ---- PipeWire filter-chain param_eq ---------------------------------------
// SPA JSON: keys and values may be bare words, `=` or `:` separate them,
// commas are optional, `#` starts a comment.

struct Token {
    std::string text;
    char punct = 0;  // one of {}[]=: or 0 for a word/string
    int line = 0;
};

std::vector<Token> tokenize(std::string_view t) {
    std::vector<Token> out;
    int line = 1;
    size_t i = 0;
    while (i < t.size()) {
        const char c = t[i];
        if (c == '\n') {
            ++line, ++i;
        } else if (std::isspace(static_cast<unsigned char>(c)) || c == ',') {
            ++i;
        } else if (c == '#') {
            while (i < t.size() && t[i] != '\n') ++i;
        } else if (c == '{' || c == '}' || c == '[' || c == ']' || c == '=' || c == ':') {
            out.push_back({std::string(1, c), c, line});
            ++i;
        } else if (c == '"') {
            size_t j = i + 1;
            while (j < t.size() && t[j] != '"' && t[j] != '\n') ++j;
            out.push_back({std::string(t.substr(i + 1, j - i - 1)), 0, line});
            i = j + 1;
        } else {
            size_t j = i;
            while (j < t.size() && !std::isspace(static_cast<unsigned char>(t[j])) &&
                   std::string_view("{}[]=:,#\"").find(t[j]) == std::string_view::npos) {
                ++j;
            }
            out.push_back({std::string(t.substr(i, j - i)), 0, line});
            i = j;
        }
    }
    return out;
}

bool looks_like_pipewire(std::string_view text) {
    for (const Token &tk : tokenize(text)) {
        const std::string w = lower(tk.text);
        if (w == "param_eq" || w.rfind("bq_", 0) == 0) return true;
    }
    return false;
}

// A channel's list: `filters` (every channel) or `filtersN` (channel N, 1..8).
bool filters_key(const std::string &w, uint32_t &mask) {
    if (w.rfind("filters", 0) != 0) return false;
    if (w.size() == 7) {
        mask = 0;
        return true;
    }
    int n = 0;
    if (!parse_int(std::string_view(w).substr(7), n) || n < 1 || n > kChannels) return false;
    mask = 1u << (n - 1);
    return true;
}

ProfileResult parse_pipewire(std::string_view text) {
    ProfileResult r;
    r.profile.format = "PipeWire param_eq";
    const std::vector<Token> tk = tokenize(text);
    bool any = false;
    for (size_t i = 0; i < tk.size(); ++i) {
        const std::string w = lower(tk[i].text);
        if (tk[i].punct == 0 && w == "filename" && i + 1 < tk.size() && tk[i + 1].punct) {
            r.status = Status::fail(at_line(tk[i].line) +
                                    "param_eq reads its filters from another file (filename); "
                                    "give that file instead");
            return r;
        }
        uint32_t mask = 0;
        if (tk[i].punct != 0 || !filters_key(w, mask)) continue;
        if (i + 2 >= tk.size() || (tk[i + 1].punct != '=' && tk[i + 1].punct != ':') ||
            tk[i + 2].punct != '[') {
            continue;  // a word that happens to start with "filters"
        }
        any = true;
        if (mask) r.profile.names_channels = true;
        i += 3;
        while (i < tk.size() && tk[i].punct != ']') {
            if (tk[i].punct != '{') {
                r.status = Status::fail(at_line(tk[i].line) + "expected '{' of a filter, found '" +
                                        tk[i].text + "'");
                return r;
            }
            const int line = tk[i].line;
            ++i;
            std::string type;
            double freq = 0, gain = 0, q = 0;
            bool has_freq = false, has_gain = false, has_q = false;
            while (i < tk.size() && tk[i].punct != '}') {
                if (tk[i].punct != 0 || i + 2 >= tk.size() ||
                    (tk[i + 1].punct != '=' && tk[i + 1].punct != ':') || tk[i + 2].punct != 0) {
                    r.status = Status::fail(at_line(tk[i].line) + "expected key = value in a filter, found '" +
                                            tk[i].text + "'");
                    return r;
                }
                const std::string key = lower(tk[i].text);
                const std::string &value = tk[i + 2].text;
                double v = 0;
                if (key == "type") {
                    type = lower(value);
                } else if (key == "freq" || key == "gain" || key == "q") {
                    if (!parse_double(value, v)) {
                        r.status = Status::fail(at_line(tk[i].line) + key + " needs a number, found '" +
                                                value + "'");
                        return r;
                    }
                    if (key == "freq") freq = v, has_freq = true;
                    if (key == "gain") gain = v, has_gain = true;
                    if (key == "q") q = v, has_q = true;
                } else {
                    r.status = Status::fail(at_line(tk[i].line) + "unexpected '" + tk[i].text +
                                            "' (expected type, freq, gain, q)");
                    return r;
                }
                i += 3;
            }
            if (i >= tk.size()) {
                r.status = Status::fail(at_line(line) + "filter without its closing '}'");
                return r;
            }
            ++i;  // '}'
            ProfileFilter f;
            f.line = line;
            f.channels = mask;
            if (type == "bq_peaking") {
                f.filter.type = BandType::peak;
            } else if (type == "bq_lowshelf") {
                f.filter.type = BandType::low_shelf;
            } else if (type == "bq_highshelf") {
                f.filter.type = BandType::high_shelf;
            } else {
                r.status = Status::fail(at_line(line) + "filter type '" + type +
                                        "' is not supported (bq_peaking, bq_lowshelf, bq_highshelf)");
                return r;
            }
            if (!has_freq || !has_gain) {
                r.status = Status::fail(at_line(line) + "filter without " + (has_freq ? "gain" : "freq"));
                return r;
            }
            // PipeWire's parametric equaliser writes a profile's Preamp as a
            // high shelf at 0 Hz: a gain at every frequency.
            if (f.filter.type == BandType::high_shelf && freq == 0) {
                r.profile.has_preamp = true;
                r.profile.preamp_db += gain;
                continue;
            }
            if (!has_q) q = f.filter.type == BandType::peak ? 0 : CookbookFilter().q;
            if (!(q > 0)) {
                r.status = Status::fail(at_line(line) + "filter without a q above 0");
                return r;
            }
            f.filter.freq_hz = freq;
            f.filter.gain_db = gain;
            f.filter.q = q;
            f.spelling = type + " q " + format_number(q);
            r.profile.filters.push_back(f);
        }
        if (i >= tk.size()) {
            r.status = Status::fail("the filter list has no closing ']'");
            return r;
        }
    }
    if (!any) r.status = Status::fail("a param_eq configuration without a filters list");
    return r;
}

}  // namespace

ProfileResult parse_profile(std::string_view text) {
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);  // UTF-8 byte order mark
    if (looks_like_pipewire(text)) return parse_pipewire(text);
    return parse_lines(text);
}

Status apply_profile(Settings &s, int group, const Profile &profile, std::string_view source) {
    const std::string src(source);
    if (group < 0 || group >= kGroups) {
        return Status::fail(src + ": group " + std::to_string(group) + " is outside 0..7");
    }
    // Each channel's filters, in order; channels with the same list share a
    // group. Without named channels every filter is every channel's.
    std::vector<std::vector<size_t>> lists;  // distinct lists
    std::vector<uint32_t> list_channels;     // channels of each list (0: all)
    if (!profile.names_channels) {
        lists.emplace_back();
        for (size_t k = 0; k < profile.filters.size(); ++k) lists[0].push_back(k);
        list_channels.push_back(0);
    } else {
        for (int c = 0; c < kChannels; ++c) {
            std::vector<size_t> mine;
            for (size_t k = 0; k < profile.filters.size(); ++k) {
                const uint32_t m = profile.filters[k].channels;
                if (m == 0 || (m >> c & 1u)) mine.push_back(k);
            }
            const auto at = std::find(lists.begin(), lists.end(), mine);
            if (at == lists.end()) {
                lists.push_back(mine);
                list_channels.push_back(1u << c);
            } else {
                list_channels[static_cast<size_t>(at - lists.begin())] |= 1u << c;
            }
        }
    }
    static const char *const names[] = {"L", "R", "C", "SUB", "RL", "RR", "SL", "SR"};
    for (size_t l = 0; l < lists.size(); ++l) {
        if (lists[l].size() <= static_cast<size_t>(kBandsPerGroup)) continue;
        std::string who = "";
        for (int c = 0; c < kChannels; ++c) {
            if (list_channels[l] >> c & 1u) who += std::string(who.empty() ? "" : " ") + names[c];
        }
        return Status::fail(src + ": " + std::to_string(lists[l].size()) + " active filters" +
                            (list_channels[l] ? " for channel " + who : std::string()) +
                            ", more than the 10 bands one channel's group holds");
    }
    // Convert into a copy so that a failure leaves the settings as they were.
    Settings next = s;
    int g = group;
    for (size_t l = 0; l < lists.size(); ++l, ++g) {
        if (lists[l].empty() && profile.names_channels) {
            --g;  // channels without filters: routed to a group without bands
            continue;
        }
        if (g >= kGroups) return Status::fail(src + ": the channels need more than the 8 groups");
        if (next.groups[g].size() + lists[l].size() > static_cast<size_t>(kBandsPerGroup)) {
            return Status::fail(src + ": " + std::to_string(lists[l].size()) +
                                " filters are ON but group " + std::to_string(g) + " has room for " +
                                std::to_string(kBandsPerGroup - next.groups[g].size()) +
                                " (one group holds at most 10 bands)");
        }
        for (size_t k : lists[l]) {
            const ProfileFilter &f = profile.filters[k];
            const std::string what = src + " line " + std::to_string(f.line);
            Status st = add_cookbook_band(next, g, what, f.filter, f.spelling);
            if (!st.ok()) return st;
        }
    }
    if (profile.names_channels) {
        // Route the named channels; a channel without filters goes to a group
        // left without bands (fill_list gives it an empty one).
        int empty_group = -1;
        for (int k = kGroups - 1; k >= 0; --k) {
            if (next.groups[k].empty()) empty_group = k;
        }
        next.route.resize(kChannels, 0);
        next.route_covers_all = true;
        int gg = group;
        for (size_t l = 0; l < lists.size(); ++l) {
            const int target = lists[l].empty() ? (empty_group < 0 ? 0 : empty_group) : gg++;
            for (int c = 0; c < kChannels; ++c) {
                if (list_channels[l] >> c & 1u) next.route[static_cast<size_t>(c)] = target;
            }
        }
    }
    if (profile.has_preamp) {
        Status st = set_level_db(next, src + " preamp", profile.preamp_db, StepRounding::down);
        if (!st.ok()) return st;
    }
    if (profile.filters.empty() && profile.has_preamp) {
        next.notes.push_back({src + ": no filters, only a preamp: no bands, attenuation " +
                                  format_number(next.attenuation / 10.0) + " dB",
                              -1});
    }
    next.profiles.push_back(src);
    s = std::move(next);
    return {};
}

}  // namespace peq_settings
