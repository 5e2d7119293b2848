// Scene 10, "latin": 10 bands; Fc in 0.1 Hz, Gain in 0.1 dB, Q in tenths,
// type 0 peaking, 1 low shelf, 2 high shelf. Bands past the count are unused.
#ifndef PEQ_TABLES_LATIN_H
#define PEQ_TABLES_LATIN_H

#include "para_eq.h"

namespace peq {

inline constexpr PREDETEMIED_SCENES scene_latin = {
    10,
    {
        {320, 55, 5, 1},
        {640, 40, 5, 0},
        {1250, 0, 5, 0},
        {2500, 30, 15, 0},
        {5000, -25, 5, 0},
        {10000, -25, 5, 0},
        {20000, -25, 5, 0},
        {40000, 0, 5, 0},
        {80000, 40, 5, 2},
        {160000, 35, 5, 2},
    },
};

}  // namespace peq

#endif  // PEQ_TABLES_LATIN_H
