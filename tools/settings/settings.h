// settings.h - equaliser settings as a user writes them, and their translation
// into the library's parameter list.
//
// Users think in Hz, dB and plain Q; the library takes tenths of a hertz,
// tenths of a decibel and tenths of Q (FILTER_PARA) and an attenuation it
// resolves in 0.5 dB steps. This library converts between the two, rounding to
// the nearest representable value and remembering every value it rounded so
// that a front end can print one warning line. It parses the band syntax of
// the command line (`peak:1000:-3:1.4`), headphone-correction profiles
// (`Preamp: -6.8 dB`, `Filter 1: ON PK Fc 21 Hz Gain 6.7 dB Q 1.100`), scene
// names and channel lists, and fills a PEQ_PL.
//
// Shared by the command-line tool and the GStreamer element. C++17, standard
// library only; nothing here throws: every fallible call returns a Status (or
// a result holding one) whose error names the input and what is wrong.
#ifndef PEQ_TOOLS_SETTINGS_H
#define PEQ_TOOLS_SETTINGS_H

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "peq_ppp_interface.h"
#include "scene_names.h"

namespace peq_settings {

inline constexpr int kGroups = 8;          // filter groups of the library
inline constexpr int kBandsPerGroup = 10;  // BANDSINGRP
inline constexpr int kChannels = 8;        // NPCMCHANS
inline constexpr int kScenes = peq::kSceneCount;  // built-in scenes, numbers 1..22
inline constexpr int kDefaultBudget = 4;   // bands designed per frame, as the library's reset

// Accepted ranges of the user's values.
inline constexpr double kMinFreqHz = 0.1;
inline constexpr double kMaxFreqHz = 200000.0;
inline constexpr double kMaxGainDb = 30.0;     // |gain|
inline constexpr double kMinQ = 0.1;
inline constexpr double kMaxQ = 100.0;
inline constexpr double kMaxAttenuationDb = 20.0;  // |attenuation|
inline constexpr double kDefaultQ = 0.7;       // a `--band` without Q; shelves ignore Q
inline constexpr int kDefaultRate = 48000;     // rate bands are checked at until the stream's is known

// The library's FilterType values.
enum class BandType : int32_t { peak = 0, low_shelf = 1, high_shelf = 2 };

// One band in the library's units (the fields of FILTER_PARA).
struct Band {
    int32_t fc = 0;        // 0.1 Hz
    int32_t gain = 0;      // 0.1 dB, negative cuts
    int32_t q = 7;         // tenths; only peaking bands read it
    BandType type = BandType::peak;
    int source = -1;       // index into Settings::sources, -1 when made directly
};

// How a band's numbers are meant. `ours`: the library's own definitions (the
// default of `--band`). `cookbook`: the audio-EQ cookbook's, as AutoEQ,
// Equalizer APO, REW and PipeWire define their filters; such bands are
// converted (profile_convert.h).
enum class Convention { ours, cookbook };

// A cookbook filter: midpoint frequency f0, gain, and Q (or, for a peak, a
// bandwidth in octaves when bw_oct > 0, which depends on the rate).
struct CookbookFilter {
    BandType type = BandType::peak;
    double freq_hz = 0;
    double gain_db = 0;
    double q = 0.70710678118654752;
    double bw_oct = 0;
};

// A band as the user gave it, kept so that it can be converted again for the
// stream's rate.
struct BandSource {
    std::string what;      // "hp.txt line 4", "band 'peak:1000:3'"
    Convention given = Convention::ours;
    CookbookFilter filter;  // ours: type, freq_hz, gain_db and q in our definitions
    std::string spelling;  // the profile's own words for it, e.g. "LSC Q 0.71"
    // The band in our definitions before rounding to tenths, at the rate of
    // the last conversion.
    double exact_fc_hz = 0, exact_gain_db = 0, exact_q = 0;
    bool fit_noted = false;  // a shelf whose slope could not be honoured: its note says by how much
};

// A value rounded to the library's steps, with the worst response error it
// causes over 20 Hz..20 kHz (for a preamp: the level change itself).
struct Rounded {
    std::string text;      // "hp.txt line 3 Q 1.554 -> 1.6"
    double error_db = 0;
    int source = -1;       // the band's source, -1 for a level or a band made directly
    bool level = false;    // the attenuation or a preamp
};

// A line for the user that is not an error (a shelf whose slope cannot be
// honoured, a profile with a preamp only).
struct Note {
    std::string text;
    int source = -1;
};

// Outcome of a fallible call: empty error means success.
struct Status {
    std::string error;
    bool ok() const { return error.empty(); }
    static Status fail(std::string message) { return Status{std::move(message)}; }
};

// Everything a host run needs besides the audio format.
struct Settings {
    int scene = 0;                                  // 0: the groups below; 1..22 a scene
    std::array<std::vector<Band>, kGroups> groups;  // manual bands per group, <= 10 each
    std::vector<int> route;    // group of channel i; missing entries mean group 0
    // A profile's routing names all 8 channels; entries past the stream's
    // channels are then ignored rather than refused.
    bool route_covers_all = false;
    std::vector<int> enabled;  // channels equalised; empty means all
    int32_t attenuation = 0;   // 0.1 dB, a multiple of 5 in [-200, 200]
    int32_t budget = kDefaultBudget;
    int samplerate = kDefaultRate;       // rate the bands were converted and checked at
    std::vector<BandSource> sources;     // every band added by add_band, in order
    // Values that were rounded, in input order.
    std::vector<Rounded> rounded;
    std::vector<Note> notes;
    std::vector<std::string> profiles;   // names of the profiles applied, for titles

