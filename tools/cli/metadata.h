// metadata.h - what travels with the audio from IN to OUT: text tags, the
// channel map (WAVE_FORMAT_EXTENSIBLE's speaker mask), broadcast and cart
// chunks, cue points, instrument loops; whatever libsndfile can read from
// the input and write into the output's container.
#ifndef PEQ_TOOLS_METADATA_H
#define PEQ_TOOLS_METADATA_H

#include <sndfile.h>

#include <string>
#include <utility>
#include <vector>

namespace peq_tool {

struct Metadata {
    std::vector<std::pair<int, std::string>> strings;  // SF_STR_* and its text
    std::vector<int> channel_map;                      // SF_CHANNEL_MAP_*, one per channel
    bool has_broadcast = false;
    SF_BROADCAST_INFO broadcast{};
    bool has_cart = false;
    SF_CART_INFO cart{};
    bool has_cues = false;
    SF_CUES cues{};
    bool has_instrument = false;
    SF_INSTRUMENT instrument{};
};

Metadata read_metadata(SNDFILE *in);

// The container to write: a WAV output of an input with a channel map
// becomes WAVE_FORMAT_EXTENSIBLE, which is where WAV keeps the map.
int format_for_metadata(int format, const Metadata &m, int channels, int samplerate);

// Writes what the output holds, before any audio; returns the names of the
// items libsndfile refused ("title", "channel map", "cue points", ...).
std::vector<std::string> write_metadata(SNDFILE *out, const Metadata &m);

// The items of `wanted` that the finished file `path` does not hold, read
// back from it: libsndfile accepts some items (cue points, loops) for
// containers that then do not store them. Empty when the file cannot be read.
std::vector<std::string> missing_metadata(const std::string &path, const Metadata &wanted);

}  // namespace peq_tool

#endif  // PEQ_TOOLS_METADATA_H
