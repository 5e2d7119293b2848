// Scene 21, "vocal_booster": 10 bands; Fc in 0.1 Hz, Gain in 0.1 dB, Q in tenths,
// type 0 peaking, 1 low shelf, 2 high shelf. Bands past the count are unused.
#ifndef PEQ_TABLES_VOCAL_BOOSTER_H
#define PEQ_TABLES_VOCAL_BOOSTER_H

#include "para_eq.h"

namespace peq {

inline constexpr PREDETEMIED_SCENES scene_vocal_booster = {
    10,
    {
        {320, -15, 5, 0},
        {640, -30, 5, 0},
        {1250, -30, 5, 0},
        {2500, 15, 5, 0},
        {5000, 40, 5, 0},
        {10000, 40, 5, 0},
        {20000, -10, 5, 2},
        {40000, -10, 5, 2},
        {80000, -10, 5, 2},
        {160000, -10, 5, 2},
    },
};

}  // namespace peq

#endif  // PEQ_TABLES_VOCAL_BOOSTER_H
