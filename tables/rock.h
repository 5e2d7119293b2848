// Scene 16, "rock": 10 bands; Fc in 0.1 Hz, Gain in 0.1 dB, Q in tenths,
// type 0 peaking, 1 low shelf, 2 high shelf. Bands past the count are unused.
#ifndef PEQ_TABLES_ROCK_H
#define PEQ_TABLES_ROCK_H

#include "para_eq.h"

namespace peq {

inline constexpr PREDETEMIED_SCENES scene_rock = {
    10,
    {
        {320, 50, 5, 0},
        {640, 20, 5, 0},
        {1250, 20, 5, 0},
        {2500, 10, 5, 0},
        {5000, -10, 5, 0},
        {10000, -15, 5, 0},
        {20000, 0, 5, 2},
        {40000, 34, 5, 2},
        {80000, 10, 5, 2},
        {160000, 10, 5, 2},
    },
};

}  // namespace peq

#endif  // PEQ_TABLES_ROCK_H
