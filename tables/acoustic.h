// Scene 1, "acoustic": 10 bands; Fc in 0.1 Hz, Gain in 0.1 dB, Q in tenths,
// type 0 peaking, 1 low shelf, 2 high shelf. Bands past the count are unused.
#ifndef PEQ_TABLES_ACOUSTIC_H
#define PEQ_TABLES_ACOUSTIC_H

#include "para_eq.h"

namespace peq {

inline constexpr PREDETEMIED_SCENES scene_acoustic = {
    10,
    {
        {320, 40, 5, 1},
        {640, 40, 5, 0},
        {1250, 30, 5, 0},
        {2500, 5, 5, 0},
        {5000, 18, 5, 0},
        {10000, 10, 5, 0},
        {20000, 25, 5, 0},
        {40000, 40, 5, 0},
        {80000, 39, 5, 0},
        {160000, 18, 5, 2},
    },
};

}  // namespace peq

#endif  // PEQ_TABLES_ACOUSTIC_H
