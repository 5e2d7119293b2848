// frame_fuzzer.cpp - libFuzzer target for the four entry points.
//
// One input is a script of calls on two instances, each with its own
// configuration record, block, parameter list and status record, as a host
// holds them: queries, inits (null, small, misaligned and oversized blocks),
// version calls, the precision extension's calls (its query, switching
// either way, reading the mode back) and frames. A frame first applies a few edits to its
// instance's parameter list (any field, any value, in-limit or not), then
// runs with a null, copied or real configuration record, null lists or
// status records, null, misaligned or in-place buffers, and arbitrary samples.
//
// Beyond the sanitizers, every call is checked against what the interface
// promises (see check_* below):
// - the return code is the one the validation rules give for the call;
// - a rejected call leaves every byte of both instances' blocks, records,
//   lists and status records and of the sample buffers as it was;
// - an accepted frame writes only its own instance record, only the frame's
//   samples of the output buffer, the input only when it is the output, and
//   the status record but for volumeregi and attenuation; the other instance
//   is untouched;
// - it changes no more coefficient records than its budget allows (the idle
//   path's one changed band included), and only records, band parameters and
//   delay lines of bands in use by channels it filters.
// - with a budget above 0 and settings left as they are, a run ends within
//   the frames its budget needs (ceil(bands / budget)) and the frame after
//   it is filtered.
// - the extension's calls return what its rules give, a refused one writes
//   nothing, switching writes only the instance's mode (and clears the
//   residuals when it enters the precise mode), and the mode read back is
//   the one last set;
// - a precise frame writes only its record and residuals, only the
//   residuals of the sections it runs, and gives the same output, record,
//   residuals and status record as the same frame from a copy of the
//   instance on the precise mode's plain kernels; an exact instance the
//   extension has switched, or one on a block of the extension's size,
//   gives the same as a copy of it in a block of the record's size alone,
//   on the plain loop.
// Hangs are caught by libFuzzer's -timeout.
//
// Every frame picks its signal path (bits 4..6 of its op byte): the CPU's
// best, the plain loop, the portable band pipeline, SSE4.1, AVX2, the DSP
// kernels or NEON (an unavailable lane core runs the portable pipeline,
// NEON off ARM the plain loop), through the fuzzing build's hook in the
// frame driver; a precise instance runs its plain kernels for paths 1, 2
// and 5, SSE4.1 for 3, AVX2 for 4 and 6 (an unavailable one its plain
// kernels). One frame in sixteen is long: 2049 to 2^16
// samples per channel (at most 1 MiB), in buffers of their own.
//
// Script format (little-endian; a script that runs out reads zeros):
//   op byte: bit 0 the instance, (op >> 1) % 8: 0 query, 1 init, 2 version
//   or extension, 3..7 frame; for a frame (op >> 4) % 8 is the path (0 and
//   7 the CPU's best, 1 plain, 2 portable, 3 SSE4.1, 4 AVX2, 5 the
//   32-bit-sum DSP kernels, 6 NEON); for kind 2 it is the call (1 the
//   extension's query, 2..5 set_precision, 6 get_precision, else the
//   version). The operands of each op are read by the functions below;
//   fuzz/make_corpus.py writes the seed scripts with the same encoding.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "biquad.h"
#include "biquad_precise.h"
#include "para_eq.h"
#include "peq_precise.h"

// The frame driver's path hooks (PEQ_FUZZ_PATH_HOOK): a CascadePath or a
// PrecisePath, or -1 for the CPU's best.
extern int32_t peq_fuzz_forced_path;
extern int32_t peq_fuzz_forced_precise_path;

