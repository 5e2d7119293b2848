// peq_limits.h - the limits of the instance arrays and the decoding of the
// routing fields, one definition each, for every stage that loops over
// channels, groups or bands.
#ifndef PEQ_LIMITS_H
#define PEQ_LIMITS_H

#include "para_eq.h"

namespace peq {

// Channels of the frame the arrays hold: the count, at most NPCMCHANS (a
// count below 1 gives no channel to loop over).
constexpr PEQ_I32 channels_held(PEQ_I32 channelnumber) {
    return channelnumber < NPCMCHANS ? channelnumber : NPCMCHANS;
}

// Bands of one group the arrays hold: a count clamped to 0..BANDSINGRP.
constexpr PEQ_I32 bands_held(PEQ_I32 count) {
    return count < 0 ? 0 : (count > BANDSINGRP ? BANDSINGRP : count);
}

// Groups the arrays hold: a count clamped to 0..NGROUPS.
constexpr PEQ_I32 groups_held(PEQ_I32 count) {
    return count < 0 ? 0 : (count > NGROUPS ? NGROUPS : count);
}

// Groups a manual list uses: its groups with a non-zero band count.
inline PEQ_I32 groups_in_list(const PEQ_PL *peq_list_ptr) {
    PEQ_I32 total = 0;
    for (PEQ_I32 grp = 0; grp < NGROUPS; ++grp) {
        if (peq_list_ptr->bandspergroup[grp] != 0) ++total;
    }
    return total;
}

// Bands in use over every group in use.
inline PEQ_I32 bands_in_layout(const Global_structure *global_ptr) {
    PEQ_I32 sum = 0;
    for (PEQ_I32 grp = 0; grp < groups_held(global_ptr->totalgrpnum); ++grp) {
        sum += global_ptr->grpinfo[grp];
    }
    return sum;
}

// premode 1..SCENESNUM selects a built-in scene; any other value is manual.
constexpr bool is_scene(PEQ_I32 premode) { return premode >= 1 && premode <= SCENESNUM; }

// Routing: channel i is equalised when bit i of chanmask is set, by the group
// in bits 3i..3i+2 of chanfilsel.
constexpr bool channel_enabled(PEQ_I32 chanmask, PEQ_I32 channel) {
    return ((chanmask >> channel) & 1) != 0;
}
constexpr PEQ_I32 group_of_channel(PEQ_I32 chanfilsel, PEQ_I32 channel) {
    return (chanfilsel >> (3 * channel)) & 7;
}

}  // namespace peq

#endif  // PEQ_LIMITS_H
