// Scene 17, "small_speakers": 10 bands; Fc in 0.1 Hz, Gain in 0.1 dB, Q in tenths,
// type 0 peaking, 1 low shelf, 2 high shelf. Bands past the count are unused.
#ifndef PEQ_TABLES_SMALL_SPEAKERS_H
#define PEQ_TABLES_SMALL_SPEAKERS_H

#include "para_eq.h"

namespace peq {

inline constexpr PREDETEMIED_SCENES scene_small_speakers = {
    10,
    {
        {320, 60, 5, 1},
        {640, 45, 5, 2},
        {1250, -10, 5, 2},
        {2500, -10, 5, 2},
        {5000, -10, 5, 2},
        {10000, -10, 5, 2},
        {20000, -10, 5, 2},
        {40000, -10, 5, 2},
        {80000, -10, 5, 2},
        {160000, -10, 5, 2},
    },
};

}  // namespace peq

#endif  // PEQ_TABLES_SMALL_SPEAKERS_H
