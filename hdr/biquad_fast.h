// biquad_fast.h - the cascade of a frame on fast signal paths, bit-exact to
// the plain kernels biquad and biquad2.
//
// Every path computes, for every sample of every enabled channel and every
// band of its group, exactly what peq_biquad's plain loop over the kernels
// computes: the same outputs and the same delay lines. They differ only in the
// order of independent work:
//
// - Band pipeline. The bands of one channel are a cascade, and each band is a
//   recurrence over time, so one band on its own is latency-bound. At step t
//   band j handles sample t - j: its input is what band j - 1 produced one
//   step earlier, so all (channel, band) sections of a step are independent.
//   A section is a "lane"; lane j * C + c is band j of the job's channel c, so
//   moving the outputs of a step up by C lanes gives the inputs of the next.
// - One domain for both widths. A 16-bit sample x enters as X = x * 2^16:
//   (b * x) >> 16 equals (b * X) >> 32, so both kernels are the 32-bit one,
//   and a 16-bit band's output sample y >> 16 enters the next band as
//   y & 0xFFFF0000.
// - 32-bit sums where they are exact. Each term (c * v) >> 32 with |v| <= 2^31
//   lies in [-|c|/2 - 1, |c|/2], so when the five coefficients of a section
//   have sum |c| <= 2^32 - 16 the exact sum lies inside 32 bits and a sum
//   modulo 2^32 is that sum. The SIMD paths run only channels whose sections
//   all pass this test (the scenes, every shelving band and every peaking
//   band up to +12 dB or with Q >= 1 do); a channel with a section that does
//   not runs alone through the scalar pipeline of biquad_serial.h, which
//   keeps 64-bit sums, while the frame's other channels stay on the lanes.
#ifndef PEQ_BIQUAD_FAST_H
#define PEQ_BIQUAD_FAST_H

#include <cstddef>
#include <cstdint>

#include "para_eq.h"

