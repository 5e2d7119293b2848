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
#include "biquad_serial.h"
#include "fixed_ops.h"
#include "fixed_ops_dsp.h"
#include "peq_limits.h"

#include <type_traits>
#include <cstdlib>
#include <cstdio>

#if defined(PEQ_LANE_PIPELINE) && defined(__SSE2__)
#include <emmintrin.h>
#define PEQ_BLOCK_SSE2 1
#endif
#if defined(PEQ_LANE_PIPELINE) && defined(PEQ_HAVE_X86_PATHS)
#include <immintrin.h>
#define PEQ_STAGE_AVX2 1
#endif

namespace peq {
namespace {

// sum |c| of a section's five coefficients (|INT32_MIN| = 2^31), without
// branches: a group's bands are tested every frame (inlined into that loop:
// as a call it was a fifth of the test).
__attribute__((always_inline)) inline uint64_t section_sum(const FILTER_COEF_FIXED &coef) {
    auto mag = [](int32_t v) {
        const uint32_t sign = static_cast<uint32_t>(v >> 31);
        return uint64_t{(static_cast<uint32_t>(v) ^ sign) - sign};
    };
    return mag(coef.b0) + mag(coef.b1) + mag(coef.b2) + mag(coef.a1) + mag(coef.a2);
}
constexpr uint64_t kSum32Limit = (uint64_t{1} << 32) - 16;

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
// counts, placed in `columns` columns of `rows` lanes (biquad_fast.h): band j
// of the job's channel e is lane (row[e] + j) * columns + col[e]. In the
// plain placement each channel has a column of its own from row 0, and a
// channel with fewer bands than the rows leaves its upper lanes idle (zero
// coefficients); stacked, a column holds several channels one above the
// other. A channel is read out from its own last band.
// Only entries below `channels` are ever read: the arrays are left
// uninitialised (zeroing them cost a 64-sample frame several per cent).
struct Job {
    int32_t channels = 0;
    int32_t bands = 0;                // the largest band count
    int32_t chan[NPCMCHANS];     // frame channel of the job's channel e
    int32_t group[NPCMCHANS];    // its group
    int32_t nbands[NPCMCHANS];   // its band count, 1..bands
    int32_t columns = 0, rows = 0;    // the placement
    int32_t col[NPCMCHANS];
    int32_t row[NPCMCHANS];      // its band 0's row
    int32_t skew = 1;                 // steps a row runs behind the one below (LaneRun)
    bool avx2 = false;                // the AVX2 core runs it: staging may use AVX2 too
    // Its one channel's sections not tested for the 32-bit sums yet: the
    // vector cores' job of a channel alone, which load_bank tests.
    bool untested = false;
};

// The plain placement: channel e in column e from row 0.
Job placed_plain(Job job) {
    job.columns = job.channels;
    job.rows = job.bands;
    for (int32_t e = 0; e < job.channels; ++e) {
        job.col[e] = e;
        job.row[e] = 0;
    }
    return job;
}

// The job's channels by band count, most first.
void by_bands(const Job &job, int32_t (&order)[NPCMCHANS]) {
    for (int32_t e = 0; e < job.channels; ++e) order[e] = e;
    for (int32_t a = 1; a < job.channels; ++a) {
        for (int32_t b = a; b > 0 && job.nbands[order[b]] > job.nbands[order[b - 1]]; --b) {
            const int32_t swap = order[b];
            order[b] = order[b - 1];
            order[b - 1] = swap;
        }
    }
}

// The stacked placement in columns of `rows` lanes: channels in `order`
// (by band count, most first), each on top of the first column with room for
// it (first fit, decreasing). False if it takes more than NPCMCHANS columns.
bool placed_stacked(const Job &job, const int32_t (&order)[NPCMCHANS], int32_t rows, Job &out) {
    out = job;
    out.rows = rows;
    out.columns = 0;
    int32_t height[NPCMCHANS] = {};
    for (int32_t k = 0; k < job.channels; ++k) {
        const int32_t e = order[k];
        int32_t c = 0;
        while (c < out.columns && height[c] + job.nbands[e] > rows) ++c;
        if (c == out.columns) {
            if (c == NPCMCHANS) return false;
            ++out.columns;
        }
        out.col[e] = c;
        out.row[e] = height[c];
        height[c] += job.nbands[e];
    }
    return true;
}

// Idle lanes from .. from + kBankWidth - 1, which cover the padding of a
// job whose lanes below `from` are all filled: zero coefficients and delay
// line, shift 2. A run of fixed length, stored as a few vector stores (a
// loop up to the padding's end became a memset call for every array).
template <bool Stacked = false>
void idle_padding(LaneBank &bank, int32_t from) {
    static_assert(kMaxLanes + kBankWidth <= kLaneRow, "the padding's run stays in the rows");
    for (int32_t l = 0; l < kBankWidth; ++l) {
        const int32_t L = from + l;
        bank.b0[L] = bank.b1[L] = bank.b2[L] = bank.a1[L] = bank.a2[L] = 0;
        bank.x1[L] = bank.x2[L] = bank.y1[L] = bank.y2[L] = 0;
        bank.shift[L] = 2;
        if (Stacked) bank.keep[L] = -1;
    }
}

#if defined(PEQ_BLOCK_SSE2)
// Rows r0 .. r3 of a 4 x 4 matrix of words become its columns.
void transpose4(__m128i &r0, __m128i &r1, __m128i &r2, __m128i &r3) {
    const __m128i t0 = _mm_unpacklo_epi32(r0, r1), t1 = _mm_unpacklo_epi32(r2, r3);
    const __m128i t2 = _mm_unpackhi_epi32(r0, r1), t3 = _mm_unpackhi_epi32(r2, r3);
    r0 = _mm_unpacklo_epi64(t0, t1);
    r1 = _mm_unpackhi_epi64(t0, t1);
    r2 = _mm_unpacklo_epi64(t2, t3);
    r3 = _mm_unpackhi_epi64(t2, t3);
}

// Zero sections and delay lines: the bands of a block of four past the
// channel's last read these (idle lanes: zero coefficients, shift 2).
alignas(16) constexpr FILTER_COEF_FIXED kIdleCoef[1] = {};
alignas(16) constexpr int32_t kIdleVars[4] = {};

// |c| >> 2 and |c| & 3 of four coefficients (|INT32_MIN| = 2^31), added to
// q and r: a section's sum |c| is 4 q + r.
void add_quarters(__m128i c, __m128i &q, __m128i &r) {
    const __m128i sign = _mm_srai_epi32(c, 31);
    const __m128i mag = _mm_sub_epi32(_mm_xor_si128(c, sign), sign);
    q = _mm_add_epi32(q, _mm_srli_epi32(mag, 2));
    r = _mm_add_epi32(r, _mm_and_si128(mag, _mm_set1_epi32(3)));
}

__m128i load4(const void *p) { return _mm_loadu_si128(static_cast<const __m128i *>(p)); }

// Bands j .. j + 3 of k (j < bands; those from `bands` on idle) as four
// lanes of each coefficient, by a 4 x 4 transpose of words, and the
// 32-bit-sum test's words of their sections: with q = sum (|c| >> 2) <= 5 *
// 2^29 and r = sum (|c| & 3) <= 15, sum |c| = 4 q + r, and sum + 15 < 2^32
// is q + ((r + 15) >> 2) < 2^30 (bits 30 and 31 of `over` clear).
struct CoefBlock {
    __m128i a1, b0, b2, sf, a2, b1, over;
};
__attribute__((always_inline)) inline CoefBlock coef_block(const FILTER_COEF_FIXED *k, int32_t j,
                                                           int32_t bands) {
    // Band j + i, or an idle one past the channel's last: selects of
    // pointers held in registers.
    const int32_t left = bands - j;
    auto coef = [&](int32_t i) { return left > i ? k + j + i : kIdleCoef; };
    const FILTER_COEF_FIXED *const c[4] = {k + j, coef(1), coef(2), coef(3)};
    auto load2 = [](const int32_t *p) {
        return _mm_loadl_epi64(reinterpret_cast<const __m128i *>(p));
    };
    CoefBlock b;
    // a1, b0, b2, scalefactor of each band, then a2, b1.
    b.a1 = load4(c[0]), b.b0 = load4(c[1]), b.b2 = load4(c[2]), b.sf = load4(c[3]);
    transpose4(b.a1, b.b0, b.b2, b.sf);
    const __m128i p01 = _mm_unpacklo_epi32(load2(&c[0]->a2), load2(&c[1]->a2));
    const __m128i p23 = _mm_unpacklo_epi32(load2(&c[2]->a2), load2(&c[3]->a2));
    b.a2 = _mm_unpacklo_epi64(p01, p23), b.b1 = _mm_unpackhi_epi64(p01, p23);
    __m128i q = _mm_setzero_si128(), r = _mm_setzero_si128();
    add_quarters(b.b0, q, r);
    add_quarters(b.b1, q, r);
    add_quarters(b.b2, q, r);
    add_quarters(b.a1, q, r);
    add_quarters(b.a2, q, r);
    b.over = _mm_add_epi32(q, _mm_srli_epi32(_mm_add_epi32(r, _mm_set1_epi32(15)), 2));
    return b;
}

// No word of the or-ed `over` words with bit 30 or 31 set: every section fits.
bool blocks_fit(__m128i over) {
    return _mm_movemask_epi8(_mm_cmpeq_epi32(_mm_srli_epi32(over, 30), _mm_setzero_si128())) ==
           0xFFFF;
}

// One channel alone in one column (lane j is band j): its coefficients and
// delay lines four bands a block (coef_block), and the 32-bit-sum test of
// its sections on the way, in place of channel_fits_32's pass over the group
// (a 64-sample mono frame paid 17 ns for the two). False where a section
// fails it (the bank then holds anything; nothing else is written). Lanes
// from `bands` to the end of its block are idle; the padding beyond is the
// caller's.
template <typename V>
bool load_bank_one(const FILTER_COEF_FIXED *k, const V *v, int32_t bands, LaneBank &bank) {
    constexpr bool sixteen = std::is_same<V, FILTER_VARS_16>::value;
    static_assert(sizeof(V) == 16, "a delay line is one vector of four words");
    __m128i over = _mm_setzero_si128();
    for (int32_t j = 0; j < bands; j += 4) {
        const CoefBlock b = coef_block(k, j, bands);
        // scale_shift: 5 where the scale factor is 32, else 2.
        const __m128i five = _mm_cmpeq_epi32(b.sf, _mm_set1_epi32(32));
        const __m128i shift =
            _mm_add_epi32(_mm_set1_epi32(2), _mm_and_si128(five, _mm_set1_epi32(3)));
        auto put = [j](int32_t *lanes, __m128i x) {
            _mm_store_si128(reinterpret_cast<__m128i *>(lanes + j), x);
        };
        put(bank.b0, b.b0);
        put(bank.b1, b.b1);
        put(bank.b2, b.b2);
        put(bank.a1, b.a1);
        put(bank.a2, b.a2);
        put(bank.shift, shift);
        over = _mm_or_si128(over, b.over);
        // The delay lines: x1, y2, x2, y1 (16-bit) or x1, x2, y1, y2 of each band.
        const int32_t left = bands - j;
        auto line = [&](int32_t i) {
            return left > i ? reinterpret_cast<const int32_t *>(v + j + i) : kIdleVars;
        };
        __m128i w0 = load4(v + j), w1 = load4(line(1)), w2 = load4(line(2)), w3 = load4(line(3));
        transpose4(w0, w1, w2, w3);
        if constexpr (sixteen) {
            put(bank.x1, _mm_slli_epi32(w0, 16));
            put(bank.y2, w1);
            put(bank.x2, _mm_slli_epi32(w2, 16));
            put(bank.y1, w3);
        } else {
            put(bank.x1, w0);
            put(bank.x2, w1);
            put(bank.y1, w2);
            put(bank.y2, w3);
        }
    }
    return blocks_fit(over);
}
#endif

// The lanes the job uses, once per frame: its sections' coefficients and
// delay lines, zero coefficients elsewhere up to a whole vector. Only the
// lanes no section fills are cleared (all of them cleared first cost a
// 64-sample mono frame ten memset calls), and each filled lane is written
// once.
template <int32_t C, bool Stacked, typename V>
bool load_bank(const Global_structure *inst, const Job &job, const V (*vars)[BANDSINGRP],
               LaneBank &bank) {
    constexpr bool sixteen = std::is_same<V, FILTER_VARS_16>::value;
#if defined(PEQ_BLOCK_SSE2)
    if constexpr (C == 1 && !Stacked) {
        // The job's one channel (the plain placement: job.rows its bands).
        const bool fits =
            load_bank_one(inst->filter_coef[job.group[0]], vars[job.chan[0]], job.rows, bank);
        idle_padding(bank, (job.rows + 3) / 4 * 4);
        return fits;
    }
#endif
    const int32_t lanes = lane_fill(job.rows, C);
    // Every channel of the job in its own column from row 0, all through the
    // same group's bands (every channel on one equaliser, the usual frame):
    // a row's coefficients are one value across its C lanes, stored as a run.
    // (One column gains nothing from it.)
    bool one_group = !Stacked && C > 1 && job.channels == C;
    for (int32_t e = 0; e < job.channels; ++e) {
        one_group = one_group && job.group[e] == job.group[0] && job.nbands[e] == job.rows &&
                    job.row[e] == 0 && job.col[e] == e;
    }
    if (one_group) {
        const FILTER_COEF_FIXED *k = inst->filter_coef[job.group[0]];
        for (int32_t j = 0; j < job.rows; ++j) {
            const int32_t shift = scale_shift(k[j].scalefactor);
            const int32_t b0 = k[j].b0, b1 = k[j].b1, b2 = k[j].b2, a1 = k[j].a1, a2 = k[j].a2;
            const int32_t L = j * C;  // the row's first lane
            for (int32_t c = 0; c < C; ++c) {
                bank.b0[L + c] = b0;
                bank.b1[L + c] = b1;
                bank.b2[L + c] = b2;
                bank.a1[L + c] = a1;
                bank.a2[L + c] = a2;
                bank.shift[L + c] = shift;
            }
            for (int32_t c = 0; c < C; ++c) {
                const V &v = vars[job.chan[c]][j];
                bank.x1[L + c] = sixteen ? widen16(v.x1) : v.x1;
                bank.x2[L + c] = sixteen ? widen16(v.x2) : v.x2;
                bank.y1[L + c] = v.y1;
                bank.y2[L + c] = v.y2;
            }
        }
        idle_padding(bank, job.rows * C);
        return true;
    }
    int32_t sections = 0;
    for (int32_t e = 0; e < job.channels; ++e) sections += job.nbands[e];
    // Every lane below rows * C filled (the usual case): only the padding is idle.
    if (sections == job.rows * C) idle_padding<Stacked>(bank, sections);
    for (int32_t L = sections == job.rows * C ? lanes : 0; L < lanes; ++L) {
        bank.b0[L] = bank.b1[L] = bank.b2[L] = bank.a1[L] = bank.a2[L] = 0;
        bank.x1[L] = bank.x2[L] = bank.y1[L] = bank.y2[L] = 0;
        bank.shift[L] = 2;
        if (Stacked) bank.keep[L] = -1;
    }
    for (int32_t e = 0; e < job.channels; ++e) {
        const FILTER_COEF_FIXED *k = inst->filter_coef[job.group[e]];
        const V *v = vars[job.chan[e]];
        const int32_t first = job.row[e] * C + job.col[e];
        for (int32_t j = 0, L = first; j < job.nbands[e]; ++j, L += C) {
            const int32_t shift = scale_shift(k[j].scalefactor);
            bank.b0[L] = k[j].b0;
            bank.b1[L] = k[j].b1;
            bank.b2[L] = k[j].b2;
            bank.a1[L] = k[j].a1;
            bank.a2[L] = k[j].a2;
            bank.shift[L] = shift;
            bank.x1[L] = sixteen ? widen16(v[j].x1) : v[j].x1;
            bank.x2[L] = sixteen ? widen16(v[j].x2) : v[j].x2;
            bank.y1[L] = v[j].y1;
            bank.y2[L] = v[j].y2;
            if (Stacked) bank.keep[L] = -1;
        }
        // Above row 0, the channel's band 0 takes its input from the inject row.
        if (Stacked && job.row[e] > 0) bank.keep[first] = 0;
    }
    return true;
}

// The delay lines a frame leaves, read from the pipeline's rows: the outputs
// of the lanes of row j for the last two samples (steps count - 1 + lag and
// count - 2 + lag, lag = row_lag(j)), and as a band's inputs those of the
// lane below, or the frame's own for a channel's band 0.
struct Records {
    int32_t y1[kLaneRow], y2[kLaneRow];  // lane order, common domain
    int32_t in1[NPCMCHANS], in2[NPCMCHANS];  // band 0's last two inputs, by job channel
};

template <typename V>
void store_records(const Job &job, V (*vars)[BANDSINGRP], const Records &rec, ptrdiff_t count,
                   int32_t xmask) {
    constexpr bool sixteen = std::is_same<V, FILTER_VARS_16>::value;
    // The record keeps a 16-bit input pattern zero-extended.
    auto pattern = [](int32_t x) {
        return sixteen ? static_cast<int32_t>(static_cast<uint32_t>(x) >> 16) : x;
    };
    const int32_t C = job.columns;
    for (int32_t e = 0; e < job.channels; ++e) {
        V *v = vars[job.chan[e]];
        const int32_t first = job.row[e] * C + job.col[e];
        for (int32_t j = 0, L = first; j < job.nbands[e]; ++j, L += C) {
            const int32_t x1 = j == 0 ? rec.in1[e] : (rec.y1[L - C] & xmask);
            if (count >= 2) {
                v[j].x2 = pattern(j == 0 ? rec.in2[e] : (rec.y2[L - C] & xmask));
                v[j].y2 = rec.y2[L];
            } else {
                // After a single sample the older half of the line is the
                // old newer half, still in the record.
                v[j].x2 = v[j].x1;
                v[j].y2 = v[j].y1;
            }
            v[j].x1 = pattern(x1);
            v[j].y1 = rec.y1[L];
        }
    }
}

// The frame's channels i[0 .. n - 1] (n 1 or 2), bands first .. first +
// bands - 1 of their groups each, through the scalar pipelines of
// biquad_serial.h (64-bit sums: any coefficients).
void serial_channels(Global_structure *inst, int32_t n, const int32_t *i, const int32_t *grp,
                     int32_t first, int32_t bands) {
    const ptrdiff_t count = inst->blknum;
    const bool interleaved = inst->blkmode == PPP_INTERLEAVE;
    const ptrdiff_t stride = interleaved ? inst->channelnumber : 1;
    auto start = [&](int32_t c) { return interleaved ? i[c] : static_cast<ptrdiff_t>(i[c]) * count; };
    const FILTER_COEF_FIXED *const coef[2] = {inst->filter_coef[grp[0]] + first,
                                              inst->filter_coef[grp[n - 1]] + first};
    if (inst->bitwidth == INPUTBITS) {
        PEQ_I16 *const frame = static_cast<PEQ_I16 *>(inst->outputptr);
        PEQ_I16 *const x[2] = {frame + start(0), frame + start(n - 1)};
        FILTER_VARS_16 *const vars[2] = {inst->filter_vars_16[i[0]] + first,
                                         inst->filter_vars_16[i[n - 1]] + first};
        if (n == 1) {
            serial_chain16(x[0], stride, count, coef[0], vars[0], bands);
        } else {
            serial_pair16(x, stride, count, coef, vars, bands);
        }
    } else {
        PEQ_I32 *const frame = static_cast<PEQ_I32 *>(inst->outputptr);
        PEQ_I32 *const x[2] = {frame + start(0), frame + start(n - 1)};
        FILTER_VARS *const vars[2] = {inst->filter_vars[i[0]] + first,
                                      inst->filter_vars[i[n - 1]] + first};
        if (n == 1) {
            serial_chain32(x[0], stride, count, coef[0], vars[0], bands);
        } else {
            serial_pair32(x, stride, count, coef, vars, bands);
        }
    }
}

// Every band tested, without a branch a band: a group is tested once a
// frame, and nearly every group passes. sum <= 2^32 - 16 is sum + 15 <
// 2^32: with SSE2 four sections a block in 32-bit words (coef_block), else
// the sums + 15 or-ed and the upper word tested once (sums are below 5 *
// 2^31: no carry out of 64 bits).
bool channel_fits_32(const Global_structure *inst, PEQ_I32 m, PEQ_I32 bands) {
    static_assert(kSum32Limit == (uint64_t{1} << 32) - 16, "the test below is sum + 15 < 2^32");
#if defined(PEQ_BLOCK_SSE2)
    // Four sections a block (coef_block), where the scalar sums of ten
    // bands took a 64-sample frame 17 ns.
    __m128i over = _mm_setzero_si128();
    for (PEQ_I32 j = 0; j < bands; j += 4) {
        over = _mm_or_si128(over, coef_block(inst->filter_coef[m], j, bands).over);
    }
    return blocks_fit(over);
#else
    uint64_t any = 0;
    for (PEQ_I32 j = 0; j < bands; ++j) any |= section_sum(inst->filter_coef[m][j]) + 15;
    return (any >> 32) == 0;
#endif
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

// The skew a job of `columns` columns of `rows` lanes runs (LaneRun). Few
// vectors a step: their chain bounds the step, which skew 2 shortens, if
// the frame is long enough to pay for its longer fill (the portable core
// runs skew 1 only). On AVX2 two vectors too where their state fits the
// registers: 16-bit jobs (the words form), or a second vector that is a
// half one.
int32_t job_skew(CascadePath path, bool sixteen, int32_t columns, int32_t rows, int32_t width,
                 ptrdiff_t count) {
    const int32_t lanes = rows * columns;
    // width is 4 or 8: shifts, not the division by a variable that every
    // frame's job paid (20-odd cycles).
    const int32_t vectors = width == 4 ? (lanes + 3) >> 2 : (lanes + 7) >> 3;
    const int32_t most = path == CascadePath::avx2 && (sixteen || lanes - width <= width / 2)
                             ? kSkewVectors
                             : kSkewVectorsAny;
    return path != CascadePath::portable && vectors <= most && skew2_pays(count, rows) ? 2 : 1;
}

// What a job placed in `columns` columns of `rows` lanes costs a frame, in
// sixths of a vector step: a step of nv vectors about 6 nv + 4 (a step of few
// vectors waits on its chain: steps of 1, 2, 3 and 10 vectors measured 9.8,
// 13.1, 18.4 and 57.6 ns on Zen 2, 4.1-4.9, 5.3-6.2, 7.5-8.0 and 24.1 ns on
// Zen 5, the same shape at 0.42-0.45 the time: the costs hold for both, and
// on Zen 5 every mix of bench/README.md ran fastest, or within the noise, as
// planned), and the frame takes count + skew * rows - 1 steps
// (skew 2's longer fill: stereo 10 and 3 bands stacked in one column, two
// vectors at skew 2, against side by side, three at skew 1: 1.03-1.05x the time
// at 64 samples, 0.95x at 256, 0.90x at 1024). `stacked`: the job's channel
// count where a column holds more than one, else 0. A stacked job stages the
// inputs of its upper channels and writes back and records each channel on
// its own, about 2 a step and one more for every two channels (4 and 8
// channels of two band counts alternating, 10 and 3, 8 and 2, 8 and 4, 6
// and 3, 10 and 5: stacked 1.05-1.23x the time of two jobs of one band
// count each, where the cost without this term picked the stacked job;
// stereo stacked in one column, 10 and 3, 9 and 6: 0.91x the plain job).
int64_t job_cost(int32_t columns, int32_t rows, int32_t width, ptrdiff_t count, int32_t skew,
                 int32_t stacked) {
    const int64_t vectors = (columns * rows + width - 1) / width;
    const int64_t staging = stacked > 0 ? 2 + stacked / 2 : 0;
    return (6 * vectors + 4 + staging) * (count + skew * rows - 1);
}

// The channels order[from .. to - 1] of the job as a job of their own.
Job sub_job(const Job &job, const int32_t (&order)[NPCMCHANS], int32_t from, int32_t to) {
    Job out;
    for (int32_t k = from; k < to; ++k) {
        const int32_t e = order[k];
        out.chan[out.channels] = job.chan[e];
        out.group[out.channels] = job.group[e];
        out.nbands[out.channels] = job.nbands[e];
        out.bands = job.nbands[e] > out.bands ? job.nbands[e] : out.bands;
        ++out.channels;
    }
    return out;
}

// The columns placed_stacked takes for columns of `rows` lanes, without
// placing: NPCMCHANS + 1 where it fails.
int32_t stacked_columns(const Job &job, const int32_t (&order)[NPCMCHANS], int32_t rows) {
    int32_t height[NPCMCHANS] = {};
    int32_t columns = 0;
    for (int32_t k = 0; k < job.channels; ++k) {
        const int32_t need = job.nbands[order[k]];
        int32_t c = 0;
        while (c < columns && height[c] + need > rows) ++c;
        if (c == columns) {
            if (c == NPCMCHANS) return NPCMCHANS + 1;
            ++columns;
        }
        height[c] += need;
    }
    return columns;
}

// The cheapest of: the job in its plain placement; its channels in two jobs
// by band count; its channels stacked in columns of any height the core's
// instances hold (no more vectors than ten bands of the same columns). Writes
// the placed jobs to parts and returns how many. The candidates are costed
// from their shapes alone and only the chosen one is placed (placing every
// candidate cost a 64-sample frame of mixed groups a sixth).
int32_t plan_jobs(const Job &job, CascadePath path, bool sixteen, int32_t width, ptrdiff_t count,
                  Job (&parts)[2]) {
    auto cost_of = [&](int32_t columns, int32_t rows, int32_t stacked) {
        return job_cost(columns, rows, width, count,
                        job_skew(path, sixteen, columns, rows, width, count), stacked);
    };
    // Every channel the same band count: no lane idles. Channel 0 is tested
    // too: a frame whose first channel alone is short is mixed.
    bool uniform = true;
    for (int32_t e = 0; e < job.channels; ++e) uniform = uniform && job.nbands[e] == job.bands;
    if (uniform) {
        parts[0] = placed_plain(job);
        return 1;
    }
    int64_t best = cost_of(job.channels, job.bands, 0);
    int32_t split = 0;  // the best split's first part: order[0 .. split - 1]
    int32_t order[NPCMCHANS];
    by_bands(job, order);
    // A split's parts in the plain placement: their tallest channels are
    // the first of each in `order`.
    for (int32_t p = 1; p < job.channels; ++p) {
        const int64_t cost = cost_of(p, job.nbands[order[0]], 0) +
                             cost_of(job.channels - p, job.nbands[order[p]], 0);
        if (cost < best) {
            best = cost;
            split = p;
        }
    }
    int32_t stack_rows = 0;  // the best stacked placement's column height
    int32_t sections = 0;
    for (int32_t e = 0; e < job.channels; ++e) sections += job.nbands[e];
    // A stacked step's least cost, any placement.
    const int64_t least = 6 * ((sections + width - 1) / width) + 4 + 2 + job.channels / 2;
    // The instances hold at most ceil(BANDSINGRP * c / width) vectors for c
    // columns, so c * rows <= width * ceil(BANDSINGRP * c / width) <= c *
    // width * ceil(BANDSINGRP / width): no column is taller than `tallest`
    // (16 lanes on AVX2, 12 on SSE4.1). Searching up to `sections` rows
    // instead tried 43 heights for 8 channels of 10 and 3 bands, 3-4 % of
    // their frame at 64 and at 1024 samples.
    const int32_t tallest = width * ((BANDSINGRP + width - 1) / width);
    for (int32_t rows = job.bands; rows <= sections && rows <= tallest; ++rows) {
        if (least * (count + rows - 1) >= best) break;  // no taller placement can win (skew >= 1)
        const int32_t columns = stacked_columns(job, order, rows);
        // Stacked: fewer columns than channels (some column holds two).
        if (columns >= job.channels) continue;
        const int32_t vectors = (columns * rows + width - 1) / width;
        if (columns * rows > kMaxLanes || vectors > (BANDSINGRP * columns + width - 1) / width) {
            continue;
        }
        const int64_t cost = cost_of(columns, rows, job.channels);
        if (cost < best) {
            best = cost;
            stack_rows = rows;
        }
    }
    if (stack_rows > 0) {
        placed_stacked(job, order, stack_rows, parts[0]);
        return 1;
    }
    if (split > 0) {
        parts[0] = placed_plain(sub_job(job, order, 0, split));
        parts[1] = placed_plain(sub_job(job, order, split, job.channels));
        return 2;
    }
    parts[0] = placed_plain(job);
    return 1;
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
// the compiler vectorises from four columns on; below that each word is
// loaded whole (see whole).
template <typename S, int32_t C>
void write_step(const int32_t *__restrict row, S *__restrict dst) {
    if constexpr (sizeof(S) == 2 && C < 4) {
        for (int32_t c = 0; c < C; ++c) from_lane(whole(row + c), dst[c]);
    } else {
        for (int32_t c = 0; c < C; ++c) from_lane(row[c], dst[c]);
    }
}

#if defined(PEQ_BLOCK_SSE2)
// Four samples of one channel in the common domain, and back.
__m128i lanes4(const PEQ_I16 *p) {
    return _mm_unpacklo_epi16(_mm_setzero_si128(),
                              _mm_loadl_epi64(reinterpret_cast<const __m128i *>(p)));
}
__m128i lanes4(const PEQ_I32 *p) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p)); }
void store4(PEQ_I16 *p, __m128i y) {
    const __m128i x = _mm_srai_epi32(y, 16);  // the exact 16-bit output
    _mm_storel_epi64(reinterpret_cast<__m128i *>(p), _mm_packs_epi32(x, x));
}
void store4(PEQ_I32 *p, __m128i y) { _mm_storeu_si128(reinterpret_cast<__m128i *>(p), y); }
void store2(int32_t *p, __m128i v) { _mm_storel_epi64(reinterpret_cast<__m128i *>(p), v); }
__m128i load2(const int32_t *p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i *>(p)); }
#endif

