// settings_text.h - small text helpers of the settings library (internal).
#ifndef PEQ_TOOLS_SETTINGS_TEXT_H
#define PEQ_TOOLS_SETTINGS_TEXT_H

#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>

#include "settings.h"

namespace peq_settings {

// set_attenuation_db with the value named `what` in messages ("preamp").
Status set_level_db(Settings &s, std::string_view what, double db, StepRounding rounding);

inline std::string_view trim(std::string_view t) {
    while (!t.empty() && (t.front() == ' ' || t.front() == '\t' || t.front() == '\r' ||
                          t.front() == '\n')) {
        t.remove_prefix(1);
    }
    while (!t.empty() && (t.back() == ' ' || t.back() == '\t' || t.back() == '\r' ||
                          t.back() == '\n')) {
        t.remove_suffix(1);
    }
    return t;
}

// The whole text must be the number; locale-independent. A leading '+' is allowed.
inline bool parse_double(std::string_view t, double &out) {
    if (!t.empty() && t.front() == '+') t.remove_prefix(1);
    if (t.empty()) return false;
    double v = 0;
    const auto r = std::from_chars(t.data(), t.data() + t.size(), v);
    if (r.ec != std::errc() || r.ptr != t.data() + t.size() || !std::isfinite(v)) return false;
    out = v;
    return true;
}

inline bool parse_int(std::string_view t, int &out) {
    if (!t.empty() && t.front() == '+') t.remove_prefix(1);
    if (t.empty()) return false;
    int v = 0;
    const auto r = std::from_chars(t.data(), t.data() + t.size(), v);
    if (r.ec != std::errc() || r.ptr != t.data() + t.size()) return false;
    out = v;
    return true;
}

// Shortest natural text of a value: 21, 21.05, -6.8.
inline std::string format_number(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.10g", v == 0.0 ? 0.0 : v);
    return buf;
}

}  // namespace peq_settings

#endif  // PEQ_TOOLS_SETTINGS_TEXT_H
