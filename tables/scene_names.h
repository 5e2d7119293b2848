// scene_names.h - the names of the built-in scenes, beside their tables.
//
// Scene p (premode p, 1..kSceneCount) is kSceneNames[p - 1]: the name of its
// table header (acoustic.h, ...), the name the CLI and the GStreamer element
// accept, and kSceneTitles[p - 1] its title for people. The count of scenes
// is stated here and nowhere else. Standard library only, so that hosts may
// include it without the library's internals.
#ifndef PEQ_TABLES_SCENE_NAMES_H
#define PEQ_TABLES_SCENE_NAMES_H

namespace peq {

inline constexpr int kSceneCount = 22;

inline constexpr const char *kSceneNames[kSceneCount] = {
    "acoustic",       "bass_booster",   "bass_reducer",   "classical",   "dance",
    "deep",           "electronic",     "hip_hop",        "jazz",        "latin",
    "loudness",       "lounge",         "piano",          "pop",         "r_b",
    "rock",           "small_speakers", "spoken_word",    "treble_booster",
    "treble_reducer", "vocal_booster",  "flat"};

inline constexpr const char *kSceneTitles[kSceneCount] = {
    "Acoustic",       "Bass booster",   "Bass reducer",   "Classical",   "Dance",
    "Deep",           "Electronic",     "Hip hop",        "Jazz",        "Latin",
    "Loudness",       "Lounge",         "Piano",          "Pop",         "R&B",
    "Rock",           "Small speakers", "Spoken word",    "Treble booster",
    "Treble reducer", "Vocal booster",  "Flat"};

}  // namespace peq

#endif  // PEQ_TABLES_SCENE_NAMES_H