namespace {

constexpr size_t kGuard = 64;                       // bytes around every host object
constexpr size_t kRecord = sizeof(Global_structure);
constexpr size_t kPreciseBlock = peq::kPreciseBlockSize;  // record and residuals
constexpr size_t kBlockRoom = kPreciseBlock + 64;   // an init may ask for up to this
constexpr size_t kArena = kGuard + kBlockRoom + kGuard;
constexpr int32_t kMaxChannelSamples = 2048;
constexpr size_t kBufRoom = NPCMCHANS * kMaxChannelSamples * 4 + 8;  // + pointer offset
constexpr size_t kBufArena = kGuard + kBufRoom + kGuard;
constexpr int kMaxOps = 96;
// Long frames: up to 2^16 samples per channel, at most 1 MiB of samples.
constexpr int32_t kMaxLongSamples = 1 << 16;
constexpr size_t kLongRoom = size_t{1} << 20;
constexpr size_t kLongArena = kGuard + kLongRoom + 8 + kGuard;

[[noreturn]] void fail(const char *what, int op) {
    std::fprintf(stderr, "frame_fuzzer: op %d: %s\n", op, what);
    std::abort();
}

// Reads the script from the front; past its end every read is 0.
class Reader {
public:
    Reader(const uint8_t *data, size_t size) : p_(data), end_(data + size) {}
    bool done() const { return p_ >= end_; }
    uint8_t u8() { return p_ < end_ ? *p_++ : 0; }
    uint16_t u16() { return static_cast<uint16_t>(u8() | u8() << 8); }
    int32_t i32() {
        uint32_t v = 0;
        for (int k = 0; k < 4; ++k) v |= uint32_t{u8()} << (8 * k);
        return static_cast<int32_t>(v);
    }
    // Up to n bytes, as many as are left.
    size_t bytes(uint8_t *dst, size_t n) {
        const size_t k = static_cast<size_t>(end_ - p_) < n ? static_cast<size_t>(end_ - p_) : n;
        if (k > 0) std::memcpy(dst, p_, k);
        p_ += k;
        return k;
    }

private:
    const uint8_t *p_;
    const uint8_t *end_;
};

// A field value: the extremes, -1, 0, a raw word, just outside [lo, hi], or
// (most often) a value inside it.
int32_t value(Reader &r, int32_t lo, int32_t hi) {
    const uint8_t sel = r.u8();
    switch (sel % 10) {
        case 0: return INT32_MIN;
        case 1: return INT32_MAX;
        case 2: return -1;
        case 3: return 0;
        case 4: return r.i32();
        case 5: return (sel & 0x80) ? static_cast<int32_t>(int64_t{hi} + 1) : static_cast<int32_t>(int64_t{lo} - 1);
        default: {
            const uint64_t span = static_cast<uint64_t>(int64_t{hi} - int64_t{lo}) + 1;
            const uint32_t pick = static_cast<uint32_t>(r.u16()) | static_cast<uint32_t>(r.u16()) << 16;
            return static_cast<int32_t>(int64_t{lo} + static_cast<int64_t>(pick % span));
        }
    }
}

template <typename T>
struct Guarded {
    uint8_t before[kGuard];
    T value;
    uint8_t after[kGuard];
};

struct Slot {
    alignas(16) uint8_t arena[kArena];  // the block lives in here
    Guarded<PEQ_PPP_Config> config;
    Guarded<PEQ_PL> list;
    Guarded<PEQ_INFO> info;
    bool live;           // an init of this record has succeeded
    size_t instance_at;  // offset in arena of the block of that init
    PEQ_PL settings;     // the list of its last accepted frame
    int32_t steady;      // accepted frames in a row with those settings
    int32_t mode;        // the precision the extension should report
    bool extended;       // switched since its init, or on a block for the extension
};

struct World {
    Slot slot[2];
    alignas(16) uint8_t in[kBufArena];
    alignas(16) uint8_t out[kBufArena];
    Guarded<PEQ_PPP_Config> moved;  // a copy of a configuration record
};

World world;
World before;

// The long frames' buffers, outside World so that the snapshot of every
// frame stays small; a long frame checks them itself.
struct LongBuffers {
    alignas(16) uint8_t in[kLongArena];
    alignas(16) uint8_t out[kLongArena];
};
LongBuffers long_bufs;
LongBuffers long_before;

template <typename T>
bool same(const T &a, const T &b) {
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}

// [lo, hi) of a may differ from b; nothing else may.
bool same_outside(const uint8_t *a, const uint8_t *b, size_t size, size_t lo, size_t hi) {
    if (lo > size) lo = size;
    if (hi > size) hi = size;
    if (hi < lo) hi = lo;
    return std::memcmp(a, b, lo) == 0 && std::memcmp(a + hi, b + hi, size - hi) == 0;
}

bool same_slot(const Slot &a, const Slot &b) {
    return same(a.config, b.config) && same(a.list, b.list) && same(a.info, b.info) &&
           std::memcmp(a.arena, b.arena, kArena) == 0;
}

bool everything_unchanged() {
    return same_slot(world.slot[0], before.slot[0]) && same_slot(world.slot[1], before.slot[1]) &&
           std::memcmp(world.in, before.in, kBufArena) == 0 &&
           std::memcmp(world.out, before.out, kBufArena) == 0 && same(world.moved, before.moved);
}

Global_structure record_at(const uint8_t *p) {
    Global_structure g;
    std::memcpy(&g, p, sizeof g);
    return g;
}

// A host's ordinary settings: stereo 16-bit interleaved at 48 kHz, ten bands
// in manual mode or a scene, budget 4, frames of 64 samples.
void sensible_list(PEQ_PL &l, int32_t premode) {
    std::memset(&l, 0, sizeof l);
    l.ppp_inputpara.inputsamples = 64;
    l.ppp_inputpara.bitwidth = 16;
    l.ppp_inputpara.samplerate = 48000;
    l.ppp_inputpara.decodertype = DecoderTypePCM;
    l.ppp_inputpara.channelmask = 3;
    l.ppp_inputpara.VOR[0] = 1000;
    l.ppp_inputpara.VOR[1] = 2000;
    l.channelnumber = 2;
    l.peqenablemask = 3;
    l.premode = premode;
    l.calbandsperfrm = 4;
    l.bandspergroup[0] = 10;
    for (int b = 0; b < BANDSINGRP; ++b) {
        l.group_band[0][b] = FILTER_PARA{320 * (b + 1) * (b + 1), 10 * (b - 5), 7 + b,
                                         b == 0 ? 1 : (b == 9 ? 2 : 0)};
    }
}

void edit_list(Reader &r, PEQ_PL &l) {
    PPP_INPUTPARA &in = l.ppp_inputpara;
    static const int32_t kRates[] = {8000, 11025, 16000, 22050, 32000, 44100, 48000, 88200, 96000, 192000};
    switch (r.u8() % 16) {
        case 0: l.channelnumber = value(r, 1, NPCMCHANS); break;
        case 1: {
            const uint8_t w = r.u8();
            in.bitwidth = w % 4 == 0 ? 16 : (w % 4 == 1 ? 32 : (w % 4 == 2 ? 24 : value(r, 0, 64)));
            break;
        }
        case 2: in.blockmode = value(r, 0, 2); break;
        case 3: {
            const uint8_t s = r.u8();
            in.samplerate = s < 200 ? kRates[s % 10] : value(r, 1, 400000);
            break;
        }
        case 4: l.premode = value(r, 0, SCENESNUM + 1); break;
        case 5: l.calbandsperfrm = value(r, -2, 12); break;
        case 6: {
            // The count first, then the group: the order in which the
            // assignment this replaced read them, which the corpus keeps.
            const int32_t n = value(r, 0, BANDSINGRP);
            l.bandspergroup[r.u8() % BANDSINGRP] = n;
            break;
        }
        case 7: {
            const uint8_t at = r.u8();
            FILTER_PARA &band = l.group_band[(at >> 4) % NPCMCHANS][(at & 15) % BANDSINGRP];
            switch (r.u8() % 4) {
                case 0: band.Fc = value(r, 1, 1000000); break;
                case 1: band.Gain = value(r, -250, 250); break;
                case 2: band.Q_value = value(r, 0, 200); break;
                default: band.FilterType = value(r, 0, 3); break;
            }
            break;
        }
        case 8: l.attenuation = value(r, -200, 200); break;
        case 9: l.peqenablemask = value(r, 0, 255); break;
        case 10: l.chennelfilterselect = value(r, 0, 0xFFFFFF); break;
        case 11: {
            const int32_t v = r.i32();  // the word first, then the register (as case 6)
            in.VOR[r.u8() % CHANNUM_MAX] = v;
            break;
        }
        case 12:
            in.decodertype = r.i32();
            in.channelmask = r.i32();
            in.outputsamples = r.i32();
            in.pppcontrolsize = r.i32();
            break;
        case 13: {
            const uint8_t s = r.u8();
            in.inputsamples = s & 1 ? value(r, 0, 64) : value(r, 0, kMaxChannelSamples);
            break;
        }
        case 14: sensible_list(l, 0); break;
        default: sensible_list(l, 1 + r.u8() % SCENESNUM); break;
    }
}

bool is_scene(int32_t premode) { return premode >= 1 && premode <= SCENESNUM; }

// The validation rules of peq_ppp_frame, written out independently.
bool frame_valid(const PEQ_PL &l) {
    const PPP_INPUTPARA &in = l.ppp_inputpara;
    if (l.channelnumber < 1 || l.channelnumber > NPCMCHANS) return false;
    if (in.inputsamples < 0) return false;
    if (in.inputsamples > 0) {
        const uintptr_t width = in.bitwidth == 16 ? 2 : 4;
        if (in.iptr == nullptr || in.optr == nullptr) return false;
        if (reinterpret_cast<uintptr_t>(in.iptr) % width != 0) return false;
        if (reinterpret_cast<uintptr_t>(in.optr) % width != 0) return false;
    }
    if (!is_scene(l.premode)) {
        int taken = 0;
        for (int g = 0; g < NPCMCHANS; ++g) taken += l.bandspergroup[g] != 0;
        for (int g = 0; g < taken; ++g) {
            if (l.bandspergroup[g] < 0 || l.bandspergroup[g] > BANDSINGRP) return false;
        }
    }
    return true;
}

bool in_layout(const Global_structure &g, int32_t group, int32_t band) {
    return group < g.totalgrpnum && band < g.grpinfo[group];
}

// The band arrays as the first frame's reset leaves them: cleared delay
// lines, pass-through sections, the default peaking bands.
Global_structure after_reset(const Global_structure &g) {
    Global_structure r = g;
    for (int i = 0; i < NPCMCHANS; ++i) {
        for (int j = 0; j < BANDSINGRP; ++j) {
            r.filter_vars[i][j] = FILTER_VARS{0, 0, 0, 0};
            r.filter_vars_16[i][j] = FILTER_VARS_16{0, 0, 0, 0};
            r.filter_coef[i][j] = FILTER_COEF_FIXED{0, 1 << 29, 0, 4, 0, 0};
            r.filter_para[i][j] = FILTER_PARA{320 * (j + 1), 0, 5, 0};
        }
    }
    return r;
}

// An accepted frame: what it may have changed in its own instance record.
void check_instance(const Global_structure &old, const Global_structure &now, const PEQ_PL &l,
                    const PEQ_PPP_Config *config, int op) {
    const Global_structure was = old.peq_raminit == PEQ_INITWD ? old : after_reset(old);
    if (now.decode_config != config) fail("frame changed decode_config", op);
    if (now.peq_raminit != PEQ_INITWD) fail("instance not marked reset after a frame", op);
    if (now.grpinfo[8] != 0 || now.grpinfo[9] != 0) fail("grpinfo[8..9] written", op);
    if (now.totalgrpnum < 0 || now.totalgrpnum > NPCMCHANS) fail("totalgrpnum out of range", op);
    for (int g = 0; g < NPCMCHANS; ++g) {
        if (now.grpinfo[g] < 0 || now.grpinfo[g] > BANDSINGRP) fail("grpinfo out of range", op);
    }
    if (now.dc2dbtable != CONVERTDB2DCTABLE) fail("dc2dbtable moved", op);
#if UINTPTR_MAX > 0xFFFFFFFFu
    // The padding between the flags and the pointers stays as init left it.
    const auto *bytes = reinterpret_cast<const uint8_t *>(&now);
    for (size_t k = offsetof(Global_structure, premode_flag) + sizeof(PEQ_BOOL);
         k < offsetof(Global_structure, inputptr); ++k) {
        if (bytes[k] != 0) fail("padding of the instance record written", op);
    }
#endif

    // Designs: a run designs at most the budget; the idle path one band.
    int changed = 0;
    for (int32_t g = 0; g < NPCMCHANS; ++g) {
        for (int32_t b = 0; b < BANDSINGRP; ++b) {
            if (!same(was.filter_coef[g][b], now.filter_coef[g][b])) {
                ++changed;
                if (!in_layout(now, g, b)) fail("coefficients of a band not in use changed", op);
            }
            if (!same(was.filter_para[g][b], now.filter_para[g][b]) && !in_layout(now, g, b)) {
                fail("parameters of a band not in use changed", op);
            }
        }
    }
    const int32_t budget = l.calbandsperfrm;
    const int limit = budget > 0 ? budget : (budget == 0 ? 1 : NPCMCHANS * BANDSINGRP);
    if (changed > limit) fail("more coefficient records changed than the budget allows", op);

    // Delay lines: only those of bands a filtered channel runs, of the width
    // of the frame.
    const bool wide = l.ppp_inputpara.bitwidth != 16;
    for (int32_t c = 0; c < NPCMCHANS; ++c) {
        const bool runs = c < now.channelnumber && ((now.chanmask >> c) & 1) != 0;
        const int32_t group = (now.chanfilsel >> (3 * c)) & 7;
        for (int32_t b = 0; b < BANDSINGRP; ++b) {
            const bool may = runs && !now.calculate_flag && b < now.grpinfo[group] &&
                             l.ppp_inputpara.inputsamples > 0;
            if (!same(was.filter_vars[c][b], now.filter_vars[c][b]) && !(may && wide)) {
                fail("a 32-bit delay line changed that the frame does not run", op);
            }
            if (!same(was.filter_vars_16[c][b], now.filter_vars_16[c][b]) && !(may && !wide)) {
                fail("a 16-bit delay line changed that the frame does not run", op);
            }
        }
    }
}

void check_status(const PEQ_INFO &was, const PEQ_INFO &now, const PEQ_PL &l, int op) {
    if (!same(was.volumeregi, now.volumeregi)) fail("PEQ_INFO.volumeregi written", op);
    if (was.attenuation != now.attenuation) fail("PEQ_INFO.attenuation written", op);
    if (now.ppp_info.pppinfosize != PPPINFOSIZE) fail("pppinfosize", op);
    if (now.bandspergroup[8] != 0 || now.bandspergroup[9] != 0) fail("bandspergroup[8..9]", op);
    if (now.ppp_info.samplerate != l.ppp_inputpara.samplerate) fail("reported samplerate", op);
    const uint32_t total = static_cast<uint32_t>(l.ppp_inputpara.inputsamples) *
                           static_cast<uint32_t>(l.channelnumber);
    if (static_cast<uint32_t>(now.ppp_info.outputsamples) != total) fail("outputsamples", op);
}

// The list without what changes every frame on the host's side (buffers,
// sample count, volume registers): what the settings are.
PEQ_PL settings_of(const PEQ_PL &l) {
    PEQ_PL k = l;
    k.ppp_inputpara.iptr = nullptr;
    k.ppp_inputpara.optr = nullptr;
    k.ppp_inputpara.inputsamples = 0;
    k.ppp_inputpara.outputsamples = 0;
    std::memset(k.ppp_inputpara.VOR, 0, sizeof k.ppp_inputpara.VOR);
    return k;
}

// With a budget b > 0 and the settings unchanged, a run of N bands ends in
// ceil(N / b) frames (fewer when it began earlier) and the next is filtered.
void check_run_ends(Slot &s, const PEQ_PL &l, const Global_structure &now, int op) {
    const PEQ_PL k = settings_of(l);
    s.steady = s.steady > 0 && same(k, s.settings) ? s.steady + 1 : 1;
    s.settings = k;
    const int32_t budget = l.calbandsperfrm;
    if (budget <= 0) return;
    int32_t bands = 0;
    for (int32_t g = 0; g < now.totalgrpnum && g < NPCMCHANS; ++g) {
        const int32_t n = now.grpinfo[g];
        bands += n < 0 ? 0 : (n > BANDSINGRP ? BANDSINGRP : n);
    }
    const int64_t need = (int64_t{bands} + budget - 1) / budget;
    if (s.steady >= need && now.coef_ready != PEQ_TRUE) fail("a run did not end within the frames its budget needs", op);
    if (s.steady > need && now.calculate_flag) fail("the frame after a run's end was not filtered", op);
}

// peq_query_ppp_mem, or the extension's query (a block for the record and
// the residuals) when `precise`.
void do_query(Reader &r, Slot &s, bool precise, int op) {
    const bool null = r.u8() % 8 == 0;
    PEQ_PPP_Config &c = s.config.value;
    const PEQ_PPP_Config was = c;
    const PEQ_RET_TYPE ret = precise ? peq_precise_query_mem(null ? nullptr : &c)
                                     : peq_query_ppp_mem(null ? nullptr : &c);
    if (null) {
        if (ret != PEQ_ERROR_INIT) fail("query of a null record did not fail", op);
        if (!everything_unchanged()) fail("failed query wrote something", op);
        return;
    }
    if (ret != PEQ_OK) fail("query failed", op);
    const size_t self = static_cast<size_t>(&s - world.slot);
    if (!same_slot(world.slot[1 - self], before.slot[1 - self]) || !same(s.list, before.slot[self].list) ||
        !same(s.info, before.slot[self].info) ||
        std::memcmp(s.arena, before.slot[self].arena, kArena) != 0 ||
        !same(s.config.before, before.slot[self].config.before) ||
        !same(s.config.after, before.slot[self].config.after)) {
        fail("query wrote outside its request", op);
    }
    const PEQ_Mem_Alloc_Info_Sub &m = c.peq_mem_info.mem_info_sub[0];
    const size_t size = precise ? kPreciseBlock : kRecord;
    if (c.peq_mem_info.peq_num_reqs != 1 || m.peq_size != static_cast<PEQ_I32>(size) ||
        m.peq_type != PEQ_FAST_MEMORY || m.peq_mem_desc != PEQ_STATIC_MEM || m.app_base_ptr != nullptr ||
        m.peq_priority != was.peq_mem_info.mem_info_sub[0].peq_priority ||
        c.peq_decode_info_struct_ptr != was.peq_decode_info_struct_ptr) {
        fail("query wrote the wrong request", op);
    }
}

void do_init(Reader &r, Slot &s, int op) {
    const uint8_t a = r.u8();
    const uint8_t b = r.u8();
    PEQ_PPP_Config &c = s.config.value;
    PEQ_Mem_Alloc_Info_Sub &m = c.peq_mem_info.mem_info_sub[0];
    switch ((a >> 3) % 8) {
        case 0: break;  // whatever the record holds
        case 1: m.app_base_ptr = nullptr; break;
        case 2: m.app_base_ptr = s.arena + kGuard; break;
        case 3: m.app_base_ptr = s.arena + kGuard + 8; break;
        case 4: m.app_base_ptr = s.arena + kGuard + 4; break;
        case 5: m.app_base_ptr = s.arena + kGuard + (r.u8() % 8); break;
        default: m.app_base_ptr = s.arena + kGuard; break;
    }
    switch (b % 8) {
        case 0: break;
        case 1: m.peq_size = static_cast<PEQ_I32>(kRecord); break;
        case 2: m.peq_size = static_cast<PEQ_I32>(kRecord + r.u8() % 57); break;
        case 3: m.peq_size = static_cast<PEQ_I32>(kRecord) - 1 - r.u8(); break;
        case 4: m.peq_size = 0; break;
        case 5: m.peq_size = static_cast<PEQ_I32>(static_cast<uint32_t>(r.i32()) | 0x80000000u); break;
        case 6: m.peq_size = r.i32(); break;
        default: m.peq_size = static_cast<PEQ_I32>(kRecord + 2); break;
    }
    // The host keeps its side: the block holds at least peq_size bytes.
    auto *block = static_cast<uint8_t *>(m.app_base_ptr);
    if (block != nullptr) {
        const size_t room = kGuard + kBlockRoom - static_cast<size_t>(block - s.arena);
        if (m.peq_size > 0 && static_cast<size_t>(m.peq_size) > room) m.peq_size = static_cast<PEQ_I32>(room);
    }
    const bool null = a % 8 == 0;
    before = world;

    const PEQ_RET_TYPE ret = peq_ppp_init(null ? nullptr : &c);
    const bool ok = !null && block != nullptr && m.peq_size >= static_cast<PEQ_I32>(kRecord) &&
                    reinterpret_cast<uintptr_t>(block) % alignof(Global_structure) == 0;
    if (!ok) {
        if (ret != PEQ_ERROR_INIT) fail("init of a bad record or block did not fail", op);
        if (!everything_unchanged()) fail("failed init wrote something", op);
        return;
    }
    if (ret != PEQ_OK) fail("init of a good block failed", op);
    const size_t at = static_cast<size_t>(block - s.arena);
    const size_t cleared = static_cast<size_t>(m.peq_size) / 4 * 4;
    if (!same_outside(s.arena, before.slot[&s - world.slot].arena, kArena, at, at + cleared)) {
        fail("init wrote outside the words it clears", op);
    }
    const Global_structure g = record_at(block);
    if (g.decode_config != &c) fail("init did not record its configuration", op);
    for (size_t k = 0; k < cleared; ++k) {
        const size_t dc = offsetof(Global_structure, decode_config);
        if (k >= dc && k < dc + sizeof(void *)) continue;
        if (block[k] != 0) fail("init left a byte uncleared", op);
    }
    if (c.peq_decode_info_struct_ptr != block) fail("init did not name the block", op);
    Slot &other = world.slot[1 - (&s - world.slot)];
    if (!same_slot(other, before.slot[1 - (&s - world.slot)])) fail("init touched the other instance", op);
    s.live = true;
    s.instance_at = at;
    s.steady = 0;
    s.mode = PEQ_PRECISION_EXACT;
    // A block made for the extension, though never switched, is held to a
    // plain one too.
    s.extended = m.peq_size >= static_cast<PEQ_I32>(kPreciseBlock);
}


// The configuration record an extension call is given: null, a copy of the
// slot's (it names the same block, but no instance was made for it), or the
// slot's own.
PEQ_PPP_Config *extension_record(uint8_t pick, Slot &s) {
    switch (pick % 8) {
        case 0: return nullptr;
        case 1:
            std::memcpy(&world.moved.value, &s.config.value, sizeof s.config.value);
            return &world.moved.value;
        default: return &s.config.value;
    }
}

// The residuals' place in a block (after the record and its alignment).
constexpr size_t kResidualsAt = peq::kPreciseOffset;

void do_set_precision(Reader &r, Slot &s, int op) {
    const size_t self = static_cast<size_t>(&s - world.slot);
    PEQ_PPP_Config *const config = extension_record(r.u8(), s);
    const uint8_t m = r.u8();
    int32_t mode = PEQ_PRECISION_PRECISE;
    switch (m % 8) {
        case 3:
        case 4: mode = PEQ_PRECISION_EXACT; break;
        case 5: mode = 2; break;
        case 6: mode = -1; break;
        case 7: mode = r.i32(); break;
        default: break;
    }
    before = world;
    const PEQ_RET_TYPE ret = peq_set_precision(config, mode);

    // The rules, written out: an instance made for this very record and a
    // known mode; the precise mode on the block the instance was made on,
    // declared large enough for the residuals.
    const PEQ_Mem_Alloc_Info_Sub &req = s.config.value.peq_mem_info.mem_info_sub[0];
    PEQ_RET_TYPE want = PEQ_OK;
    if (config != &s.config.value || !s.live ||
        (mode != PEQ_PRECISION_EXACT && mode != PEQ_PRECISION_PRECISE)) {
        want = PEQ_ERROR_INVALID_PARAM;
    } else if (mode == PEQ_PRECISION_PRECISE &&
               (req.app_base_ptr != s.arena + s.instance_at ||
                req.peq_size < static_cast<PEQ_I32>(kPreciseBlock))) {
        want = PEQ_ERROR_INIT;
    }
    if (ret != want) fail("set_precision did not return what its rules give", op);
    if (ret != PEQ_OK) {
        if (!everything_unchanged()) fail("a refused set_precision wrote something", op);
        return;
    }
    const Slot &was = before.slot[self];
    if (!same_slot(world.slot[1 - self], before.slot[1 - self]) || !same(s.config, was.config) ||
        !same(s.list, was.list) || !same(s.info, was.info) ||
        std::memcmp(world.in, before.in, kBufArena) != 0 ||
        std::memcmp(world.out, before.out, kBufArena) != 0) {
        fail("set_precision wrote outside its instance's block", op);
    }
    // The record changes only in its mode word; entering the precise mode
    // clears the residuals, anything else leaves them.
    const size_t at = s.instance_at;
    const size_t word = at + offsetof(Global_structure, blkcnt);
    if (!same_outside(s.arena, was.arena, kArena, word, word + sizeof(PEQ_I32)) &&
        !(mode == PEQ_PRECISION_PRECISE && s.mode == PEQ_PRECISION_EXACT)) {
        fail("set_precision changed more than the mode", op);
    }
    if (mode == PEQ_PRECISION_PRECISE && s.mode == PEQ_PRECISION_EXACT) {
        const size_t lo = at + kResidualsAt, hi = at + kPreciseBlock;
        if (std::memcmp(s.arena, was.arena, word) != 0 ||
            std::memcmp(s.arena + word + 4, was.arena + word + 4, lo - word - 4) != 0 ||
            std::memcmp(s.arena + hi, was.arena + hi, kArena - hi) != 0) {
            fail("entering the precise mode wrote outside its mode word and residuals", op);
        }
        for (size_t k = lo; k < hi; ++k) {
            if (s.arena[k] != 0) fail("entering the precise mode left a residual", op);
        }
    }
    s.mode = mode;
    s.extended = true;
}

void do_get_precision(Reader &r, Slot &s, int op) {
    const uint8_t pick = r.u8();
    PEQ_PPP_Config *const config = extension_record(pick, s);
    const bool null_out = (pick >> 3) % 8 == 0;
    Guarded<PEQ_I32> got;
    std::memset(&got, 0x5A, sizeof got);
    const Guarded<PEQ_I32> got_was = got;
    before = world;
    const PEQ_RET_TYPE ret = peq_get_precision(config, null_out ? nullptr : &got.value);
    const bool ok = config == &s.config.value && s.live && !null_out;
    if (ret != (ok ? PEQ_OK : PEQ_ERROR_INVALID_PARAM)) fail("get_precision did not return what its rules give", op);
    if (!everything_unchanged()) fail("get_precision wrote something", op);
    if (!same(got.before, got_was.before) || !same(got.after, got_was.after)) fail("get_precision wrote around its answer", op);
    if (!ok && got.value != got_was.value) fail("a refused get_precision wrote its answer", op);
    if (ok && got.value != s.mode) fail("get_precision reported another mode than the one set", op);
}

// A precise frame changes only the residuals of the sections it runs, of its
// width (the same rule as for the delay lines).
void check_residuals(const uint8_t *was_block, const uint8_t *now_block, const Global_structure &now,
                     const PEQ_PL &l, int op) {
    PRECISE_STATE a, b;
    std::memcpy(&a, was_block + kResidualsAt, sizeof a);
    std::memcpy(&b, now_block + kResidualsAt, sizeof b);
    const bool wide = l.ppp_inputpara.bitwidth != 16;
    for (int32_t c = 0; c < NPCMCHANS; ++c) {
        const bool runs = c < now.channelnumber && ((now.chanmask >> c) & 1) != 0;
        const int32_t group = (now.chanfilsel >> (3 * c)) & 7;
        for (int32_t k = 0; k < BANDSINGRP; ++k) {
            const bool may = runs && !now.calculate_flag && k < now.grpinfo[group] &&
                             l.ppp_inputpara.inputsamples > 0;
            if (!same(a.res32[c][k], b.res32[c][k]) && !(may && wide)) {
                fail("a 32-bit residual changed that the frame does not run", op);
            }
            if (!same(a.res16[c][k], b.res16[c][k]) && !(may && !wide)) {
                fail("a 16-bit residual changed that the frame does not run", op);
            }
        }
    }
}

// The same frame again, from a copy of the instance as it was before it, on
// the plain paths: for a precise instance the precise mode's plain kernels;
// for an exact instance the extension has switched or that sits on a block
// of the extension's size, in a block of the record's size alone (what
// peq_query_ppp_mem asks for) that the extension never saw, on the plain
// loop. Output, record, residuals and status record must be the same.
struct Twin {
    alignas(16) uint8_t block[kBlockRoom];
    PEQ_PPP_Config config;
    PEQ_PL list;
    PEQ_INFO info;
    alignas(16) uint8_t in[kLongRoom + 16];
    alignas(16) uint8_t out[kLongRoom + 16];
};
Twin twin;

Global_structure without_pointers(const uint8_t *block) {
    Global_structure g = record_at(block);
    g.inputptr = nullptr;
    g.outputptr = nullptr;
    g.decode_config = nullptr;
    return g;
}

void check_twin(const Slot &s, const Slot &was, const PEQ_PL &l, const uint8_t *input_was,
                size_t in_off, size_t out_off, bool in_place, size_t nbytes, int op) {
    const bool precise = s.mode == PEQ_PRECISION_PRECISE;
    const size_t size = precise ? kPreciseBlock : kRecord;
    std::memset(twin.block, 0x5A, sizeof twin.block);
    std::memcpy(twin.block, was.arena + s.instance_at, size);
    twin.config = was.config.value;
    twin.config.peq_decode_info_struct_ptr = twin.block;
    twin.config.peq_mem_info.mem_info_sub[0].app_base_ptr = twin.block;
    twin.config.peq_mem_info.mem_info_sub[0].peq_size = static_cast<PEQ_I32>(size);
    PEQ_PPP_Config *const owner = &twin.config;
    std::memcpy(twin.block + offsetof(Global_structure, decode_config), &owner, sizeof owner);
    twin.list = l;
    PPP_INPUTPARA &in = twin.list.ppp_inputpara;
    in.iptr = twin.in + in_off;
    in.optr = in_place ? in.iptr : twin.out + out_off;
    if (nbytes > 0) std::memcpy(in.iptr, input_was, nbytes);
    twin.info = was.info.value;

    peq_fuzz_forced_path = 0;          // the plain loop
    peq_fuzz_forced_precise_path = 0;  // the precise mode's plain kernels
    const PEQ_RET_TYPE ret = peq_ppp_frame(&twin.config, &twin.list, &twin.info);
    peq_fuzz_forced_path = -1;
    peq_fuzz_forced_precise_path = -1;
    if (ret != PEQ_OK) fail("the plain paths refused a frame the instance took", op);

    const uint8_t *out = static_cast<const uint8_t *>(l.ppp_inputpara.optr);
    if (nbytes > 0 && std::memcmp(out, in.optr, nbytes) != 0) {
        fail(precise ? "precise output differs from the precise plain kernels'"
                     : "an exact instance that used the extension differs from one that never did", op);
    }
    const uint8_t *block = s.arena + s.instance_at;
    const Global_structure a = without_pointers(block), b = without_pointers(twin.block);
    if (!same(a, b)) fail("the instance record differs from the plain paths' run", op);
    if (precise && std::memcmp(block + kRecord, twin.block + kRecord, kPreciseBlock - kRecord) != 0) {
        fail("precise residuals differ from the precise plain kernels'", op);
    }
    if (!same(s.info.value, twin.info)) fail("the status record differs from the plain paths' run", op);
}

// One precise section against the ideal: a frame of 32-bit samples on one
// channel with one band, at unity attenuation, with settings unchanged from
// the frame before (so it filters from the state the snapshot holds). With
// v = y + r / 2^31 (output plus its residual, in LSB), the precise section
// computes v[n] = b x[n] + a1 v[n-1] + a2 v[n-2] + e[n], where e is the
// rounding of the residual term, |e| <= 2^-(s+1) LSB; so |y - u| stays
// within 1/2 + (2^-(s+1) + d) * L LSB of the ideal recursion u started
// from v, where L is the sum of |h| of 1/A over the frame and d the
// reference's own rounding a step (long double). Frames that saturate, or
// whose ideal leaves the 32-bit range, are not held to it.
void check_precise_bound(const Slot &s, const Slot &was, const PEQ_PL &l, const uint8_t *input_was,
                         int op) {
    const Global_structure a = record_at(was.arena + s.instance_at);
    const Global_structure g = record_at(s.arena + s.instance_at);
    const int32_t n = l.ppp_inputpara.inputsamples;
    if (n <= 0 || g.bitwidth == 16 || g.channelnumber != 1 || (g.chanmask & 1) == 0) return;
    const int32_t grp = g.chanfilsel & 7;
    if (g.grpinfo[grp] != 1 || a.peq_raminit != PEQ_INITWD || a.calculate_flag || g.calculate_flag ||
        s.steady < 2 || !same(a.filter_coef[grp][0], g.filter_coef[grp][0])) {
        return;
    }
    if (g.dc2dbtable[40 + g.attenuation / 5] != 1 << ATTNSHIFT) return;
    const FILTER_COEF_FIXED &c = g.filter_coef[grp][0];
    const int sh = 31 - peq::scale_shift(c.scalefactor);
    const long double one = std::ldexp(1.0L, sh);
    const long double b0 = c.b0 / one, b1 = c.b1 / one, b2 = c.b2 / one, a1 = c.a1 / one,
                      a2 = c.a2 / one;
    PRECISE_STATE st;
    std::memcpy(&st, was.arena + s.instance_at + kResidualsAt, sizeof st);
    const FILTER_VARS &v = a.filter_vars[0][0];
    long double x1 = v.x1, x2 = v.x2;
    long double u1 = v.y1 + std::ldexp(static_cast<long double>(st.res32[0][0].r1), -31);
    long double u2 = v.y2 + std::ldexp(static_cast<long double>(st.res32[0][0].r2), -31);
    long double h_was = 0, h = 1, sum_h = 0;  // 1/A's impulse response
    for (int32_t k = 0; k < n; ++k) {
        sum_h += std::fabs(h);
        const long double next = a1 * h + a2 * h_was;
        h_was = h, h = next;
    }
    const long double mags = std::fabs(b0) + std::fabs(b1) + std::fabs(b2) + std::fabs(a1) + std::fabs(a2);
    const long double step_err = 8 * mags * std::ldexp(1.0L, 32) * std::ldexp(1.0L, -63);
    const long double bound = 0.5L + (std::ldexp(1.0L, -(sh + 1)) + step_err) * sum_h + 1e-6L;
    const auto *out = static_cast<const int32_t *>(l.ppp_inputpara.optr);
    for (int32_t k = 0; k < n; ++k) {
        int32_t x0i, y;
        std::memcpy(&x0i, input_was + 4 * static_cast<size_t>(k), 4);
        std::memcpy(&y, out + k, 4);
        const long double x0 = x0i;
        const long double u = b0 * x0 + b1 * x1 + b2 * x2 + a1 * u1 + a2 * u2;
        x2 = x1, x1 = x0, u2 = u1, u1 = u;
        if (y == INT32_MIN || y == INT32_MAX || std::fabs(u) > std::ldexp(1.0L, 31)) return;
        if (std::fabs(y - u) > bound) fail("a precise section strayed from the ideal recursion beyond its bound", op);
    }
}

void do_frame(Reader &r, Slot &s, uint8_t code, int op) {
    const size_t self = static_cast<size_t>(&s - world.slot);
    PEQ_PL &l = s.list.value;
    for (int n = r.u8() % 8; n > 0; --n) edit_list(r, l);

    const uint8_t variant = r.u8();
    const uint8_t bufs = r.u8();
    const uint8_t offs = r.u8();
    const size_t in_off = (offs & 0x40) ? (offs & 7) : 0;
    const size_t out_off = (offs & 0x80) ? ((offs >> 3) & 7) : 0;
    PPP_INPUTPARA &in = l.ppp_inputpara;
    const bool longer = variant >> 4 == 0xF;
    if (longer) {
        const uint32_t pick = static_cast<uint32_t>(r.u16()) | static_cast<uint32_t>(r.u8()) << 16;
        in.inputsamples = static_cast<int32_t>(2049 + pick % static_cast<uint32_t>(kMaxLongSamples - 2048));
    }
    uint8_t *const in_buf = longer ? long_bufs.in : world.in;
    uint8_t *const out_buf = longer ? long_bufs.out : world.out;
    const size_t room = longer ? kLongRoom : kBufRoom - 8;
    const size_t arena = longer ? kLongArena : kBufArena;
    const bool in_place = (bufs >> 4) % 8 == 5;
    in.iptr = (bufs & 15) == 15 ? nullptr : in_buf + kGuard + in_off;
    in.optr = in_place ? in.iptr : ((bufs >> 4) % 8 == 6 ? nullptr : out_buf + kGuard + out_off);
    const int path = (code >> 4) % 8;
    peq_fuzz_forced_path = path >= 1 && path <= 6 ? path - 1 : -1;
    // A precise instance: 1, 2 and 5 its plain kernels, 3 SSE4.1, 4 and 6 AVX2,
    // 7 AVX-512.
    constexpr int32_t kPrecisePathOf[8] = {
        -1,
        static_cast<int32_t>(peq::PrecisePath::reference),
        static_cast<int32_t>(peq::PrecisePath::reference),
        static_cast<int32_t>(peq::PrecisePath::sse41),
        static_cast<int32_t>(peq::PrecisePath::avx2),
        static_cast<int32_t>(peq::PrecisePath::reference),
        static_cast<int32_t>(peq::PrecisePath::avx2),
        static_cast<int32_t>(peq::PrecisePath::avx512),
    };
    peq_fuzz_forced_precise_path = kPrecisePathOf[path];

    PEQ_PPP_Config *config = &s.config.value;
    PEQ_PL *list = &l;
    PEQ_INFO *info = &s.info.value;
    switch (variant % 16) {
        case 0: config = nullptr; break;
        case 1:
            std::memcpy(&world.moved.value, config, sizeof *config);
            config = &world.moved.value;
            break;
        case 2: list = nullptr; break;
        case 3: info = nullptr; break;
        default: break;
    }
    const bool valid = config == &s.config.value && list != nullptr && info != nullptr && s.live &&
                       frame_valid(l);
    const size_t width = in.bitwidth == 16 ? 2 : 4;
    // The host keeps its side: the buffers hold the frame's samples.
    if (valid && in.inputsamples > 0) {
        const int32_t fits = static_cast<int32_t>(room / (width * static_cast<size_t>(l.channelnumber)));
        if (in.inputsamples > fits) in.inputsamples = fits;
    }
    const size_t nbytes = valid ? static_cast<size_t>(in.inputsamples) * static_cast<size_t>(l.channelnumber) * width : 0;
    // Samples: a length byte and that many bytes of the script, the rest of
    // the frame from a generator seeded by them.
    uint8_t samples[255];
    const size_t given = r.bytes(samples, r.u8());
    if (in.iptr != nullptr) {
        auto *dst = static_cast<uint8_t *>(in.iptr);
        const size_t want = nbytes < room ? nbytes : room;
        const size_t got = given < want ? given : want;
        if (got > 0) std::memcpy(dst, samples, got);
        uint32_t x = 0x9E3779B9u ^ static_cast<uint32_t>(op) ^ (given > 0 ? samples[0] : 0u);
        for (size_t k = got; k < want; ++k) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            dst[k] = static_cast<uint8_t>(x >> 24);
        }
    }
    before = world;
    if (longer) long_before = long_bufs;