namespace peq {

enum class CascadePath : int32_t {
    reference = 0,  // the plain loop over biquad / biquad2
    portable = 1,   // band pipeline in scalar C++, 64-bit sums (tests, benchmarks)
    sse41 = 2,      // x86: 4 lanes of 32 bits
    avx2 = 3,       // x86: 8 lanes of 32 bits
    dsp = 4,        // the plain loop with the 32-bit-sum section kernels (biquad_dsp.h):
                    // DSP instructions on ARM, their portable definitions elsewhere
    neon = 5,       // AArch64, ARMv7-A with NEON: 4 lanes in place (biquad_neon.h)
};
constexpr int32_t kCascadePaths = 6;

const char *cascade_path_name(CascadePath path);

// True when this build has the path and this CPU can run it.
bool cascade_path_available(CascadePath path);

// The fastest available path, from the CPU's features (read on each call:
// a few loads, no OS service, no shared state written).
CascadePath cascade_path_best();

// The plain loop over biquad / biquad2, the reference of every path.
void cascade_plain(Global_structure *global_ptr);

// The plain loop over biquad_dsp / biquad2_dsp (CascadePath::dsp).
void cascade_plain_dsp(Global_structure *global_ptr);

// The paths that filter the frame buffer in place, section by section, with
// a few hundred bytes of stack (reference, dsp, neon); any other path runs the
// plain loop. What a frame calls on targets without the x86 lane cores,
// whose staging is not reachable from there.
void cascade_run_in_place(Global_structure *global_ptr, CascadePath path);

// peq_biquad on the given path: the frame buffer outputptr filtered in place,
// the delay lines of the instance updated. An unavailable path runs the
// portable one.
void cascade_run(Global_structure *global_ptr, CascadePath path);

// True when a section's five terms always sum inside 32 bits (see above).
bool section_sum_fits_32(const FILTER_COEF_FIXED &coef);

// --- What the lane cores share (internal to the signal path) ---

constexpr int32_t kMaxLanes = NPCMCHANS * BANDSINGRP;  // 80
constexpr int32_t kLaneRow = 96;      // lanes per row: room for every core's padding
constexpr int32_t kBankWidth = 8;     // the widest core's lanes: the driver fills whole vectors
constexpr int32_t kStageSteps = 32;   // pipeline steps per staged chunk
constexpr int32_t kStagePad = 8;      // lanes readable before a chunk's first sample
constexpr int32_t kCoreWords = kMaxLanes * 22;  // a core's own layout of the bank

// The sections of one job: C columns of H rows, lane L = row * C + column;
// lane L takes its input from lane L - C, the row below. A column holds one
// channel from row 0, or several stacked (longest first): a channel starting
// at row r > 0 takes its input at that lane from the inject rows, r steps
// after the frame's sample, instead of from the channel below it. The driver
// fills lanes 0 .. lane_fill(H, C) - 1 once per frame; lanes no channel
// uses, and the padding up to a whole vector, get zero coefficients and
// compute nothing anyone reads.
struct alignas(32) LaneBank {
    int32_t b0[kLaneRow], b1[kLaneRow], b2[kLaneRow], a1[kLaneRow], a2[kLaneRow];
    int32_t shift[kLaneRow];   // k, the scale shift: 2 or 5 (scale_shift; 2 in idle lanes)
    // Only where channels are stacked (LaneRun::inject set): ~0 where the
    // input is the row below's output, 0 where injected.
    int32_t keep[kLaneRow];
    // The delay line at the frame's start in the common domain (16-bit
    // inputs times 2^16). The portable core runs on it in place; the vector
    // cores turn it into their own state when a frame starts.
    int32_t x1[kLaneRow], x2[kLaneRow], y1[kLaneRow], y2[kLaneRow];
    // A vector core's layout, prepared on the first chunk of a frame
    // (coefficients, their copies and clamp constants as it reads them in the
    // loop, and the running state between chunks).
    alignas(32) int32_t core[kCoreWords];
    uint32_t injected;  // the core's vectors with a lane whose keep is 0, bit v for vector v
    uint32_t words;     // 1: the full vectors take their input terms from 16-bit words (AVX2)
};

constexpr int32_t lane_fill(int32_t bands, int32_t channels) {
    return (bands * channels + kBankWidth - 1) / kBankWidth * kBankWidth;
}

// One run of pipeline steps t0 .. t0 + steps - 1 of a job (a frame is
// count + lag(H - 1) steps, run in order from t0 = 0). Row j runs lag(j) =
// skew * j + skew - 1 steps behind the frame: skew 1, each row one step
// behind the row below; skew 2, two steps, so that a section's input is
// known a step before its output is due and only the feedback product a1 *
// y(n - 1) stays on the chain from one output to the next.
// in: row 0's inputs, C lanes a step (step t0 first: sample t0), with
// kStagePad readable lanes before it. inject: null, or one row of kLaneRow
// lanes a step holding the inputs of the lanes whose keep is 0 (the sample
// skew * j steps back for a channel starting at row j) and zero elsewhere.
// tail: out, one row of kLaneRow lanes a step; at step t lane L holds row j
// = L / C's output for sample t - lag(j) of its stream whenever 0 <= t -
// lag(j) < count (other lanes hold anything). xmask: 0xFFFF0000 for 16-bit
// samples, else ~0.
struct LaneRun {
    int32_t channels;  // C, the columns, 1..8
    int32_t bands;     // H, the rows, 1..; H * C fits the core's vectors
    int32_t skew;      // 1, or 2 on the vector cores for jobs of few vectors (kSkewVectors)
    ptrdiff_t t0;
    ptrdiff_t steps;   // 1..kShortJobSteps (biquad_fast.cpp)
    ptrdiff_t count;   // samples per channel in the frame
    int32_t xmask;
    const int32_t *in;
    const int32_t *inject;
    int32_t *tail;
};

using LaneCore = void (*)(LaneBank &bank, const LaneRun &run);

// The most vectors a step for which the vector cores take skew 2. Measured
// (mono and stereo, 1024 samples): one vector 12-30 % faster than skew 1;
// two no faster in the 32x32 form, and slower on 64-sample frames (twice
// the fill steps). kSkewVectors: AVX2's 16-bit jobs, whose full vectors
// take the words form there (two vectors: mono 9-10 bands and stereo 5-8,
// 8-14 % faster than skew 1's words form; three, stereo 9-10 bands, no
// faster at 1024 samples and 14 % slower at 64), and its 32-bit jobs whose
// second vector is a half one (mono 10 bands 11-13 % faster).
// kSkewVectorsAny: every other job.
constexpr int32_t kSkewVectors = 2;
constexpr int32_t kSkewVectorsAny = 1;

// The most columns (channels side by side) of an SSE4.1 job: wider jobs are
// run as jobs of four. Four columns of ten bands are ten 4-lane vectors a
// step already, and eight measured no faster a section-sample (1.33-1.44 ns
// against 1.35-1.46, 10 bands), while every column count's instances of the
// core cost minutes of compile time.
constexpr int32_t kSse41Columns = 4;

// Skew 2 also takes H more steps a frame (its fill, 2H - 1 steps, masked),
// which short frames do not earn back. Measured on one vector (AVX2, mono 8
// and 4 bands, stereo 4 bands; 16 to 1024 samples): a skew-2 step costs
// 0.73 of a skew-1 one, and the frame H + 6.5 skew-2 steps more, so skew 2
// pays from count = 2.5 H + 16 samples on (8 bands: 36; 4 bands: 26).
constexpr bool skew2_pays(ptrdiff_t count, int32_t bands) { return 2 * count > 5 * bands + 32; }

// The band pipeline in scalar C++, 64-bit sums: the reference of the SIMD
// lane cores. No frame reaches it (cascade_path_best never picks the portable
// path); the tests and benchmarks run it through cascade_run.
void lane_core_portable(LaneBank &bank, const LaneRun &run);
#if defined(PEQ_HAVE_X86_PATHS)
void lane_core_sse41(LaneBank &bank, const LaneRun &run);
void lane_core_avx2(LaneBank &bank, const LaneRun &run);
// Jobs of C channels on SSE4.1, up to kSse41Columns (lane_core_sse41 picks one
// by run.channels).
void lane_core_sse41_c1(LaneBank &bank, const LaneRun &run);
void lane_core_sse41_c2(LaneBank &bank, const LaneRun &run);
void lane_core_sse41_c3(LaneBank &bank, const LaneRun &run);
void lane_core_sse41_c4(LaneBank &bank, const LaneRun &run);
// Jobs of C channels on AVX2 (lane_core_avx2 picks one by run.channels).
void lane_core_avx2_c1(LaneBank &bank, const LaneRun &run);
void lane_core_avx2_c2(LaneBank &bank, const LaneRun &run);
void lane_core_avx2_c3(LaneBank &bank, const LaneRun &run);
void lane_core_avx2_c4(LaneBank &bank, const LaneRun &run);
void lane_core_avx2_c5(LaneBank &bank, const LaneRun &run);
void lane_core_avx2_c6(LaneBank &bank, const LaneRun &run);
void lane_core_avx2_c7(LaneBank &bank, const LaneRun &run);
void lane_core_avx2_c8(LaneBank &bank, const LaneRun &run);
// AVX2's one-vector jobs of W/2 + 1 .. W lanes at skew 2 (the lane core's
// two half vectors: one or two channels, four channels' two bands, eight
// channels' one band) as one zmm of eight 64-bit lanes, on the half
// vectors' layout of the bank (biquad_lanes_avx512.cpp). Called only where
// lane_zmm_available().
void lane_core_avx512_halves(LaneBank &bank, const LaneRun &run);
// The same chain for AVX2's one-vector jobs of W/2 lanes or fewer at skew 2
// (one half vector: mono 1-4 bands, stereo 1-2, three or four channels' one
// band) as one ymm of four 64-bit lanes (AVX-512 VL).
void lane_core_avx512_half(LaneBank &bank, const LaneRun &run);
#endif

// True when this CPU has AVX-512 F, VL, DQ and BW (and this build the x86
// paths) and the 64-bit lanes above are allowed: AVX2's one-vector jobs at
// skew 2 then take them in place of the half vectors.
bool lane_zmm_available();
// Allows (the default) or forbids the 64-bit lanes, so that tests and
// benchmarks hold them to the half vectors on one machine. Not for frames
// in flight: set it while no cascade runs.
void lane_zmm_allow(bool allowed);

}  // namespace peq

#endif  // PEQ_BIQUAD_FAST_H