// Staging of a block frame's chunk: channel c's `fresh` samples from
// src[c] on, to C lanes a step. Runs of four steps are 4 x 4 (or 4 x 2)
// transposes of words; the plain loop does the rest and every column the
// transposes leave.
template <typename S, int32_t C>
void stage_block(const S *const (&src)[C], ptrdiff_t fresh, int32_t *__restrict to) {
    ptrdiff_t s = 0;
#if defined(PEQ_BLOCK_SSE2)
    constexpr int32_t quads = C / 4 * 4;
    constexpr bool pair = C - quads >= 2;
    for (; s + 4 <= fresh; s += 4) {
        int32_t *const at = to + s * C;
        for (int32_t c = 0; c < quads; c += 4) {
            __m128i r0 = lanes4(src[c] + s), r1 = lanes4(src[c + 1] + s);
            __m128i r2 = lanes4(src[c + 2] + s), r3 = lanes4(src[c + 3] + s);
            transpose4(r0, r1, r2, r3);  // r_i: step s + i, columns c .. c + 3
            _mm_storeu_si128(reinterpret_cast<__m128i *>(at + c), r0);
            _mm_storeu_si128(reinterpret_cast<__m128i *>(at + C + c), r1);
            _mm_storeu_si128(reinterpret_cast<__m128i *>(at + 2 * C + c), r2);
            _mm_storeu_si128(reinterpret_cast<__m128i *>(at + 3 * C + c), r3);
        }
        if constexpr (pair) {
            const __m128i a = lanes4(src[quads] + s), b = lanes4(src[quads + 1] + s);
            const __m128i lo = _mm_unpacklo_epi32(a, b), hi = _mm_unpackhi_epi32(a, b);
            store2(at + quads, lo);
            store2(at + C + quads, _mm_srli_si128(lo, 8));
            store2(at + 2 * C + quads, hi);
            store2(at + 3 * C + quads, _mm_srli_si128(hi, 8));
        }
        for (int32_t c = quads + (pair ? 2 : 0); c < C; ++c) {
            for (int32_t i = 0; i < 4; ++i) at[i * C + c] = to_lane(src[c][s + i]);
        }
    }
#endif
    for (int32_t c = 0; c < C; ++c) {
        for (ptrdiff_t i = s; i < fresh; ++i) to[i * C + c] = to_lane(src[c][i]);
    }
}