    bool has_bands() const;
};

// Scenes: names are the library's (`rock`, `bass_booster`, ...). A lookup takes
// a name (case and '-' vs '_' ignored) or a number 1..22; 0 when unknown.
const char *scene_name(int number);  // nullptr outside 1..22
int scene_number(std::string_view name_or_number);
Status set_scene(Settings &s, std::string_view name_or_number);

// Band types: `peak`, `lowshelf`, `highshelf` (also `pk`, `ls`, `lsc`, `hs`,
// `hsc`, `low_shelf`, `high_shelf`), case ignored. False when unknown.
bool parse_band_type(std::string_view text, BandType &type);
const char *band_type_name(BandType type);  // "peak", "lowshelf", "highshelf"

// Converts Hz, dB and Q into a Band, checking the ranges above and recording
// every value that tenths cannot hold in s.rounded. `what` names the band in
// messages (e.g. "--band peak:1000:3" or "profile.txt line 4").
Status make_band(Settings &s, std::string_view what, BandType type, double freq_hz,
                 double gain_db, double q, Band &out);

// Appends a band to group 0..7; more than 10 bands in one group is an error.
// A cookbook band is converted for s.samplerate (profile_convert.h).
Status add_band(Settings &s, int group, std::string_view what, BandType type,
                double freq_hz, double gain_db, double q, Convention given = Convention::ours);
Status add_cookbook_band(Settings &s, int group, std::string_view what, const CookbookFilter &f,
                         std::string_view spelling);

// Parses "TYPE:FREQ:GAIN[:Q[:ours|cookbook]]" (FREQ in Hz, GAIN in dB) and
// appends it to group. `given` is the convention of its Q unless the text
// names one.
Status add_band_text(Settings &s, int group, std::string_view text,
                     Convention given = Convention::ours);
bool parse_convention(std::string_view text, Convention &given);  // "ours", "cookbook"

// Converts every band again for a stream of `samplerate` Hz (cookbook shelves
// and bandwidths depend on it) and renews their rounding records and notes.
Status set_samplerate(Settings &s, int samplerate);

// How the band was given, for a response table: "ours", "cookbook Q 1
// (hp.txt line 3)".
std::string describe_source(const Settings &s, const Band &band);

// Attenuation in dB, -20..+20, resolved to the library's 0.5 dB steps: to the
// nearest step, or, for a profile's preamp (which exists to keep headroom), to
// the step at or below it. A value not on a step is recorded in s.rounded.
enum class StepRounding { nearest, down };
Status set_attenuation_db(Settings &s, double db, StepRounding rounding = StepRounding::nearest);

Status set_budget(Settings &s, int bands_per_frame);  // 1..80

// Comma-separated lists of small integers: "--route 0,1,1" gives each
// channel's group (0..7), "--enable 0,1" the equalised channels (0..7).
Status set_route(Settings &s, std::string_view list);
Status set_enable(Settings &s, std::string_view list);

// A correction profile as written, its filters in cookbook terms (a corner
// frequency moved to the midpoint, a slope turned into Q).
struct ProfileFilter {
    int line = 0;  // 1-based line number in the text
    CookbookFilter filter;
    std::string spelling;     // "PK Q 1.41", "LSC 12 dB", "bq_lowshelf q 0.7"
    uint32_t channels = 0;    // bit c: channel c; 0: every channel
};
struct Profile {
    const char *format = "";  // "AutoEQ/Equalizer APO", "REW", "PipeWire param_eq"
    bool has_preamp = false;
    double preamp_db = 0;  // sum of every preamp line
    std::vector<ProfileFilter> filters;  // the active filters, in order
    bool names_channels = false;         // a Channel: line or per-channel filter list
};
struct ProfileResult {
    Status status;
    Profile profile;
};

// Parses the profile text: AutoEQ's ParametricEQ.txt and Equalizer APO's
// configuration (`Preamp:`, `Filter [N]: ON|OFF <type> Fc .. Gain .. Q|BW
// Oct ..`, `Channel:`), REW's filter export (its header lines, `None`
// filters), or a PipeWire filter-chain `param_eq` configuration (`filters`,
// `filters1`.. lists of `{ type = bq_peaking freq = .. gain = .. q = .. }`).
// OFF and None filters are skipped. Errors give the line number and the
// offending text. The one place every host reads a profile through.
ProfileResult parse_profile(std::string_view text);

// Adds the profile's filters, converted from the cookbook's definitions for
// s.samplerate, and, when it has a preamp, sets the attenuation from it
// (rounded down to a 0.5 dB step). Without named channels the filters go to
// `group`; with them, each set of channels with the same filters gets the
// next free group from `group` on and the routing follows. More than 10
// filters for one channel is an error naming the count. `source` names the
// profile in messages (its file name).
Status apply_profile(Settings &s, int group, const Profile &profile, std::string_view source);

// One line with the number of rounded values and the worst error they cause
// in a group's response (all its bands together) and in the level, naming
// the value that moves the response most; "" when nothing was rounded or
// every error is within kReportDb (0.05 dB).
std::string rounding_warning(const Settings &s);

// Fills the equaliser fields of `list` for a stream of `channels` channels:
// channelnumber, peqenablemask, chennelfilterselect, premode, calbandsperfrm,
// bandspergroup, group_band, attenuation. ppp_inputpara is left to the caller.
// The library takes the groups in use as leading entries, so used groups are
// renumbered 0, 1, ... in order and the routing follows them; a channel routed
// to a group without bands gets an empty group. Errors: channels outside
// 1..8, a route or enable entry naming a channel the stream lacks.
Status fill_list(const Settings &s, int channels, PEQ_PL &list);

}  // namespace peq_settings

#endif  // PEQ_TOOLS_SETTINGS_H
