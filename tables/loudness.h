// Scene 11, "loudness": 10 bands; Fc in 0.1 Hz, Gain in 0.1 dB, Q in tenths,
// type 0 peaking, 1 low shelf, 2 high shelf. Bands past the count are unused.
#ifndef PEQ_TABLES_LOUDNESS_H
#define PEQ_TABLES_LOUDNESS_H

#include "para_eq.h"

namespace peq {

inline constexpr PREDETEMIED_SCENES scene_loudness = {
    10,
    {
        {320, 60, 5, 1},
        {640, 40, 5, 0},
        {1250, -10, 15, 0},
        {2500, 20, 50, 0},
        {5000, -10, 5, 0},
        {10000, 10, 5, 0},
        {20000, 0, 5, 0},
        {40000, -50, 5, 0},
        {80000, 85, 15, 0},
        {160000, 30, 5, 0},
    },
};

}  // namespace peq

#endif  // PEQ_TABLES_LOUDNESS_H
