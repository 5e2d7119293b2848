// Scene 22, "flat": 10 bands; Fc in 0.1 Hz, Gain in 0.1 dB, Q in tenths,
// type 0 peaking, 1 low shelf, 2 high shelf. Bands past the count are unused.
#ifndef PEQ_TABLES_FLAT_H
#define PEQ_TABLES_FLAT_H

#include "para_eq.h"

namespace peq {

inline constexpr PREDETEMIED_SCENES scene_flat = {
    10,
    {
        {320, 0, 5, 0},
        {640, 0, 5, 0},
        {1250, 0, 5, 0},
        {2500, 0, 5, 0},
        {5000, 0, 5, 0},
        {10000, 0, 5, 0},
        {20000, 0, 5, 0},
        {40000, 0, 5, 0},
        {80000, 0, 5, 0},
        {160000, 0, 5, 0},
    },
};

}  // namespace peq

#endif  // PEQ_TABLES_FLAT_H
