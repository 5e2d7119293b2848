// Scene 19, "treble_booster": 5 bands; Fc in 0.1 Hz, Gain in 0.1 dB, Q in tenths,
// type 0 peaking, 1 low shelf, 2 high shelf. Bands past the count are unused.
#ifndef PEQ_TABLES_TREBLE_BOOSTER_H
#define PEQ_TABLES_TREBLE_BOOSTER_H

#include "para_eq.h"

namespace peq {

inline constexpr PREDETEMIED_SCENES scene_treble_booster = {
    5,
    {
        {10000, 15, 5, 2},
        {20000, 15, 5, 2},
        {40000, 15, 5, 2},
        {80000, 15, 5, 2},
        {160000, 15, 5, 2},
        {0, 0, 0, 0},
        {0, 0, 0, 0},
        {0, 0, 0, 0},
        {0, 0, 0, 0},
        {0, 0, 0, 0},
    },
};

}  // namespace peq

#endif  // PEQ_TABLES_TREBLE_BOOSTER_H
