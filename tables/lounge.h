// Scene 12, "lounge": 10 bands; Fc in 0.1 Hz, Gain in 0.1 dB, Q in tenths,
// type 0 peaking, 1 low shelf, 2 high shelf. Bands past the count are unused.
#ifndef PEQ_TABLES_LOUNGE_H
#define PEQ_TABLES_LOUNGE_H

#include "para_eq.h"

namespace peq {

inline constexpr PREDETEMIED_SCENES scene_lounge = {
    10,
    {
        {320, -55, 5, 1},
        {640, -15, 5, 0},
        {1250, -5, 5, 0},
        {2500, 15, 5, 0},
        {5000, 40, 5, 0},
        {10000, 25, 5, 0},
        {20000, 0, 5, 0},
        {40000, -25, 5, 0},
        {80000, 40, 5, 0},
        {160000, 15, 5, 2},
    },
};

}  // namespace peq

#endif  // PEQ_TABLES_LOUNGE_H
