// Scene 13, "piano": 10 bands; Fc in 0.1 Hz, Gain in 0.1 dB, Q in tenths,
// type 0 peaking, 1 low shelf, 2 high shelf. Bands past the count are unused.
#ifndef PEQ_TABLES_PIANO_H
#define PEQ_TABLES_PIANO_H

#include "para_eq.h"

namespace peq {

inline constexpr PREDETEMIED_SCENES scene_piano = {
    10,
    {
        {320, 30, 50, 1},
        {640, 20, 5, 0},
        {1250, -35, 5, 0},
        {2500, 25, 5, 0},
        {5000, 30, 5, 0},
        {10000, -25, 10, 0},
        {20000, 25, 5, 0},
        {40000, 35, 5, 0},
        {80000, 20, 5, 0},
        {160000, 35, 5, 2},
    },
};

}  // namespace peq

#endif  // PEQ_TABLES_PIANO_H