// The write-back of n steps of a block frame's plain placement: step i's
// outputs are lanes 0 .. C - 1 of rows + i * kLaneRow, channel c's sample i
// at dst[c] + i. Runs of four steps are transposes, as in stage_block.
template <typename S, int32_t C>
void write_block(S *const (&dst)[C], const int32_t *rows, ptrdiff_t n) {
    ptrdiff_t s = 0;
#if defined(PEQ_BLOCK_SSE2)
    constexpr int32_t quads = C / 4 * 4;
    constexpr bool pair = C - quads >= 2;
    for (; s + 4 <= n; s += 4) {
        const int32_t *const at = rows + s * kLaneRow;
        for (int32_t c = 0; c < quads; c += 4) {
            auto row = [&](int32_t i) {
                return _mm_loadu_si128(reinterpret_cast<const __m128i *>(at + i * kLaneRow + c));
            };
            __m128i r0 = row(0), r1 = row(1), r2 = row(2), r3 = row(3);
            transpose4(r0, r1, r2, r3);  // r_i: column c + i, steps s .. s + 3
            store4(dst[c] + s, r0);
            store4(dst[c + 1] + s, r1);
            store4(dst[c + 2] + s, r2);
            store4(dst[c + 3] + s, r3);
        }
        if constexpr (pair) {
            // (a_i, b_i) of step s + i, to a_0 .. a_3 and b_0 .. b_3.
            const __m128i x = _mm_unpacklo_epi64(load2(at + quads), load2(at + kLaneRow + quads));
            const __m128i y = _mm_unpacklo_epi64(load2(at + 2 * kLaneRow + quads),
                                                  load2(at + 3 * kLaneRow + quads));
            const __m128i xs = _mm_shuffle_epi32(x, 0xD8), ys = _mm_shuffle_epi32(y, 0xD8);
            store4(dst[quads] + s, _mm_unpacklo_epi64(xs, ys));
            store4(dst[quads + 1] + s, _mm_unpackhi_epi64(xs, ys));
        }
        for (int32_t c = quads + (pair ? 2 : 0); c < C; ++c) {
            for (int32_t i = 0; i < 4; ++i) from_lane(whole(at + i * kLaneRow + c), dst[c][s + i]);
        }
    }
#endif
    for (int32_t c = 0; c < C; ++c) {
        const int32_t *row = rows + s * kLaneRow + c;
        for (ptrdiff_t i = s; i < n; ++i, row += kLaneRow) from_lane(whole(row), dst[c][i]);
    }
}

