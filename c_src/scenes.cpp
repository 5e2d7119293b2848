// scenes.cpp - the built-in scenes, one table header each (tables/), in
// premode order; their names are in tables/scene_names.h.
#include "para_eq.h"

#include "acoustic.h"
#include "bass_booster.h"
#include "bass_reducer.h"
#include "classical.h"
#include "dance.h"
#include "deep.h"
#include "electronic.h"
#include "flat.h"
#include "hip_hop.h"
#include "jazz.h"
#include "latin.h"
#include "loudness.h"
#include "lounge.h"
#include "piano.h"
#include "pop.h"
#include "r_b.h"
#include "rock.h"
#include "small_speakers.h"
#include "spoken_word.h"
#include "treble_booster.h"
#include "treble_reducer.h"
#include "vocal_booster.h"

// Scene p (premode p) is scene[p - 1].
constexpr PREDETEMIED_SCENES scene[SCENESNUM] = {
    peq::scene_acoustic,       peq::scene_bass_booster,   peq::scene_bass_reducer,
    peq::scene_classical,      peq::scene_dance,          peq::scene_deep,
    peq::scene_electronic,     peq::scene_hip_hop,        peq::scene_jazz,
    peq::scene_latin,          peq::scene_loudness,       peq::scene_lounge,
    peq::scene_piano,          peq::scene_pop,            peq::scene_r_b,
    peq::scene_rock,           peq::scene_small_speakers, peq::scene_spoken_word,
    peq::scene_treble_booster, peq::scene_treble_reducer, peq::scene_vocal_booster,
    peq::scene_flat,
};
