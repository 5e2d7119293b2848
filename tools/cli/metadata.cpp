// metadata.cpp - copying tags and chunks through libsndfile's commands.
#include "metadata.h"

namespace peq_tool {

namespace {

struct StringKind {
    int type;
    const char *name;
};
constexpr StringKind kStrings[] = {
    {SF_STR_TITLE, "title"},     {SF_STR_COPYRIGHT, "copyright"},
    {SF_STR_SOFTWARE, "software"}, {SF_STR_ARTIST, "artist"},
    {SF_STR_COMMENT, "comment"}, {SF_STR_DATE, "date"},
    {SF_STR_ALBUM, "album"},     {SF_STR_LICENSE, "license"},
    {SF_STR_TRACKNUMBER, "track number"}, {SF_STR_GENRE, "genre"},
};

const char *string_name(int type) {
    for (const StringKind &k : kStrings) {
        if (k.type == type) return k.name;
    }
    return "tag";
}

}  // namespace

Metadata read_metadata(SNDFILE *in) {
    Metadata m;
    for (const StringKind &k : kStrings) {
        const char *text = sf_get_string(in, k.type);
        if (text && *text) m.strings.emplace_back(k.type, text);
    }
    SF_INFO info{};
    sf_command(in, SFC_GET_CURRENT_SF_INFO, &info, sizeof info);
    if (info.channels > 0) {
        std::vector<int> map(static_cast<size_t>(info.channels));
        if (sf_command(in, SFC_GET_CHANNEL_MAP_INFO, map.data(),
                       static_cast<int>(map.size() * sizeof(int))) == SF_TRUE) {
            m.channel_map = map;
        }
    }
    m.has_broadcast = sf_command(in, SFC_GET_BROADCAST_INFO, &m.broadcast, sizeof m.broadcast) == SF_TRUE;
    m.has_cart = sf_command(in, SFC_GET_CART_INFO, &m.cart, sizeof m.cart) == SF_TRUE;
    uint32_t cue_count = 0;
    if (sf_command(in, SFC_GET_CUE_COUNT, &cue_count, sizeof cue_count) == SF_TRUE && cue_count > 0) {
        m.has_cues = sf_command(in, SFC_GET_CUE, &m.cues, sizeof m.cues) == SF_TRUE;
    }
    m.has_instrument = sf_command(in, SFC_GET_INSTRUMENT, &m.instrument, sizeof m.instrument) == SF_TRUE;
    return m;
}

int format_for_metadata(int format, const Metadata &m, int channels, int samplerate) {
    if (m.channel_map.empty() || (format & SF_FORMAT_TYPEMASK) != SF_FORMAT_WAV) return format;
    SF_INFO i{};
    i.format = SF_FORMAT_WAVEX | (format & SF_FORMAT_SUBMASK);
    i.channels = channels;
    i.samplerate = samplerate;
    return sf_format_check(&i) ? i.format : format;
}

std::vector<std::string> write_metadata(SNDFILE *out, const Metadata &m) {
    std::vector<std::string> lost;
    for (const auto &s : m.strings) {
        if (sf_set_string(out, s.first, s.second.c_str()) != 0) lost.push_back(string_name(s.first));
    }
    if (!m.channel_map.empty()) {
        std::vector<int> map = m.channel_map;
        if (sf_command(out, SFC_SET_CHANNEL_MAP_INFO, map.data(),
                       static_cast<int>(map.size() * sizeof(int))) != SF_TRUE) {
            lost.push_back("channel map");
        }
    }
    if (m.has_broadcast) {
        SF_BROADCAST_INFO b = m.broadcast;
        if (sf_command(out, SFC_SET_BROADCAST_INFO, &b, sizeof b) != SF_TRUE) lost.push_back("broadcast info");
    }
    if (m.has_cart) {
        SF_CART_INFO c = m.cart;
        if (sf_command(out, SFC_SET_CART_INFO, &c, sizeof c) != SF_TRUE) lost.push_back("cart info");
    }
    if (m.has_cues) {
        SF_CUES c = m.cues;
        if (sf_command(out, SFC_SET_CUE, &c, sizeof c) != SF_TRUE) lost.push_back("cue points");
    }
    if (m.has_instrument) {
        SF_INSTRUMENT i = m.instrument;
        if (sf_command(out, SFC_SET_INSTRUMENT, &i, sizeof i) != SF_TRUE) lost.push_back("instrument and loops");
    }
    return lost;
}

std::vector<std::string> missing_metadata(const std::string &path, const Metadata &wanted) {
    std::vector<std::string> lost;
    SF_INFO info{};
    SNDFILE *f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f) return lost;
    const Metadata got = read_metadata(f);
    sf_close(f);
    for (const auto &s : wanted.strings) {
        bool found = false;
        for (const auto &g : got.strings) found = found || g.first == s.first;
        if (!found) lost.push_back(string_name(s.first));
    }
    if (!wanted.channel_map.empty() && got.channel_map != wanted.channel_map) lost.push_back("channel map");
    if (wanted.has_broadcast && !got.has_broadcast) lost.push_back("broadcast info");
    if (wanted.has_cart && !got.has_cart) lost.push_back("cart info");
    if (wanted.has_cues && (!got.has_cues || got.cues.cue_count != wanted.cues.cue_count)) lost.push_back("cue points");
    if (wanted.has_instrument && (!got.has_instrument || got.instrument.loop_count != wanted.instrument.loop_count)) {
        lost.push_back("instrument and loops");
    }
    return lost;
}

}  // namespace peq_tool
