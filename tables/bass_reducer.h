// Scene 3, "bass_reducer": 5 bands; Fc in 0.1 Hz, Gain in 0.1 dB, Q in tenths,
// type 0 peaking, 1 low shelf, 2 high shelf. Bands past the count are unused.
#ifndef PEQ_TABLES_BASS_REDUCER_H
#define PEQ_TABLES_BASS_REDUCER_H

#include "para_eq.h"

namespace peq {

inline constexpr PREDETEMIED_SCENES scene_bass_reducer = {
    5,
    {
        {320, -50, 5, 1},
        {640, -40, 5, 0},
        {1250, -30, 5, 0},
        {2500, -20, 5, 0},
        {5000, -10, 5, 0},
        {0, 0, 0, 0},
        {0, 0, 0, 0},
        {0, 0, 0, 0},
        {0, 0, 0, 0},
        {0, 0, 0, 0},
    },
};

}  // namespace peq

#endif  // PEQ_TABLES_BASS_REDUCER_H
