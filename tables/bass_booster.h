// Scene 2, "bass_booster": 5 bands; Fc in 0.1 Hz, Gain in 0.1 dB, Q in tenths,
// type 0 peaking, 1 low shelf, 2 high shelf. Bands past the count are unused.
#ifndef PEQ_TABLES_BASS_BOOSTER_H
#define PEQ_TABLES_BASS_BOOSTER_H

#include "para_eq.h"

namespace peq {

inline constexpr PREDETEMIED_SCENES scene_bass_booster = {
    5,
    {
        {320, 50, 5, 1},
        {640, 43, 5, 0},
        {1250, 15, 5, 0},
        {2500, 10, 5, 0},
        {5000, 18, 5, 0},
        {0, 0, 0, 0},
        {0, 0, 0, 0},
        {0, 0, 0, 0},
        {0, 0, 0, 0},
        {0, 0, 0, 0},
    },
};

}  // namespace peq

#endif  // PEQ_TABLES_BASS_BOOSTER_H
