// Scene 15, "r_b": 10 bands; Fc in 0.1 Hz, Gain in 0.1 dB, Q in tenths,
// type 0 peaking, 1 low shelf, 2 high shelf. Bands past the count are unused.
#ifndef PEQ_TABLES_R_B_H
#define PEQ_TABLES_R_B_H

#include "para_eq.h"

namespace peq {

inline constexpr PREDETEMIED_SCENES scene_r_b = {
    10,
    {
        {320, 20, 15, 0},
        {640, 45, 5, 0},
        {1250, 40, 5, 0},
        {2500, 0, 5, 0},
        {5000, -35, 5, 0},
        {10000, -25, 5, 0},
        {20000, 17, 5, 0},
        {40000, 18, 5, 0},
        {80000, 20, 5, 0},
        {160000, 17, 5, 2},
    },
};

}  // namespace peq

#endif  // PEQ_TABLES_R_B_H