// Two columns' outputs of n steps (rows kLaneRow apart) to 2n adjacent
// samples, four steps at a time as one vector of words (the write_step
// loop, which loads every word alone, does the rest): the steps done.
template <typename S>
ptrdiff_t write_pairs(const int32_t *__restrict row, S *__restrict dst, ptrdiff_t n) {
    ptrdiff_t s = 0;
#if defined(PEQ_BLOCK_SSE2)
    for (; s + 4 <= n; s += 4, row += 4 * kLaneRow, dst += 8) {
        const __m128i a = _mm_unpacklo_epi64(load2(row), load2(row + kLaneRow));
        const __m128i b = _mm_unpacklo_epi64(load2(row + 2 * kLaneRow), load2(row + 3 * kLaneRow));
        if constexpr (sizeof(S) == 2) {
            const __m128i w = _mm_packs_epi32(_mm_srai_epi32(a, 16), _mm_srai_epi32(b, 16));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(dst), w);
        } else {
            store4(dst, a);
            store4(dst + 4, b);
        }
    }
#else
    (void)row, (void)dst, (void)n;
#endif
    return s;
}

// The write-back of a chunk channel by channel, for jobs whose channels have
// different band counts or share columns: step t finished sample t - lag[e]
// of the job's channel e.
template <typename S>
void write_back_each(S *frame, int32_t channels, const ptrdiff_t *start, const int32_t *lag,
                     const int32_t *out_lane, const int32_t *tail, ptrdiff_t t0, ptrdiff_t steps,
                     ptrdiff_t count, ptrdiff_t step_stride) {
    for (int32_t e = 0; e < channels; ++e) {
        const ptrdiff_t from = t0 > lag[e] ? t0 : lag[e];
        const ptrdiff_t to = t0 + steps < count + lag[e] ? t0 + steps : count + lag[e];
        S *dst = frame + start[e] + (from - lag[e]) * step_stride;
        const int32_t *row = tail + (from - t0) * kLaneRow + out_lane[e];
        // Unrolled: a load and a store a sample, the loop's own work the rest.
        _Pragma("GCC unroll 4")
        for (ptrdiff_t t = from; t < to; ++t, dst += step_stride, row += kLaneRow) {
            from_lane(whole(row), *dst);
        }
    }
}

