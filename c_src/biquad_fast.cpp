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

// One job: up to 8 channels whose groups have the same number of bands.
struct Job {
    int32_t channels = 0;
    int32_t bands = 0;
    int32_t chan[NPCMCHANS] = {};   // frame channel of lane channel c
    int32_t group[NPCMCHANS] = {};  // its group
};

void load_bank(const Global_structure *inst, const Job &job, bool sixteen, LaneBank &bank) {
    const int32_t C = job.channels;
    for (int32_t L = 0; L < kLaneRow; ++L) {
        bank.b0[L] = bank.b1[L] = bank.b2[L] = bank.a1[L] = bank.a2[L] = 0;
        bank.sat_lo[L] = -(1 << 28);
        bank.sat_hi[L] = 1 << 28;
        bank.shift[L] = 2;
        bank.pow2[L] = 4;
        bank.band[L] = kIdleBand;
        bank.x1[L] = bank.x2[L] = bank.y1[L] = bank.y2[L] = 0;
    }
    for (int32_t j = 0; j < job.bands; ++j) {
        for (int32_t c = 0; c < C; ++c) {
            const int32_t L = j * C + c;
            const FILTER_COEF_FIXED &k = inst->filter_coef[job.group[c]][j];
            bank.b0[L] = k.b0;
            bank.b1[L] = k.b1;
            bank.b2[L] = k.b2;
            bank.a1[L] = k.a1;
            bank.a2[L] = k.a2;
            const int32_t shift = scale_shift(k.scalefactor);
            bank.shift[L] = shift;
            bank.pow2[L] = 1 << shift;
            bank.sat_lo[L] = -(1 << (30 - shift));
            bank.sat_hi[L] = 1 << (30 - shift);
            bank.band[L] = j;
            if (sixteen) {
                const FILTER_VARS_16 &v = inst->filter_vars_16[job.chan[c]][j];
                bank.x1[L] = widen16(v.x1);
                bank.x2[L] = widen16(v.x2);
                bank.y1[L] = v.y1;
                bank.y2[L] = v.y2;
            } else {
                const FILTER_VARS &v = inst->filter_vars[job.chan[c]][j];
                bank.x1[L] = v.x1;
                bank.x2[L] = v.x2;
                bank.y1[L] = v.y1;
                bank.y2[L] = v.y2;
            }
        }
    }
}

void store_bank(Global_structure *inst, const Job &job, bool sixteen, const LaneBank &bank) {
    for (int32_t j = 0; j < job.bands; ++j) {
        for (int32_t c = 0; c < job.channels; ++c) {
            const int32_t L = j * job.channels + c;
            if (sixteen) {
                FILTER_VARS_16 &v = inst->filter_vars_16[job.chan[c]][j];
                // The record keeps the 16-bit input pattern zero-extended.
                v.x1 = static_cast<int32_t>(static_cast<uint32_t>(bank.x1[L]) >> 16);
                v.x2 = static_cast<int32_t>(static_cast<uint32_t>(bank.x2[L]) >> 16);
                v.y1 = bank.y1[L];
                v.y2 = bank.y2[L];
            } else {
                FILTER_VARS &v = inst->filter_vars[job.chan[c]][j];
                v.x1 = bank.x1[L];
                v.x2 = bank.x2[L];
                v.y1 = bank.y1[L];
                v.y2 = bank.y2[L];
            }
        }
    }
}

// The plain kernels over the channels of one job.
void run_job_plain(Global_structure *inst, const Job &job) {
    for (int32_t c = 0; c < job.channels; ++c) plain_channel(inst, job.chan[c], job.group[c], job.bands);
}

