// profile_convert.h - bands defined as the audio-EQ cookbook defines them
// (AutoEQ, Equalizer APO, REW, PipeWire's filter-chain) converted into the
// library's own band definitions.
//
// The library's peaking band of quality Q is the cookbook's peaking filter of
// quality Q / 10^(|G|/40): the two differ only in how Q is read, so a cookbook
// peak converts exactly (Q x 10^(|G|/40)) up to the rounding of Q to tenths.
// The library's shelves have a fixed slope (Q 1/sqrt 2) and their frequency is
// the pole (boost) or zero (cut) frequency, where the cookbook names the
// midpoint of the slope. A cookbook shelf of Q 1/sqrt 2 converts exactly by
// moving the frequency (tan(pi fc/fs) scaled by 10^(-|G|/80) for a low shelf,
// 10^(+|G|/80) for a high shelf); other slopes are fitted: the corner and the
// gain that give the smallest worst deviation over 20 Hz..20 kHz at the
// stream's rate. docs/profiles.md derives both.
//
// Standard library only; every response here is computed in double precision
// from the formulas, without the library's quantisation.
#ifndef PEQ_TOOLS_PROFILE_CONVERT_H
#define PEQ_TOOLS_PROFILE_CONVERT_H

#include <vector>

#include "settings.h"

namespace peq_settings {

// Worst deviations up to this size are within what the library's records hold
// and are not reported.
inline constexpr double kReportDb = 0.05;

// The range the conversion matches: 20 Hz to 20 kHz, or to just below half
// the rate when that is lower.
double check_low_hz();
double check_high_hz(int samplerate);

// Linear magnitude in dB of the band in the library's definition, computed in
// double precision: type, frequency in Hz, gain in dB, the library's Q.
double ours_db(BandType type, double fc_hz, double gain_db, double q, double f_hz, double fs);
double ours_db(const Band &band, double f_hz, double fs);

// The cookbook's magnitude in dB of `f` (its Q, or its bandwidth in octaves
// resolved at fs).
double cookbook_db(const CookbookFilter &f, double f_hz, double fs);

// Cookbook Q of a peak given as bandwidth in octaves between the midpoint-gain
// frequencies, at fs: 1/Q = 2 sinh(ln2/2 * BW * w0 / sin w0).
double q_from_bw_oct(double bw_oct, double f0_hz, double fs);
// Cookbook Q of a shelf of slope S (S = 1: the steepest monotonic shelf):
// 1/Q = sqrt((A + 1/A)(1/S - 1) + 2), A = 10^(G/40).
double shelf_q_from_slope(double slope, double gain_db);
// The cookbook's slope S of a shelf of quality Q (the inverse of the above).
double shelf_slope_from_q(double q, double gain_db);
// The midpoint frequency of a shelf given by its corner (Equalizer APO's
// LS/HS with a Q or slope): corner x 10^(|G|/80/S) for a low shelf, divided
// by it for a high shelf.
double shelf_centre_from_corner(BandType type, double corner_hz, double gain_db, double slope);

// A cookbook filter in the library's definition, before rounding to tenths.
struct Converted {
    BandType type = BandType::peak;
    double fc_hz = 0, gain_db = 0, q = kDefaultQ;
    // Worst deviation of this (unrounded) band from the cookbook filter over
    // the checked range, dB. Peaks and shelves of Q 1/sqrt 2 are exact (0).
    double fit_db = 0;
};
Converted convert_cookbook(const CookbookFilter &f, int samplerate);

// Worst |a - b| in dB over the checked range at `samplerate`, on a log grid
// dense enough for the narrowest band involved (`fc_hz`, our `q`).
double worst_deviation_db(const CookbookFilter &reference, const Band &band, int samplerate);
double worst_rounding_db(BandType type, double fc_hz, double gain_db, double q, const Band &band,
                         int samplerate);

}  // namespace peq_settings

#endif  // PEQ_TOOLS_PROFILE_CONVERT_H