#if defined(PEQ_STAGE_AVX2)
// Interleaved frames whose channels are not all in the job, in order (frames
// of two band counts' groups alternating, split into two jobs): one step's
// samples of every frame channel are one vector of 8 words, and the job's
// columns come out of it by one permute (a load, a shift and a store a
// column a step otherwise). Built for AVX2 here, reached only from the AVX2
// core's jobs.
template <typename S>
__attribute__((target("avx2"))) __m256i step_words(const S *p) {
    if constexpr (sizeof(S) == 2) {
        // x * 2^16: the 16-bit pattern in the upper half of each word.
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        return _mm256_slli_epi32(_mm256_cvtepu16_epi32(x), 16);
    } else {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
    }
}

// Staging of steps 0 .. n - 1 of an interleaved chunk at src (a step
// `stride` <= 8 samples), column c from frame offset head[c]: C lanes a
// step to `to`, each step's store 8 lanes wide (its lanes past C are the
// next step's, or the stage's pad at the end). Reads 8 samples a step: the
// caller keeps the steps whose 8 end inside the frame.
template <typename S, int32_t C>
__attribute__((target("avx2"))) void stage_permuted(const S *src, ptrdiff_t stride,
                                                    const ptrdiff_t (&head)[C], ptrdiff_t n,
                                                    int32_t *to) {
    ptrdiff_t s = 0;
    if constexpr (C == 1) {
        // One channel of two (a stereo frame's stacked column): 8 steps are
        // 16 adjacent samples, one load, one operation and one store (a
        // permute and a store a step otherwise). Step s + 7's 8 samples end
        // inside the frame, so these 16 do.
        if (stride == 2) {
            const bool odd = head[0] != 0;
            for (; s + 8 <= n; s += 8, src += 16, to += 8) {
                __m256i v;
                if constexpr (sizeof(S) == 2) {
                    // x * 2^16: channel 0's words shifted up, channel 1's in place.
                    v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(src));
                    v = odd ? _mm256_and_si256(v,
                                               _mm256_set1_epi32(static_cast<int32_t>(0xFFFF0000u)))
                            : _mm256_slli_epi32(v, 16);
                } else {
                    const __m256i pick = odd ? _mm256_setr_epi32(1, 3, 5, 7, 1, 3, 5, 7)
                                             : _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6);
                    const __m256i lo = _mm256_permutevar8x32_epi32(
                        _mm256_loadu_si256(reinterpret_cast<const __m256i *>(src)), pick);
                    const __m256i hi = _mm256_permutevar8x32_epi32(
                        _mm256_loadu_si256(reinterpret_cast<const __m256i *>(src + 8)), pick);
                    v = _mm256_permute2x128_si256(lo, hi, 0x20);
                }
                _mm256_storeu_si256(reinterpret_cast<__m256i *>(to), v);
            }
        }
    }
    alignas(32) int32_t pick[8] = {};
    for (int32_t c = 0; c < C; ++c) pick[c] = static_cast<int32_t>(head[c]);
    const __m256i index = _mm256_load_si256(reinterpret_cast<const __m256i *>(pick));
    for (; s < n; ++s, src += stride, to += C) {
        const __m256i v = _mm256_permutevar8x32_epi32(step_words(src), index);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(to), v);
    }
}

// The write-back of n steps of the plain placement to an interleaved frame
// of 8 channels: step i's outputs are lanes 0 .. C - 1 of rows + i *
// kLaneRow, column c's sample at dst + i * 8 + head[c]. A step's 8 samples
// are read, the job's replaced and stored whole (the other channels' are
// stored as read: inputs of a later job or outputs of an earlier one).
template <typename S, int32_t C>
__attribute__((target("avx2"))) void write_permuted(S *dst, const ptrdiff_t (&head)[C],
                                                    const int32_t *rows, ptrdiff_t n) {
    alignas(32) int32_t from[8] = {};
    alignas(32) int32_t mine[8] = {};
    for (int32_t c = 0; c < C; ++c) {
        from[head[c]] = c;
        mine[head[c]] = -1;
    }
    const __m256i index = _mm256_load_si256(reinterpret_cast<const __m256i *>(from));
    const __m256i keep = _mm256_load_si256(reinterpret_cast<const __m256i *>(mine));
    for (ptrdiff_t s = 0; s < n; ++s, dst += 8, rows += kLaneRow) {
        // Lanes past C of the row are read, never used (the row has them).
        const __m256i y = _mm256_permutevar8x32_epi32(
            _mm256_loadu_si256(reinterpret_cast<const __m256i *>(rows)), index);
        if constexpr (sizeof(S) == 2) {
            const __m256i x = _mm256_srai_epi32(y, 16);  // the exact 16-bit output
            const __m128i words =
                _mm_packs_epi32(_mm256_castsi256_si128(x), _mm256_extracti128_si256(x, 1));
            const __m128i mask =
                _mm_packs_epi32(_mm256_castsi256_si128(keep), _mm256_extracti128_si256(keep, 1));
            __m128i *at = reinterpret_cast<__m128i *>(dst);
            _mm_storeu_si128(at, _mm_blendv_epi8(_mm_loadu_si128(at), words, mask));
        } else {
            __m256i *at = reinterpret_cast<__m256i *>(dst);
            _mm256_storeu_si256(at, _mm256_blendv_epi8(_mm256_loadu_si256(at), y, keep));
        }
    }
}
#endif

