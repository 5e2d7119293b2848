// Scene 8, "hip_hop": 10 bands; Fc in 0.1 Hz, Gain in 0.1 dB, Q in tenths,
// type 0 peaking, 1 low shelf, 2 high shelf. Bands past the count are unused.
#ifndef PEQ_TABLES_HIP_HOP_H
#define PEQ_TABLES_HIP_HOP_H

#include "para_eq.h"

namespace peq {

inline constexpr PREDETEMIED_SCENES scene_hip_hop = {
    10,
    {
        {320, 35, 5, 1},
        {640, 35, 5, 0},
        {1250, -15, 15, 0},
        {2500, 30, 20, 0},
        {5000, -10, 5, 0},
        {10000, -10, 5, 0},
        {20000, 25, 25, 0},
        {40000, -15, 15, 0},
        {80000, 20, 5, 0},
        {160000, 30, 5, 2},
    },
};

}  // namespace peq

#endif  // PEQ_TABLES_HIP_HOP_H
