// profile.cpp - headphone-correction profiles in the common parametric text
// form: a Preamp line and numbered Filter lines, e.g.
//   Preamp: -6.8 dB
//   Filter 1: ON PK Fc 21 Hz Gain 6.7 dB Q 1.100
#include <cctype>
#include <string>
#include <vector>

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

Status parse_filter(int line, std::string_view body, Profile &p) {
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
    ProfileFilter f;
    f.line = line;
    if (type == "pk" || type == "peq") {
        f.type = BandType::peak;
    } else if (type == "ls" || type == "lsc") {
        f.type = BandType::low_shelf;
    } else if (type == "hs" || type == "hsc") {
        f.type = BandType::high_shelf;
    } else {
        return Status::fail(at_line(line) + "filter type '" + std::string(words[1]) +
                            "' is not supported (PK, LS, LSC, HS, HSC)");
    }
    bool has_fc = false, has_gain = false, has_q = false;
    size_t i = 2;
    while (i < words.size()) {
        const std::string key = lower(words[i]);
        ++i;
        bool *seen = nullptr;
        double *value = nullptr;
        std::string_view unit;
        if (key == "fc") {
            seen = &has_fc, value = &f.freq_hz, unit = "hz";
        } else if (key == "gain") {
            seen = &has_gain, value = &f.gain_db, unit = "db";
        } else if (key == "q") {
            seen = &has_q, value = &f.q;
        } else {
            return Status::fail(at_line(line) + "unexpected '" + std::string(words[i - 1]) +
                                "' (expected Fc, Gain or Q)");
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
    if (!has_q && f.type == BandType::peak) return Status::fail(at_line(line) + "PK filter without Q");
    p.filters.push_back(f);
    return {};
}

}  // namespace

ProfileResult parse_profile(std::string_view text) {
    ProfileResult r;
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);  // UTF-8 byte order mark
    int line = 0;
    while (!text.empty()) {
        ++line;
        const size_t nl = text.find('\n');
        const std::string_view raw = text.substr(0, nl);
        text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
        const std::string_view t = trim(raw);
        if (t.empty() || t.front() == '#') continue;
        const size_t colon = t.find(':');
        const std::string key = lower(trim(t.substr(0, colon)));
        if (colon == std::string_view::npos) {
            r.status = Status::fail(at_line(line) + "unrecognised line '" + std::string(t) +
                                    "' (expected Preamp: or Filter N:)");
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
        bool filter = key.rfind("filter", 0) == 0;
        for (size_t k = 6; filter && k < key.size(); ++k) {
            filter = std::isdigit(static_cast<unsigned char>(key[k])) || key[k] == ' ';
        }
        if (!filter) {
            r.status = Status::fail(at_line(line) + "unrecognised line '" + std::string(t) +
                                    "' (expected Preamp: or Filter N:)");
            return r;
        }
        r.status = parse_filter(line, body, r.profile);
        if (!r.status.ok()) return r;
    }
    return r;
}

Status apply_profile(Settings &s, int group, const Profile &profile, std::string_view source) {
    const std::string src(source);
    if (group < 0 || group >= kGroups) {
        return Status::fail(src + ": group " + std::to_string(group) + " is outside 0..7");
    }
    const size_t total = s.groups[group].size() + profile.filters.size();
    if (total > static_cast<size_t>(kBandsPerGroup)) {
        return Status::fail(src + ": " + std::to_string(profile.filters.size()) +
                            " filters are ON but group " + std::to_string(group) + " has room for " +
                            std::to_string(kBandsPerGroup - s.groups[group].size()) +
                            " (one group holds at most 10 bands)");
    }
    // Convert into a copy so that a failure leaves the settings as they were.
    Settings next = s;
    for (const ProfileFilter &f : profile.filters) {
        const std::string what = src + " line " + std::to_string(f.line);
        Status st = add_band(next, group, what, f.type, f.freq_hz, f.gain_db, f.q);
        if (!st.ok()) return st;
    }
    if (profile.has_preamp) {
        Status st = set_level_db(next, src + " preamp", profile.preamp_db, StepRounding::down);
        if (!st.ok()) return st;
    }
    s = std::move(next);
    return {};
}

}  // namespace peq_settings