// Pipeline steps a chunk: kStageSteps, and for jobs of one or two columns
// side by side kShortJobSteps, so that a frame of 64 samples is one chunk
// (a chunk pays a core call, its fill and drain split, the state's round
// trip through the bank and the staging and write-back loops' set-up).
// Measured (AVX2, ten bands, 16-bit, against 32 steps): mono 5 % faster at
// 1024 samples and 7 % at 64, stereo 1 % and 5 %. The cost is stack: an output row takes
// kLaneRow lanes a step whatever the job's width, so 96 steps are 36 KB of
// rows (run_job_c's frame about 49 KB, 25 KB at 32 steps). Wider jobs, and
// stacked ones (their inject rows as large again), keep 32 steps: their rows
// fill more of each cache line, and 80-step chunks measured slower for 8
// channels at every frame size.
constexpr int32_t kShortJobSteps = 96;
constexpr int32_t chunk_steps(int32_t columns, bool stacked) {
    return !stacked && columns <= 2 ? kShortJobSteps : kStageSteps;
}

// Runs one job over the frame through the lane core, staged in chunks of
// chunk_steps steps: inputs in the common domain, C lanes a step for row 0
// and, where channels are stacked, a row of injected inputs a step. The
// sample type and the column count C are template parameters so that the
// staging and write-back loops unroll over the columns. False, with the
// frame and the instance untouched, where load_bank finds a section off
// the 32-bit sums (a job of one column tests them there).
template <typename S, int32_t C, bool Stacked>
bool run_job_c(Global_structure *inst, const Job &job, LaneCore core) {
    constexpr bool sixteen = sizeof(S) == 2;
    constexpr int32_t kChunk = chunk_steps(C, Stacked);
    const int32_t H = job.rows, E = job.channels;
    const ptrdiff_t count = inst->blknum;
    const bool interleaved = inst->blkmode == PPP_INTERLEAVE;
    const ptrdiff_t step_stride = interleaved ? inst->channelnumber : 1;
    S *const frame = static_cast<S *>(inst->outputptr);
    // Frame offsets of the job's channels, and of each column's row-0 channel.
    ptrdiff_t start[NPCMCHANS] = {}, head[C] = {};
    for (int32_t e = 0; e < E; ++e) {
        start[e] = interleaved ? job.chan[e] : static_cast<ptrdiff_t>(job.chan[e]) * count;
        if (job.row[e] == 0) head[job.col[e]] = start[e];
    }
    // Interleaved frames whose channels are all in this job, in order.
    bool contiguous = !Stacked && interleaved && step_stride == C;
    for (int32_t c = 0; c < C; ++c) contiguous = contiguous && head[c] == c;
    // Row j's outputs at step t are for sample t - row_lag(j) (LaneRun).
    const int32_t skew = job.skew;
    auto row_lag = [skew](int32_t j) { return skew * j + skew - 1; };
    const int32_t top = row_lag(H - 1);
    // Channel e's outputs come from its last band's lane, lag steps after
    // its samples went in.
    int32_t out_lane[NPCMCHANS], lag[NPCMCHANS];
    bool one_lag = !Stacked;  // a step's outputs are the top row, one run of lanes
    for (int32_t e = 0; e < E; ++e) {
        const int32_t last = job.row[e] + job.nbands[e] - 1;
        lag[e] = row_lag(last);
        out_lane[e] = last * C + job.col[e];
        one_lag = one_lag && last == H - 1 && job.col[e] == e;
    }

    alignas(32) LaneBank bank;
    if constexpr (sixteen) {
        if (!load_bank<C, Stacked>(inst, job, inst->filter_vars_16, bank) && job.untested) {
            return false;
        }
    } else {
        if (!load_bank<C, Stacked>(inst, job, inst->filter_vars, bank) && job.untested) {
            return false;
        }
    }
    alignas(32) int32_t stage[kStagePad + kChunk * C + kStagePad];
    alignas(32) int32_t tail[kChunk * kLaneRow];
    // Where channels are stacked: their band 0 inputs, zero in every other
    // lane the core reads.
    alignas(32) int32_t inject[Stacked ? kChunk * kLaneRow : 1];
    // Every word store_records reads is written below (a one-sample frame
    // reads no second halves), so the record is left uninitialised.
    Records rec;
    // The delay lines, once the bank holds them. In the plain placement
    // (one_lag: band j of channel c is lane j * C + c) they are written as
    // the rows give them (below), band 0's inputs from the frame here;
    // otherwise store_records writes them from rec at the end.
    auto *const vars = [inst] {
        if constexpr (sixteen) {
            return inst->filter_vars_16;
        } else {
            return inst->filter_vars;
        }
    }();
    using V = std::remove_reference_t<decltype(vars[0][0])>;
    const int32_t xmask = sixteen ? static_cast<int32_t>(0xFFFF0000u) : -1;
    // The record keeps a 16-bit input pattern zero-extended.
    auto pattern = [](int32_t x) {
        return sixteen ? static_cast<int32_t>(static_cast<uint32_t>(x) >> 16) : x;
    };
    V *rec_of[C] = {};  // one_lag: channel c's records
    if (one_lag) {
        for (int32_t c = 0; c < C; ++c) {
            V *v = vars[job.chan[c]];
            rec_of[c] = v;
            if (count == 1) {
                // After a single sample the older half of the line is the
                // old newer half.
                for (int32_t j = 0; j < H; ++j) {
                    v[j].x2 = v[j].x1;
                    v[j].y2 = v[j].y1;
                }
            }
            // Band 0's last two inputs, read before any output overwrites them.
            v[0].x1 = pattern(to_lane(frame[start[c] + (count - 1) * step_stride]));
            if (count >= 2) v[0].x2 = pattern(to_lane(frame[start[c] + (count - 2) * step_stride]));
        }
    } else {
        for (int32_t e = 0; e < E; ++e) {
            if (count >= 1) rec.in1[e] = to_lane(frame[start[e] + (count - 1) * step_stride]);
            if (count >= 2) rec.in2[e] = to_lane(frame[start[e] + (count - 2) * step_stride]);
        }
    }
    // The lanes before a chunk's first sample and those of the steps after
    // the frame's last are read, never used: defined values all the same
    // (the pad here, the steps past the frame's end in the chunk loop; the
    // whole stage zeroed cost a 64-sample frame several per cent).
    for (int32_t w = 0; w < kStagePad; ++w) stage[w] = 0;
    if constexpr (Stacked) {
        // A core reads the inject row only in its vectors holding an
        // injected lane, and there it must be zero but at those lanes: the
        // whole blocks of kBankWidth lanes around them are zeroed, which
        // covers every core's vectors (the whole rows cost a 64-sample frame
        // of stacked channels a tenth).
        uint32_t blocks = 0;
        for (int32_t e = 0; e < E; ++e) {
            if (job.row[e] > 0) blocks |= 1u << ((job.row[e] * C + job.col[e]) / kBankWidth);
        }
        for (int32_t b = 0; b < kLaneRow / kBankWidth; ++b) {
            if (!(blocks >> b & 1)) continue;
            for (int32_t s = 0; s < kChunk; ++s) {
                int32_t *block = inject + s * kLaneRow + b * kBankWidth;
                for (int32_t l = 0; l < kBankWidth; ++l) block[l] = 0;
            }
        }
    }

    LaneRun run{};
    run.channels = C;
    run.bands = H;
    run.skew = skew;
    run.count = count;
    run.xmask = xmask;
    run.in = stage + kStagePad;
    run.inject = Stacked ? inject : nullptr;
    run.tail = tail;
    const ptrdiff_t total = count + top;  // the top row ends `top` steps late
    for (ptrdiff_t t0 = 0; t0 < total; t0 += kChunk) {
        const ptrdiff_t steps = total - t0 < kChunk ? total - t0 : kChunk;
        const ptrdiff_t fresh = count - t0 < steps ? (count - t0 > 0 ? count - t0 : 0) : steps;
        const S *src = frame + t0 * step_stride;
        if (t0 == 0) {
            // Past the frame's end in the first chunk (later chunks keep
            // what the earlier ones staged), in runs of kStagePad words that
            // may end in the pad after it, each run's address opaque to the
            // compiler (as one loop, or runs it can follow, this became a
            // memset call: about 1 % of a 64-sample mono frame).
            for (ptrdiff_t w = fresh * C; w < steps * C; w += kStagePad) {
                int32_t *run_of = stage + kStagePad + w;
                __asm__("" : "+r"(run_of));
                for (int32_t l = 0; l < kStagePad; ++l) run_of[l] = 0;
            }
        }
        if (contiguous && fresh == kChunk) {
            // The job's samples of a whole chunk are one run of the frame: a
            // loop of fixed length, which the compiler vectorises.
            stage_run<S, kChunk * C>(src, stage + kStagePad);
        } else if (contiguous) {
            // A chunk's part of the frame, still one run (a short frame's
            // only chunk): runs of fixed length, which the compiler
            // vectorises (at -O2 it leaves a loop of run-time length
            // scalar), then the last few words.
            int32_t *to = stage + kStagePad;
            constexpr ptrdiff_t kRun = 16;
            const ptrdiff_t words = fresh * C;
            ptrdiff_t w = 0;
            for (; w + kRun <= words; w += kRun) stage_run<S, kRun>(src + w, to + w);
            for (; w < words; ++w) to[w] = to_lane(src[w]);
        } else if (interleaved) {
            int32_t *to = stage + kStagePad;
            ptrdiff_t s = 0;
#if defined(PEQ_STAGE_AVX2)
            if (job.avx2) {
                // The steps whose 8 samples end inside the frame: (t0 + s)
                // * stride + 8 <= count * stride.
                const ptrdiff_t last = count - t0 - (8 + step_stride - 1) / step_stride;
                const ptrdiff_t n = last + 1 < fresh ? (last + 1 > 0 ? last + 1 : 0) : fresh;
                stage_permuted<S, C>(src, step_stride, head, n, to);
                s = n;
                src += n * step_stride;
                to += n * C;
            }
#endif
            // The columns unrolled, their frame offsets held in registers.
            for (; s < fresh; ++s, src += step_stride, to += C) {
                _Pragma("GCC unroll 8")
                for (int32_t c = 0; c < C; ++c) to[c] = to_lane(src[head[c]]);
            }
        } else {
            // Block layout: each channel's samples are one run.
            const S *from[C];
            for (int32_t c = 0; c < C; ++c) from[c] = frame + head[c] + t0;
            stage_block<S, C>(from, fresh, stage + kStagePad);
        }
        if constexpr (Stacked) {
            // A channel starting at row j takes sample t - r at step t, r =
            // skew * j (zero outside the frame). Its outputs overwrite samples
            // only lag >= r steps after they went in, so these are still the
            // frame's own.
            for (int32_t e = 0; e < E; ++e) {
                if (job.row[e] == 0) continue;
                const int32_t r = skew * job.row[e];
                int32_t *to = inject + job.row[e] * C + job.col[e];
                // Steps s of this chunk with 0 <= t0 + s - r < count.
                const ptrdiff_t s0 = r - t0 > 0 ? r - t0 : 0;
                const ptrdiff_t s1 = count + r - t0 < steps ? count + r - t0 : steps;
                ptrdiff_t s = 0;
                for (; s < s0 && s < steps; ++s) to[s * kLaneRow] = 0;
                if (s < s1) {
                    const S *from = frame + start[e] + (t0 + s - r) * step_stride;
                    _Pragma("GCC unroll 4")
                    for (; s < s1; ++s, from += step_stride) to[s * kLaneRow] = to_lane(*from);
                }
                for (; s < steps; ++s) to[s * kLaneRow] = 0;
            }
        }
        run.t0 = t0;
        run.steps = steps;
        core(bank, run);
        // Step t finished sample t - lag of channel e.
        if (one_lag && contiguous) {
            // A step's outputs are C adjacent lanes and C adjacent samples.
            const ptrdiff_t from = t0 > top ? t0 : top;
            S *__restrict dst = frame + (from - top) * C;
            const int32_t *__restrict row = tail + (from - t0) * kLaneRow + (H - 1) * C;
            ptrdiff_t t = from;
            if constexpr (C == 2) {
                t += write_pairs<S>(row, dst, t0 + steps - from);
                dst += (t - from) * C;
                row += (t - from) * kLaneRow;
            }
            _Pragma("GCC unroll 4")
            for (; t < t0 + steps; ++t, dst += C, row += kLaneRow) {
                write_step<S, C>(row, dst);
            }
        } else if (one_lag && interleaved) {
            const ptrdiff_t from = t0 > top ? t0 : top;
            const ptrdiff_t to = t0 + steps;
            S *dst = frame + (from - top) * step_stride;
            const int32_t *row = tail + (from - t0) * kLaneRow + (H - 1) * C;
            ptrdiff_t t = from;
#if defined(PEQ_STAGE_AVX2)
            if (job.avx2 && step_stride == 8 && to > from) {
                write_permuted<S, C>(dst, head, row, to - from);
                t = to;
            }
#endif
            for (; t < to; ++t, dst += step_stride, row += kLaneRow) {
                _Pragma("GCC unroll 8")
                for (int32_t c = 0; c < C; ++c) from_lane(whole(row + c), dst[head[c]]);
            }
        } else if (one_lag) {
            // Block layout, the plain placement: channel c's outputs are
            // lane (H - 1) * C + c of every row.
            const ptrdiff_t from = t0 > top ? t0 : top;
            S *to[C];
            for (int32_t c = 0; c < C; ++c) to[c] = frame + head[c] + (from - top);
            write_block<S, C>(to, tail + (from - t0) * kLaneRow + (H - 1) * C, t0 + steps - from);
        } else {
            write_back_each<S>(frame, E, start, lag, out_lane, tail, t0, steps, count,
                               step_stride);
        }
        // Every row's last two outputs, for the delay lines.
        // Row j's are those of steps t1 = count - 1 + row_lag(j) and t1 - 1.
        // (The one pass takes pattern(y) for pattern(y & xmask): the mask
        // clears only bits the 16-bit pattern drops.)
        if (one_lag && count >= 2 && count - 2 + row_lag(0) >= t0 &&
            count - 1 + top < t0 + steps) {
            // Every row's last two outputs are in this chunk (a short
            // frame's only chunk, or a long one's last): one pass, each
            // record's words written together.
            const int32_t *now = tail + (count - 1 + row_lag(0) - t0) * kLaneRow;
            const ptrdiff_t up = skew * kLaneRow + C;  // row j + 1's, from row j's
            for (int32_t c = 0; c < C; ++c) {
                rec_of[c][0].y2 = now[c - kLaneRow];
                rec_of[c][0].y1 = now[c];
            }
            for (int32_t j = 1; j < H; ++j, now += up) {
                for (int32_t c = 0; c < C; ++c) {
                    V &v = rec_of[c][j];
                    v.x1 = pattern(now[c]);
                    v.y2 = now[up + c - kLaneRow];
                    v.x2 = pattern(now[c - kLaneRow]);
                    v.y1 = now[up + c];
                }
            }
        } else if (one_lag && t0 + steps >= count - 1) {
            // Row j's outputs are band j's y and band j + 1's x.
            for (int32_t j = 0; j < H; ++j) {
                const ptrdiff_t t1 = count - 1 + row_lag(j) - t0;
                const bool above = j + 1 < H;
                if (t1 >= 0 && t1 < steps) {
                    const int32_t *row = tail + t1 * kLaneRow + j * C;
                    for (int32_t c = 0; c < C; ++c) {
                        rec_of[c][j].y1 = row[c];
                        if (above) rec_of[c][j + 1].x1 = pattern(row[c] & xmask);
                    }
                }
                if (count >= 2 && t1 >= 1 && t1 <= steps) {
                    const int32_t *row = tail + (t1 - 1) * kLaneRow + j * C;
                    for (int32_t c = 0; c < C; ++c) {
                        rec_of[c][j].y2 = row[c];
                        if (above) rec_of[c][j + 1].x2 = pattern(row[c] & xmask);
                    }
                }
            }
        } else if (t0 + steps >= count - 1) {
            for (int32_t j = 0; j < H; ++j) {
                const ptrdiff_t t1 = count - 1 + row_lag(j) - t0;
                if (t1 >= 0 && t1 < steps) {
                    const int32_t *row = tail + t1 * kLaneRow + j * C;
                    for (int32_t c = 0; c < C; ++c) rec.y1[j * C + c] = row[c];
                }
                if (t1 >= 1 && t1 <= steps) {
                    const int32_t *row = tail + (t1 - 1) * kLaneRow + j * C;
                    for (int32_t c = 0; c < C; ++c) rec.y2[j * C + c] = row[c];
                }
            }
        }
    }
    if (!one_lag) store_records(job, vars, rec, count, xmask);
    return true;
}