    const PEQ_RET_TYPE ret = peq_ppp_frame(config, list, info);
    peq_fuzz_forced_path = -1;
    peq_fuzz_forced_precise_path = -1;
    if (longer && std::memcmp(&long_bufs, &long_before, sizeof long_bufs) != 0 &&
        (!valid || ret != PEQ_OK)) {
        fail("a refused long frame wrote its buffers", op);
    }
    if (!valid) {
        if (ret != PEQ_ERROR_INVALID_PARAM) fail("a frame that breaks the rules was not refused", op);
        if (!everything_unchanged()) fail("a refused frame wrote something", op);
        return;
    }
    if (ret != PEQ_OK) fail("a valid frame was refused", op);

    const Slot &was = before.slot[self];
    if (!same_slot(world.slot[1 - self], before.slot[1 - self])) fail("a frame touched the other instance", op);
    if (!same(s.config, was.config)) fail("a frame wrote the configuration record", op);
    if (!same(s.list, was.list)) fail("a frame wrote the parameter list", op);
    if (!same(s.info.before, was.info.before) || !same(s.info.after, was.info.after)) {
        fail("a frame wrote around the status record", op);
    }
    const bool precise = s.mode == PEQ_PRECISION_PRECISE;
    if (!same_outside(s.arena, was.arena, kArena, s.instance_at,
                      s.instance_at + (precise ? kPreciseBlock : kRecord))) {
        fail(precise ? "a precise frame wrote outside its record and residuals"
                     : "a frame wrote outside its instance record", op);
    }
    const uint8_t *in_was = longer ? long_before.in : before.in;
    const uint8_t *out_was = longer ? long_before.out : before.out;
    if (longer && (std::memcmp(world.in, before.in, kBufArena) != 0 ||
                   std::memcmp(world.out, before.out, kBufArena) != 0)) {
        fail("a long frame wrote the short frames' buffers", op);
    }
    const size_t o_at = static_cast<size_t>(static_cast<uint8_t *>(in.optr) - (in_place ? in_buf : out_buf));
    if (in_place) {
        if (!same_outside(in_buf, in_was, arena, o_at, o_at + nbytes)) fail("in place: wrote outside the frame", op);
        if (std::memcmp(out_buf, out_was, arena) != 0) fail("in place: wrote the other buffer", op);
    } else {
        if (!same_outside(out_buf, out_was, arena, o_at, o_at + nbytes)) fail("wrote outside the frame's output", op);
        if (std::memcmp(in_buf, in_was, arena) != 0) fail("modified the input buffer", op);
    }
    check_status(was.info.value, s.info.value, l, op);
    check_instance(record_at(was.arena + s.instance_at), record_at(s.arena + s.instance_at), l,
                   &s.config.value, op);
    check_run_ends(s, l, record_at(s.arena + s.instance_at), op);
    if (precise) {
        check_residuals(was.arena + s.instance_at, s.arena + s.instance_at,
                        record_at(s.arena + s.instance_at), l, op);
    }
    if (precise || s.extended) {
        const uint8_t *input_was =
            nbytes > 0 ? in_was + (static_cast<uint8_t *>(in.iptr) - in_buf) : nullptr;
        check_twin(s, was, l, input_was, in_off, out_off, in_place, nbytes, op);
        if (precise) check_precise_bound(s, was, l, input_was, op);
    }
}

