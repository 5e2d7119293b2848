// biquad_fast.cpp - the cascade paths: path choice, the plain loop, jobs,
// staging, and the portable lane core (reached only by the tests and the
// benchmarks). See biquad_fast.h for why every path is exact.
//
// Scaling and overflow (portable core). Terms are the upper words of exact
// 32x32 products, summed in 64 bits, scaled by 2^k and saturated to 31 bits,
// as in the plain kernels; it is their arithmetic lane by lane.
#include "biquad_fast.h"

#include "biquad.h"
#include "biquad_dsp.h"
#include "biquad_neon.h"
#include "fixed_ops.h"
#include "fixed_ops_dsp.h"
#include "peq_limits.h"

#include <type_traits>

namespace peq {

namespace {

// Channel i of the frame (count > 0 samples) through its first `bands` bands
// of group grp with the plain kernels (Dsp: the 32-bit-sum kernels), in place.
template <bool Dsp = false>
void plain_channel(Global_structure *inst, PEQ_I32 i, PEQ_I32 grp, PEQ_I32 bands) {
    const PEQ_I32 count = inst->blknum;
    const bool interleaved = inst->blkmode == PPP_INTERLEAVE;
    const PEQ_I32 stride = interleaved ? inst->channelnumber : 1;
    const ptrdiff_t start = interleaved ? i : static_cast<ptrdiff_t>(i) * count;
    for (PEQ_I32 j = 0; j < bands; ++j) {
        const FILTER_COEF_FIXED *c = &inst->filter_coef[grp][j];
        // The choice is made here rather than in biquad_dsp, so that the two
        // kernels' frames never stack.
        const bool sum32 = Dsp && section_sum_fits_32(*c);
        if (inst->bitwidth == INPUTBITS) {
            PEQ_I16 *x = static_cast<PEQ_I16 *>(inst->outputptr) + start;
            if (sum32) {
                biquad_sum32(x, x, c, &inst->filter_vars_16[i][j], stride, count);
            } else {
                biquad(x, x, c, &inst->filter_vars_16[i][j], stride, count);
            }
        } else {
            PEQ_I32 *x = static_cast<PEQ_I32 *>(inst->outputptr) + start;
            if (sum32) {
                biquad2_sum32(x, x, c, &inst->filter_vars[i][j], stride, count);
            } else {
                biquad2(x, x, c, &inst->filter_vars[i][j], stride, count);
            }
        }
    }
}

}  // namespace

// The plain loop: every enabled channel through its group, band by band.
void cascade_plain(Global_structure *global_ptr) {
    const PEQ_I32 chans = channels_held(global_ptr->channelnumber);
    // An empty frame may come with null buffers: form no pointer into them.
    if (global_ptr->blknum <= 0) return;
    for (PEQ_I32 i = 0; i < chans; ++i) {
        if (!channel_enabled(global_ptr->chanmask, i)) continue;
        const PEQ_I32 grp = group_of_channel(global_ptr->chanfilsel, i);
        plain_channel(global_ptr, i, grp, bands_held(global_ptr->grpinfo[grp]));
    }
}

void cascade_plain_dsp(Global_structure *global_ptr) {
    const PEQ_I32 chans = channels_held(global_ptr->channelnumber);
    if (global_ptr->blknum <= 0) return;
    for (PEQ_I32 i = 0; i < chans; ++i) {
        if (!channel_enabled(global_ptr->chanmask, i)) continue;
        const PEQ_I32 grp = group_of_channel(global_ptr->chanfilsel, i);
        plain_channel<true>(global_ptr, i, grp, bands_held(global_ptr->grpinfo[grp]));
    }
}

void cascade_run_in_place(Global_structure *global_ptr, CascadePath path) {
    if (path == CascadePath::dsp) {
        cascade_plain_dsp(global_ptr);
    } else if (path == CascadePath::neon && neon_available()) {
        cascade_neon(global_ptr);
    } else {
        cascade_plain(global_ptr);
    }
}

// The band pipeline (jobs, staging, lane cores): built where lane cores
// run it, x86-64 (PEQ_LANE_PIPELINE); other targets' frames filter in
// place and their libraries hold none of it.
#if defined(PEQ_LANE_PIPELINE)
namespace {

// A 16-bit sample or delay-line pattern in the common domain: x * 2^16.
int32_t widen16(int32_t pattern) {
    return static_cast<int32_t>(static_cast<uint32_t>(pattern) << 16);
}

// One job: the channels of a frame that share the lanes, whatever their band
// counts. Lane L = j * C + c is band j of channel c; a channel with fewer
// than B bands leaves its upper lanes idle (zero coefficients) and is read
// out from its own last band.
struct Job {
    int32_t channels = 0;
    int32_t bands = 0;                // B, the largest band count
    int32_t chan[NPCMCHANS] = {};     // frame channel of lane channel c
    int32_t group[NPCMCHANS] = {};    // its group
    int32_t nbands[NPCMCHANS] = {};   // its band count, 1..B
};

// The lanes the job uses, once per frame: its sections' coefficients and
// delay lines, zero coefficients elsewhere up to a whole vector.
template <typename V>
void load_bank(const Global_structure *inst, const Job &job, const V (*vars)[BANDSINGRP],
               LaneBank &bank) {
    constexpr bool sixteen = std::is_same<V, FILTER_VARS_16>::value;
    const int32_t C = job.channels;
    const int32_t lanes = lane_fill(job.bands, C);
    for (int32_t L = 0; L < lanes; ++L) {
        bank.b0[L] = bank.b1[L] = bank.b2[L] = bank.a1[L] = bank.a2[L] = 0;
        bank.x1[L] = bank.x2[L] = bank.y1[L] = bank.y2[L] = 0;
        bank.shift[L] = 2;
    }
    for (int32_t c = 0; c < C; ++c) {
        const FILTER_COEF_FIXED *k = inst->filter_coef[job.group[c]];
        const V *v = vars[job.chan[c]];
        for (int32_t j = 0, L = c; j < job.nbands[c]; ++j, L += C) {
            bank.b0[L] = k[j].b0;
            bank.b1[L] = k[j].b1;
            bank.b2[L] = k[j].b2;
            bank.a1[L] = k[j].a1;
            bank.a2[L] = k[j].a2;
            bank.shift[L] = scale_shift(k[j].scalefactor);
            bank.x1[L] = sixteen ? widen16(v[j].x1) : v[j].x1;
            bank.x2[L] = sixteen ? widen16(v[j].x2) : v[j].x2;
            bank.y1[L] = v[j].y1;
            bank.y2[L] = v[j].y2;
        }
    }
    for (int32_t L = 0; L < lanes; ++L) {
        bank.pow2[L] = 1 << bank.shift[L];
        bank.sat_lo[L] = -((1 << 30) >> bank.shift[L]);
        bank.sat_hi[L] = (1 << 30) >> bank.shift[L];
    }
}

// The delay lines a frame leaves, read from the pipeline's rows: band j's
// outputs for the last two samples (rows count - 1 + j and count - 2 + j),
// and as its inputs those of band j - 1, or the frame's own for band 0.
struct Records {
    int32_t y1[kLaneRow], y2[kLaneRow];  // lane order, common domain
    int32_t in1[NPCMCHANS], in2[NPCMCHANS];  // band 0's last two inputs
};

template <typename V>
void store_records(const Job &job, V (*vars)[BANDSINGRP], const Records &rec, ptrdiff_t count,
                   int32_t xmask) {
    constexpr bool sixteen = std::is_same<V, FILTER_VARS_16>::value;
    // The record keeps a 16-bit input pattern zero-extended.
    auto pattern = [](int32_t x) {
        return sixteen ? static_cast<int32_t>(static_cast<uint32_t>(x) >> 16) : x;
    };
    const int32_t C = job.channels;
    for (int32_t c = 0; c < C; ++c) {
        V *v = vars[job.chan[c]];
        for (int32_t j = 0, L = c; j < job.nbands[c]; ++j, L += C) {
            const int32_t x1 = j == 0 ? rec.in1[c] : (rec.y1[L - C] & xmask);
            const int32_t x2 = j == 0 ? rec.in2[c] : (rec.y2[L - C] & xmask);
            // After a single sample the older half of the line is the old
            // newer half, still in the record.
            v[j].x2 = count >= 2 ? pattern(x2) : v[j].x1;
            v[j].y2 = count >= 2 ? rec.y2[L] : v[j].y1;
            v[j].x1 = pattern(x1);
            v[j].y1 = rec.y1[L];
        }
    }
}

bool channel_fits_32(const Global_structure *inst, PEQ_I32 m, PEQ_I32 bands) {
    for (PEQ_I32 j = 0; j < bands; ++j) {
        if (!section_sum_fits_32(inst->filter_coef[m][j])) return false;
    }
    return true;
}

LaneCore core_of(CascadePath path) {
#if defined(PEQ_HAVE_X86_PATHS)
    if (path == CascadePath::avx2) return lane_core_avx2;
    if (path == CascadePath::sse41) return lane_core_sse41;
#else
    (void)path;
#endif
    return lane_core_portable;
}

// What a job's steps cost, in vectors of `width` lanes: one per vector, but
// no fewer than about three, the latency of a step's chain.
int32_t job_cost(int32_t channels, int32_t bands, int32_t width) {
    const int32_t vectors = (channels * bands + width - 1) / width;
    return vectors > 3 ? vectors : 3;
}

// The job, or its channels in two jobs by band count where that costs fewer
// vector steps (channels with fewer bands leave lanes idle). Returns the
// number of jobs written to parts.
int32_t split_job(const Job &job, int32_t width, Job (&parts)[2]) {
    parts[0] = job;
    const int32_t C = job.channels;
    int32_t order[NPCMCHANS];  // lane channels by band count, most first
    for (int32_t c = 0; c < C; ++c) order[c] = c;
    for (int32_t a = 1; a < C; ++a) {
        for (int32_t b = a; b > 0 && job.nbands[order[b]] > job.nbands[order[b - 1]]; --b) {
            const int32_t swap = order[b];
            order[b] = order[b - 1];
            order[b - 1] = swap;
        }
    }
    int32_t best = job_cost(C, job.bands, width), at = 0;
    for (int32_t p = 1; p < C; ++p) {
        const int32_t cost = job_cost(p, job.bands, width) +
                             job_cost(C - p, job.nbands[order[p]], width);
        if (cost < best) {
            best = cost;
            at = p;
        }
    }
    if (at == 0) return 1;
    parts[0] = Job{};
    parts[1] = Job{};
    for (int32_t k = 0; k < C; ++k) {
        Job &to = parts[k < at ? 0 : 1];
        const int32_t c = order[k];
        to.chan[to.channels] = job.chan[c];
        to.group[to.channels] = job.group[c];
        to.nbands[to.channels] = job.nbands[c];
        to.bands = job.nbands[c] > to.bands ? job.nbands[c] : to.bands;
        ++to.channels;
    }
    return 2;
}

// A frame sample in the common domain, and back.
int32_t to_lane(PEQ_I16 x) { return widen16(x); }
int32_t to_lane(PEQ_I32 x) { return x; }
void from_lane(int32_t y, PEQ_I16 &out) { out = static_cast<PEQ_I16>(y >> 16); }
void from_lane(int32_t y, PEQ_I32 &out) { out = y; }

template <typename S, int32_t N>
void stage_run(const S *__restrict src, int32_t *__restrict to) {
    for (int32_t k = 0; k < N; ++k) to[k] = to_lane(src[k]);
}

// A row word loaded whole: y >> 16 of a 16-bit frame would otherwise become
// a 16-bit load from the upper half of a word the core has just stored as
// part of a vector, which the store buffer cannot forward (a stall of each
// output sample).
int32_t whole(const int32_t *p) {
    int32_t v = *p;
    __asm__("" : "+r"(v));
    return v;
}

// One step's outputs to C adjacent samples: a loop of fixed length, which
// the compiler vectorises.
template <typename S, int32_t C>
void write_step(const int32_t *__restrict row, S *__restrict dst) {
    for (int32_t c = 0; c < C; ++c) from_lane(row[c], dst[c]);
}

// The write-back of a chunk channel by channel, for jobs whose channels have
// different band counts: step t finished sample t - lag[c] of channel c.
template <typename S, int32_t C>
void write_back_each(S *frame, const ptrdiff_t *start, const int32_t *lag,
                     const int32_t *out_lane, const int32_t *tail, ptrdiff_t t0, ptrdiff_t steps,
                     ptrdiff_t count, ptrdiff_t step_stride) {
    for (int32_t c = 0; c < C; ++c) {
        const ptrdiff_t from = t0 > lag[c] ? t0 : lag[c];
        const ptrdiff_t to = t0 + steps < count + lag[c] ? t0 + steps : count + lag[c];
        S *dst = frame + start[c] + (from - lag[c]) * step_stride;
        const int32_t *row = tail + (from - t0) * kLaneRow + out_lane[c];
        for (ptrdiff_t t = from; t < to; ++t, dst += step_stride, row += kLaneRow) {
            from_lane(whole(row), *dst);
        }
    }
}

// Runs one job over the frame through the lane core, staged in chunks of
// kStageSteps steps: inputs in the common domain, C lanes a step. The
// sample type and C are template parameters so that the staging and
// write-back loops unroll over the channels.
template <typename S, int32_t C>
void run_job_c(Global_structure *inst, const Job &job, LaneCore core) {
    constexpr bool sixteen = sizeof(S) == 2;
    const int32_t B = job.bands;
    const ptrdiff_t count = inst->blknum;
    const bool interleaved = inst->blkmode == PPP_INTERLEAVE;
    const ptrdiff_t step_stride = interleaved ? inst->channelnumber : 1;
    ptrdiff_t start[C];
    for (int32_t c = 0; c < C; ++c) {
        start[c] = interleaved ? job.chan[c] : static_cast<ptrdiff_t>(job.chan[c]) * count;
    }
    S *const frame = static_cast<S *>(inst->outputptr);
    // Interleaved frames whose channels are all in this job, in order.
    bool contiguous = interleaved && step_stride == C;
    for (int32_t c = 0; c < C; ++c) contiguous = contiguous && start[c] == c;
    // Channel c's outputs come from lane (nbands - 1) * C + c, nbands - 1
    // steps after its samples went in.
    int32_t out_lane[C], lag[C];
    bool one_lag = true;  // every channel has B bands: a step's outputs are one row run
    for (int32_t c = 0; c < C; ++c) {
        lag[c] = job.nbands[c] - 1;
        out_lane[c] = lag[c] * C + c;
        one_lag = one_lag && lag[c] == B - 1;
    }

    alignas(32) LaneBank bank;
    if constexpr (sixteen) {
        load_bank(inst, job, inst->filter_vars_16, bank);
    } else {
        load_bank(inst, job, inst->filter_vars, bank);
    }
    alignas(32) int32_t stage[kStagePad + kStageSteps * NPCMCHANS + kStagePad];
    alignas(32) int32_t tail[kStageSteps * kLaneRow];
    Records rec{};  // a one-sample frame leaves the second halves unset
    // The lanes before a chunk's first sample and those of the steps after
    // the frame's last are read, never used: defined values all the same.
    for (int32_t &w : stage) w = 0;

    LaneRun run{};
    run.channels = C;
    run.bands = B;
    run.count = count;
    run.xmask = sixteen ? static_cast<int32_t>(0xFFFF0000u) : -1;
    run.in = stage + kStagePad;
    run.tail = tail;
    const ptrdiff_t total = count + B - 1;  // the last band ends B - 1 steps late
    for (ptrdiff_t t0 = 0; t0 < total; t0 += kStageSteps) {
        const ptrdiff_t steps = total - t0 < kStageSteps ? total - t0 : kStageSteps;
        const ptrdiff_t fresh = count - t0 < steps ? (count - t0 > 0 ? count - t0 : 0) : steps;
        const S *src = frame + t0 * step_stride;
        if (contiguous && fresh == kStageSteps) {
            // The job's samples of a whole chunk are one run of the frame: a
            // loop of fixed length, which the compiler vectorises.
            stage_run<S, kStageSteps * C>(src, stage + kStagePad);
        } else if (interleaved) {
            int32_t *to = stage + kStagePad;
            for (ptrdiff_t s = 0; s < fresh; ++s, src += step_stride, to += C) {
                for (int32_t c = 0; c < C; ++c) to[c] = to_lane(src[start[c]]);
            }
        } else {
            // Block layout: each channel's samples are one run.
            for (int32_t c = 0; c < C; ++c) {
                const S *from = frame + start[c] + t0;
                int32_t *to = stage + kStagePad + c;
                for (ptrdiff_t s = 0; s < fresh; ++s, to += C) *to = to_lane(from[s]);
            }
        }
        // Band 0's last two inputs, before the write-back overwrites them.
        for (ptrdiff_t n = count - 2; n < count; ++n) {
            if (n < t0 || n >= t0 + fresh) continue;
            const int32_t *at = stage + kStagePad + (n - t0) * C;
            for (int32_t c = 0; c < C; ++c) (n == count - 1 ? rec.in1 : rec.in2)[c] = at[c];
        }
        run.t0 = t0;
        run.steps = steps;
        core(bank, run);
        // Step t finished sample t - lag of channel c.
        if (one_lag && contiguous) {
            // A step's outputs are C adjacent lanes and C adjacent samples.
            const ptrdiff_t from = t0 > B - 1 ? t0 : B - 1;
            S *__restrict dst = frame + (from - (B - 1)) * C;
            const int32_t *__restrict row = tail + (from - t0) * kLaneRow + (B - 1) * C;
            for (ptrdiff_t t = from; t < t0 + steps; ++t, dst += C, row += kLaneRow) {
                write_step<S, C>(row, dst);
            }
        } else if (one_lag && interleaved) {
            const ptrdiff_t from = t0 > B - 1 ? t0 : B - 1;
            const ptrdiff_t to = t0 + steps;
            S *dst = frame + (from - (B - 1)) * step_stride;
            const int32_t *row = tail + (from - t0) * kLaneRow + (B - 1) * C;
            for (ptrdiff_t t = from; t < to; ++t, dst += step_stride, row += kLaneRow) {
                for (int32_t c = 0; c < C; ++c) from_lane(whole(row + c), dst[start[c]]);
            }
        } else {
            write_back_each<S, C>(frame, start, lag, out_lane, tail, t0, steps, count, step_stride);
        }
        // Every band's last two outputs, for the delay lines.
        if (t0 + steps >= count - 1) {
            for (int32_t j = 0; j < B; ++j) {
                for (ptrdiff_t t = count - 2 + j; t < count + j; ++t) {
                    if (t < t0 || t >= t0 + steps) continue;
                    const int32_t *row = tail + (t - t0) * kLaneRow + j * C;
                    int32_t *to = (t == count - 1 + j ? rec.y1 : rec.y2) + j * C;
                    for (int32_t c = 0; c < C; ++c) to[c] = row[c];
                }
            }
        }
    }
    if constexpr (sixteen) {
        store_records(job, inst->filter_vars_16, rec, count, run.xmask);
    } else {
        store_records(job, inst->filter_vars, rec, count, run.xmask);
    }
}

template <typename S>
void run_job_s(Global_structure *inst, const Job &job, LaneCore core) {
    switch (job.channels) {
        case 1: run_job_c<S, 1>(inst, job, core); break;
        case 2: run_job_c<S, 2>(inst, job, core); break;
        case 3: run_job_c<S, 3>(inst, job, core); break;
        case 4: run_job_c<S, 4>(inst, job, core); break;
        case 5: run_job_c<S, 5>(inst, job, core); break;
        case 6: run_job_c<S, 6>(inst, job, core); break;
        case 7: run_job_c<S, 7>(inst, job, core); break;
        default: run_job_c<S, 8>(inst, job, core); break;
    }
}

void run_job(Global_structure *inst, const Job &job, LaneCore core) {
    if (inst->bitwidth == INPUTBITS) {
        run_job_s<PEQ_I16>(inst, job, core);
    } else {
        run_job_s<PEQ_I32>(inst, job, core);
    }
}

}  // namespace
#endif  // PEQ_LANE_PIPELINE

const char *cascade_path_name(CascadePath path) {
    switch (path) {
        case CascadePath::reference: return "reference";
        case CascadePath::portable: return "portable";
        case CascadePath::sse41: return "sse41";
        case CascadePath::avx2: return "avx2";
        case CascadePath::dsp: return "dsp";
        case CascadePath::neon: return "neon";
    }
    return "unknown";
}

bool cascade_path_available(CascadePath path) {
    switch (path) {
        case CascadePath::reference:
        case CascadePath::dsp: return true;
#if defined(PEQ_LANE_PIPELINE)
        case CascadePath::portable: return true;
#else
        case CascadePath::portable: return false;
#endif
        case CascadePath::neon: return neon_available();
#if defined(PEQ_HAVE_X86_PATHS)
        // libgcc reads CPUID (and XGETBV for the AVX state) in its own
        // constructor; these only test the bits it recorded.
        case CascadePath::sse41: return __builtin_cpu_supports("sse4.1");
        case CascadePath::avx2: return __builtin_cpu_supports("avx2");
#else
        case CascadePath::sse41:
        case CascadePath::avx2: return false;
#endif
    }
    return false;
}

CascadePath cascade_path_best() {
    if (cascade_path_available(CascadePath::avx2)) return CascadePath::avx2;
    if (cascade_path_available(CascadePath::sse41)) return CascadePath::sse41;
    // The scalar band pipeline is no faster than the plain loop and needs
    // ~26 KB of stack for its bank and staging: without SIMD the plain loop is best,
    // with the 32-bit-sum kernels where the core has DSP instructions.
    if (cascade_path_available(CascadePath::neon)) return CascadePath::neon;
    return PEQ_DSP_INSTRUCTIONS ? CascadePath::dsp : CascadePath::reference;
}

bool section_sum_fits_32(const FILTER_COEF_FIXED &coef) {
    auto mag = [](int32_t v) { return v < 0 ? -int64_t{v} : int64_t{v}; };
    const int64_t sum = mag(coef.b0) + mag(coef.b1) + mag(coef.b2) + mag(coef.a1) + mag(coef.a2);
    return sum <= (int64_t{1} << 32) - 16;
}

void cascade_run(Global_structure *global_ptr, CascadePath path) {
    if (path == CascadePath::reference || path == CascadePath::dsp || path == CascadePath::neon) {
        cascade_run_in_place(global_ptr, path);
        return;
    }
#if defined(PEQ_LANE_PIPELINE)
    if (!cascade_path_available(path)) path = CascadePath::portable;
    if (global_ptr->blknum <= 0) return;
    const PEQ_I32 chans = channels_held(global_ptr->channelnumber);
    // Channels are independent: all of them share one job, band counts
    // mixed, except on the vector paths a channel with a section whose sum
    // may leave 32 bits, which the plain kernels run alone (64-bit sums).
    Job job;
    int8_t fits[NGROUPS] = {-1, -1, -1, -1, -1, -1, -1, -1};  // per group, once a frame
    for (PEQ_I32 i = 0; i < chans; ++i) {
        if (!channel_enabled(global_ptr->chanmask, i)) continue;
        const PEQ_I32 grp = group_of_channel(global_ptr->chanfilsel, i);
        const PEQ_I32 bands = bands_held(global_ptr->grpinfo[grp]);
        if (bands == 0) continue;
        if (path != CascadePath::portable && fits[grp] < 0) {
            fits[grp] = channel_fits_32(global_ptr, grp, bands) ? 1 : 0;
        }
        if (path != CascadePath::portable && fits[grp] == 0) {
            plain_channel(global_ptr, i, grp, bands);
            continue;
        }
        job.chan[job.channels] = i;
        job.group[job.channels] = grp;
        job.nbands[job.channels] = bands;
        job.bands = bands > job.bands ? bands : job.bands;
        ++job.channels;
    }
    if (job.channels == 0) return;
    if (path != CascadePath::portable && job.channels * job.bands == 1) {
        // One section: a single recurrence, whose latency the plain kernel
        // already runs at; a lane step costs more.
        plain_channel(global_ptr, job.chan[0], job.group[0], 1);
        return;
    }
    Job parts[2];
    const int32_t n = split_job(job, path == CascadePath::sse41 ? 4 : 8, parts);
    for (int32_t p = 0; p < n; ++p) run_job(global_ptr, parts[p], core_of(path));
#else
    cascade_run_in_place(global_ptr, CascadePath::reference);  // no band pipeline here
#endif
}

#if defined(PEQ_LANE_PIPELINE)
namespace {

// One step of the portable core. In the steady state (Edges false) every
// section of the job is active; at the pipeline's ends a section runs only
// on its own samples. Lanes go downwards so that lane L - C still holds the
// previous step's output when lane L takes it as input.
template <bool Edges>
void portable_step(LaneBank &bank, const LaneRun &run, ptrdiff_t s) {
    const int32_t C = run.channels;
    const ptrdiff_t t = run.t0 + s;
    int32_t *row = run.tail + s * kLaneRow;
    for (int32_t L = run.bands * C - 1; L >= 0; --L) {
        if (Edges) {
            const ptrdiff_t j = L / C;
            if (t < j || t - j >= run.count) continue;  // before or after its samples
        }
        const int32_t x0 = L < C ? run.in[s * C + L] : (bank.y1[L - C] & run.xmask);
        const int64_t acc = int64_t{mul32x32_hi(bank.b0[L], x0)} +
                            mul32x32_hi(bank.b1[L], bank.x1[L]) +
                            mul32x32_hi(bank.b2[L], bank.x2[L]) +
                            mul32x32_hi(bank.a1[L], bank.y1[L]) +
                            mul32x32_hi(bank.a2[L], bank.y2[L]);
        const int32_t y0 = 2 * section_saturate(acc, bank.shift[L]);
        bank.x2[L] = bank.x1[L];
        bank.x1[L] = x0;
        bank.y2[L] = bank.y1[L];
        bank.y1[L] = y0;
        row[L] = y0;
    }
}

}  // namespace

// The delay line in the bank, 64-bit sums: the plain kernels' arithmetic lane
// by lane (it leaves the bank's delay line changed; the driver reads the
// records from the rows, as for every core).
// Reached only by the tests and the benchmarks (cascade_path_best never
// picks the portable path).
void lane_core_portable(LaneBank &bank, const LaneRun &run) {
    for (ptrdiff_t s = 0; s < run.steps; ++s) {
        const ptrdiff_t t = run.t0 + s;
        if (t < run.bands - 1 || t >= run.count) {
            portable_step<true>(bank, run, s);
        } else {
            portable_step<false>(bank, run, s);
        }
    }
}

#endif  // PEQ_LANE_PIPELINE

}  // namespace peq