// Stacked: a column holds more than one channel.
template <typename S, bool Stacked>
bool run_job_s(Global_structure *inst, const Job &job, LaneCore core) {
    switch (job.columns) {
        case 1:
            return run_job_c<S, 1, Stacked>(inst, job, core);
        case 2:
            return run_job_c<S, 2, Stacked>(inst, job, core);
        case 3:
            return run_job_c<S, 3, Stacked>(inst, job, core);
        case 4:
            return run_job_c<S, 4, Stacked>(inst, job, core);
        case 5:
            return run_job_c<S, 5, Stacked>(inst, job, core);
        case 6:
            return run_job_c<S, 6, Stacked>(inst, job, core);
        case 7:
            return run_job_c<S, 7, Stacked>(inst, job, core);
        default:
            return run_job_c<S, 8, Stacked>(inst, job, core);
    }
}

// False as run_job_c.
bool run_job(Global_structure *inst, const Job &job, LaneCore core) {
    const bool stacked = job.channels > job.columns;
    if (inst->bitwidth == INPUTBITS) {
        return stacked ? run_job_s<PEQ_I16, true>(inst, job, core)
                       : run_job_s<PEQ_I16, false>(inst, job, core);
    }
    return stacked ? run_job_s<PEQ_I32, true>(inst, job, core)
                   : run_job_s<PEQ_I32, false>(inst, job, core);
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
    // ~27 KB of stack for its bank and staging (~40 KB with channels stacked in
    // shared columns): without SIMD the plain loop is best,
    // with the 32-bit-sum kernels where the core has DSP instructions.
    if (cascade_path_available(CascadePath::neon)) return CascadePath::neon;
    return PEQ_DSP_INSTRUCTIONS ? CascadePath::dsp : CascadePath::reference;
}