void reset_world() {
    std::memset(&world, 0xA5, sizeof world);
    for (Slot &s : world.slot) {
        std::memset(&s.config.value, 0, sizeof s.config.value);
        sensible_list(s.list.value, 0);
        s.live = false;
        s.instance_at = 0;
        s.steady = 0;
        s.mode = PEQ_PRECISION_EXACT;
        s.extended = false;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    reset_world();
    Reader r(data, size);
    for (int op = 0; op < kMaxOps && !r.done(); ++op) {
        const uint8_t code = r.u8();
        Slot &s = world.slot[code & 1];
        switch ((code >> 1) % 8) {
            case 0:
                before = world;
                do_query(r, s, false, op);
                break;
            case 1: do_init(r, s, op); break;
            case 2:
                // Bits 4..6: the version, or a call of the precision extension.
                switch ((code >> 4) % 8) {
                    case 1:
                        before = world;
                        do_query(r, s, true, op);
                        break;
                    case 2:
                    case 3:
                    case 4:
                    case 5: do_set_precision(r, s, op); break;
                    case 6: do_get_precision(r, s, op); break;
                    default:
                        if (std::strcmp(peq_get_version_info(), "OLM_ARM11_PEQ_V_01_05_00") != 0 ||
                            peq_get_version_info() != vers_peq) {
                            fail("version text", op);
                        }
                        break;
                }
                break;
            default: do_frame(r, s, code, op); break;
        }
    }
    return 0;
}