bool job_fits_32(const Global_structure *inst, const Job &job) {
    for (int32_t c = 0; c < job.channels; ++c) {
        for (int32_t j = 0; j < job.bands; ++j) {
            if (!section_sum_fits_32(inst->filter_coef[job.group[c]][j])) return false;
        }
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

// A frame sample in the common domain, and back.
int32_t to_lane(PEQ_I16 x) { return widen16(x); }
int32_t to_lane(PEQ_I32 x) { return x; }
void from_lane(int32_t y, PEQ_I16 &out) { out = static_cast<PEQ_I16>(y >> 16); }
void from_lane(int32_t y, PEQ_I32 &out) { out = y; }

template <typename S, int32_t N>
void stage_run(const S *__restrict src, int32_t *__restrict to) {
    for (int32_t k = 0; k < N; ++k) to[k] = to_lane(src[k]);
}

// Runs one job over the frame through the lane core, staged in chunks of
// kStageSteps steps: inputs in the common domain, C lanes a step. The
// sample type and C are template parameters so that the staging and
// write-back loops unroll over the channels.
template <typename S, int32_t C>
void run_job_c(Global_structure *inst, const Job &job, LaneCore core) {
    constexpr bool sixteen = sizeof(S) == 2;
    const int32_t B = job.bands;
    const int32_t count = inst->blknum;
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

    alignas(32) LaneBank bank;
    load_bank(inst, job, sixteen, bank);
    alignas(32) int32_t stage[kStagePad + kStageSteps * NPCMCHANS + kStagePad] = {};
    alignas(32) int32_t tail[kStageSteps * kLaneRow];

    LaneRun run{};
    run.channels = C;
    run.bands = B;
    run.count = count;
    run.xmask = sixteen ? static_cast<int32_t>(0xFFFF0000u) : -1;
    run.in = stage + kStagePad;
    run.tail = tail;
    const int32_t total = count + B - 1;  // the last band ends B - 1 steps late
    const int32_t out_lane = (B - 1) * C;
    for (int32_t t0 = 0; t0 < total; t0 += kStageSteps) {
        const int32_t steps = total - t0 < kStageSteps ? total - t0 : kStageSteps;
        const int32_t fresh = count - t0 < steps ? (count - t0 > 0 ? count - t0 : 0) : steps;
        const S *src = frame + static_cast<ptrdiff_t>(t0) * step_stride;
        if (contiguous && fresh == kStageSteps) {
            // The job's samples of a whole chunk are one run of the frame: a
            // loop of fixed length, which the compiler vectorises.
            stage_run<S, kStageSteps * C>(src, stage + kStagePad);
        } else {
            int32_t *to = stage + kStagePad;
            for (int32_t s = 0; s < fresh; ++s, src += step_stride, to += C) {
                for (int32_t c = 0; c < C; ++c) to[c] = to_lane(src[start[c]]);
            }
        }
        run.t0 = t0;
        run.steps = steps;
        core(bank, run);
        // Step t finished sample t - (B - 1) of every channel.
        const int32_t first = t0 < B - 1 ? B - 1 - t0 : 0;
        S *dst = frame + static_cast<ptrdiff_t>(t0 + first - (B - 1)) * step_stride;
        const int32_t *row = tail + first * kLaneRow + out_lane;
        for (int32_t s = first; s < steps; ++s, dst += step_stride, row += kLaneRow) {
            for (int32_t c = 0; c < C; ++c) from_lane(row[c], dst[start[c]]);
        }
    }
    store_bank(inst, job, sixteen, bank);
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
    // ~19 KB of stack for its staging: without SIMD the plain loop is best,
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
    // Channels are independent; the channels of one band count share a job.
    Job jobs[BANDSINGRP + 1];
    for (PEQ_I32 i = 0; i < chans; ++i) {
        if (!channel_enabled(global_ptr->chanmask, i)) continue;
        const PEQ_I32 grp = group_of_channel(global_ptr->chanfilsel, i);
        const PEQ_I32 bands = bands_held(global_ptr->grpinfo[grp]);
        if (bands == 0) continue;
        Job &job = jobs[bands];
        job.bands = bands;
        job.chan[job.channels] = i;
        job.group[job.channels] = grp;
        ++job.channels;
    }
    for (const Job &job : jobs) {
        if (job.channels == 0) continue;
        if (path == CascadePath::portable) {
            run_job(global_ptr, job, lane_core_portable);
        } else if (job_fits_32(global_ptr, job)) {
            run_job(global_ptr, job, core_of(path));
        } else {
            // A sum may leave 32 bits: the plain kernels keep 64-bit sums.
            run_job_plain(global_ptr, job);
        }
    }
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
void portable_step(LaneBank &bank, const LaneRun &run, int32_t s) {
    const int32_t C = run.channels;
    const int32_t t = run.t0 + s;
    int32_t *row = run.tail + s * kLaneRow;
    for (int32_t L = run.bands * C - 1; L >= 0; --L) {
        if (Edges) {
            const int32_t j = bank.band[L];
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

// Reached only by the tests and the benchmarks (cascade_path_best never
// picks the portable path).
void lane_core_portable(LaneBank &bank, const LaneRun &run) {
    for (int32_t s = 0; s < run.steps; ++s) {
        const int32_t t = run.t0 + s;
        if (t < run.bands - 1 || t >= run.count) {
            portable_step<true>(bank, run, s);
        } else {
            portable_step<false>(bank, run, s);
        }
    }
}

#endif  // PEQ_LANE_PIPELINE

}  // namespace peq