namespace {
bool zmm_allowed = true;  // lane_zmm_allow
}  // namespace

bool lane_zmm_available() {
#if defined(PEQ_HAVE_X86_PATHS)
    return zmm_allowed && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
           __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512bw");
#else
    (void)zmm_allowed;
    return false;
#endif
}

void lane_zmm_allow(bool allowed) { zmm_allowed = allowed; }

bool section_sum_fits_32(const FILTER_COEF_FIXED &coef) {
    return section_sum(coef) <= kSum32Limit;
}

#if defined(PEQ_LANE_PIPELINE)
namespace {

// Places a job's channels (uniform: every one the same band count) and runs
// the placed jobs through the path's lane core.
// False where run_job is (a job.untested one alone, nothing written).
bool place_and_run(Global_structure *global_ptr, Job &job, bool uniform, CascadePath path) {
    // The job's two counts read one by one (relaxed atomic loads, which the
    // compiler does not merge): its one 8-byte load of both, which
    // cascade_run has just stored apart, is not forwarded from those stores
    // (a stall of every frame).
    const int32_t channels = __atomic_load_n(&job.channels, __ATOMIC_RELAXED);
    const int32_t bands = __atomic_load_n(&job.bands, __ATOMIC_RELAXED);
    const int32_t width = path == CascadePath::sse41 ? 4 : 8;
    const bool sixteen = global_ptr->bitwidth == INPUTBITS;
    Job parts[2];
    Job *placed = parts;
    int32_t n = 1;
    if (uniform) {
        // Every channel the same band count: the plain placement, in place
        // (no plan to make, no copy of the job).
        job.columns = channels;
        job.rows = bands;
        for (int32_t e = 0; e < channels; ++e) {
            job.col[e] = e;
            job.row[e] = 0;
        }
        placed = &job;
    } else {
        n = plan_jobs(job, path, sixteen, width, global_ptr->blknum, parts);
    }
    for (int32_t p = 0; p < n; ++p) {
        Job &part = placed[p];
        part.skew = job_skew(path, sixteen, part.columns, part.rows, width, global_ptr->blknum);
        part.avx2 = path == CascadePath::avx2;
        if (!run_job(global_ptr, part, core_of(path))) return false;
    }
    return true;
}

}  // namespace
#endif  // PEQ_LANE_PIPELINE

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
    // may leave 32 bits, which the scalar pipeline runs alone (64-bit sums).
    // A channel with a section off the 32-bit sums: its sections in runs of
    // up to four through the scalar pipeline (64-bit sums, faster than the
    // plain kernels).
    auto serial_all = [global_ptr](PEQ_I32 i, PEQ_I32 grp, PEQ_I32 bands) {
        for (int32_t j = 0; j < bands; j += kSerialBands) {
            const int32_t run = bands - j < kSerialBands ? bands - j : kSerialBands;
            serial_channels(global_ptr, 1, &i, &grp, j, run);
        }
    };
    const bool vector = path != CascadePath::portable;
    Job job;
    bool uniform = true;  // every job channel the same band count
    int8_t fits[NGROUPS] = {-1, -1, -1, -1, -1, -1, -1, -1};  // per group, once a frame
    auto fits_32 = [&](PEQ_I32 grp, PEQ_I32 bands) {
        if (fits[grp] < 0) fits[grp] = channel_fits_32(global_ptr, grp, bands) ? 1 : 0;
        return fits[grp] == 1;
    };
    for (PEQ_I32 i = 0; i < chans; ++i) {
        if (!channel_enabled(global_ptr->chanmask, i)) continue;
        const PEQ_I32 grp = group_of_channel(global_ptr->chanfilsel, i);
        const PEQ_I32 bands = bands_held(global_ptr->grpinfo[grp]);
        if (bands == 0) continue;
        // The job's first channel is taken untested: a job of it alone (a
        // mono frame) tests its sections as it loads them (load_bank_one),
        // and a second channel has it tested here first.
        if (vector && job.channels == 1 && !fits_32(job.group[0], job.bands)) {
            serial_all(job.chan[0], job.group[0], job.bands);
            job.channels = 0;
            job.bands = 0;
        }
        if (vector && job.channels > 0 && !fits_32(grp, bands)) {
            serial_all(i, grp, bands);
            continue;
        }
        job.chan[job.channels] = i;
        job.group[job.channels] = grp;
        job.nbands[job.channels] = bands;
        uniform = uniform && (job.channels == 0 || bands == job.bands);
        job.bands = bands > job.bands ? bands : job.bands;
        ++job.channels;
    }
    if (job.channels == 0) return;
    if (path != CascadePath::portable && job.channels * job.bands == 1) {
        // One section: a single recurrence, which a lane step runs through
        // its long chain; the scalar pipeline's is a multiply, two shifts
        // and an add. Longer jobs stay on the lanes: with 5 scalar multiplies
        // a section-sample (1.1-1.3 cycles each here) a scalar section costs
        // more than a lane one.
        serial_channels(global_ptr, 1, job.chan, job.group, 0, 1);
        return;
    }
    if (vector && job.channels == 1) {
        job.untested = true;
        if (!place_and_run(global_ptr, job, true, path)) {
            serial_all(job.chan[0], job.group[0], job.bands);
        }
        return;
    }
    if (path == CascadePath::sse41 && job.channels > kSse41Columns) {
        // SSE4.1 jobs of at most four columns (see kSse41Columns).
        int32_t order[NPCMCHANS];
        for (int32_t e = 0; e < NPCMCHANS; ++e) order[e] = e;
        for (int32_t from = 0; from < job.channels; from += kSse41Columns) {
            const int32_t to =
                job.channels - from < kSse41Columns ? job.channels : from + kSse41Columns;
            Job part = sub_job(job, order, from, to);
            bool same = true;
            for (int32_t e = 1; e < part.channels; ++e) same = same && part.nbands[e] == part.bands;
            place_and_run(global_ptr, part, same, path);
        }
        return;
    }
    place_and_run(global_ptr, job, uniform, path);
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
        const int32_t x0 = L < C            ? run.in[s * C + L]
                           : run.inject && bank.keep[L] == 0 ? run.inject[s * kLaneRow + L]
                                               : (bank.y1[L - C] & run.xmask);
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
