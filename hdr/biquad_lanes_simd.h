// biquad_lanes_simd.h - the lane core shared by the vector paths, written
// once over a small set of per-ISA operations (Traits, below).
//
// Scaling and overflow. The terms (c * v) >> 32 are the odd 32-bit words of
// the exact 64-bit products (signed 32x32 multiplies of the even and of the
// odd lanes); they are added modulo 2^32 in those words, which is the exact
// sum because the driver gives this core only channels whose sections all
// have sum |c| <= 2^32 - 16 (biquad_fast.h). The scale and saturation then stay inside 32
// bits: clamping the sum to [-2^(30-k), 2^(30-k)] first keeps sum * 2^k in
// [-2^30, 2^30], the upper end is lowered to 2^30 - 1, and y = 2s
// (finish_words forms the same y in fewer steps).
//
// Transposed form, pipelined. The five terms of sample n are the same floors
// in any order, so the core carries, besides y(n - 1), two partial sums
//   P(n - 1) = T(b1, x(n - 1)) + T(b2, x(n - 2)) + T(a2, y(n - 2))
//   Q(n - 1) = T(b2, x(n - 1))
// and a step forms
//   s1 = P(n - 1) + T(a1, y(n - 1));  sum(n) = T(b0, x(n)) + s1
//   P(n) = T(b1, x(n)) + Q(n - 1) + T(a2, y(n - 1));  Q(n) = T(b2, x(n)).
// Each partial sum is a sum of terms of the exact, in-range sum of a sample,
// taken modulo 2^32, so the final sum is exact. Only four of the ten products
// (a1 * y, b0 * x) feed the step's output; the other six are needed only by
// the next step, so they fill the single multiply pipe while the chain
// y(n - 1) -> y(n) runs (for lanes above row 0, x(n) is itself the row
// below's output of the last step: the skew-2 form below takes it off the
// chain). The sums stay split as the
// products leave them (even lanes' sums in the odd words of one vector, odd
// lanes' in another), so only x and y need their odd lanes moved down. No
// delay-line records in the loop: the driver reads x1, x2, y1, y2 back from
// the output rows.
#ifndef PEQ_BIQUAD_LANES_SIMD_H
#define PEQ_BIQUAD_LANES_SIMD_H

#include <cstddef>
#include <type_traits>
#include <utility>

#include "biquad_fast.h"

namespace peq {

// Expected from the including file, inside its anonymous namespace:
//   struct Traits {
//     using vec = ...;  static constexpr int W = lanes;
//     static vec load(const int32_t *p);  static vec loadu(const int32_t *p);
//     static void store(int32_t *p, vec v);
//     static vec set1(int32_t v);
//     static vec odd_down(vec v);            // words 1, 3, ... to 0, 2, ...
//     static vec mul_even(vec a, vec b);     // signed 32x32 -> 64 of the even words
//     static vec add(vec a, vec b);  static vec sub(vec a, vec b);  // modulo 2^32
//     static vec take_odd(vec even_sums, vec odd_sums);  // hi words, lane order
//     static vec max(vec a, vec b);  static vec min(vec a, vec b);
//     static vec scale(vec a, vec shift, vec pow2);  // a * 2^k modulo 2^32
//     static vec bit_and(vec a, vec b);  static vec bit_or(vec a, vec b);
//     static vec select(vec mask, vec if_set, vec if_clear);
//     static vec gt(vec a, vec b);
//     template <int R> static vec window(vec a, vec b);  // lanes R.. of a, then b
//     static vec spread(vec v);       // lanes 0 .. W/2 - 1 to the even words
//     static vec gather_even(vec v);  // the even words to lanes 0 .. W/2 - 1
//   };
//
// Half vectors. A job's last vector whose used lanes are W/2 or fewer
// (mono 10 bands: 8 + 2 lanes; stereo: 8 + 8 + 4) holds its sections one to
// a 64-bit lane, in the even words: every product is then one mul_even of
// the vector, not two, and its sums need no odd lanes moved down. Its
// coefficients, clamp constants and state are kept spread that way in the
// bank (prepare_half); its outputs are gathered back to lane order for the
// rows and the next step's inputs. Which words of a 64-bit lane hold what
// is the only change: the terms and sums are the same.
//
// Words (AVX2, 16-bit jobs, skew 1). There every input is X = xh * 2^16
// (xmask keeps the upper word), so an input term is a 32x16 product:
// with b = bh' * 2^16 + bl (bl the signed low word, -2^15 <= bl < 2^15,
// bh' = bh + [unsigned low word >= 2^15]),
//   T(b, X) = floor(b * xh / 2^16) = bh' * xh + floor(bl * xh / 2^16),
// the first a 16x16 multiply-add of words, the second a signed 16x16
// high half (|floor| <= 2^14). Where every full vector's b0, b1, b2 have
// bh' < 2^15 (b below 0x7FFF8000) those vectors carry instead of P and Q
//   pe, po = T(a2, y(n - 1)) split, as the products leave them,
//   P(n) = T(b1, x(n)) + T(b2, x(n - 1)) in lane order, xs = x(n) >> 16,
// and a step forms sum(n) = take_odd(T(a1, y(n - 1)) + pe, ..) + T(b0, x(n))
// + P(n - 1), P(n) from the word pair (xh(n - 1), xh(n)) of each lane as
// one multiply-add and one high half: eight multiplies for eight sections
// where the 32x32 form takes ten. Terms of the same exact sum modulo 2^32,
// as above; the -2^15 * -2^15 case of a multiply-add wraps only modulo 2^32.
// Skew 2's two-vector jobs take the same terms in their own order
// (steady2w).

// Lane numbers within a vector, and the even lane owning each word of a
// split sum (word 2i + 1 holds lane 2i's sum in the even vector).
alignas(32) inline constexpr int32_t kLaneIota[8] = {0, 1, 2, 3, 4, 5, 6, 7};
alignas(32) inline constexpr int32_t kLaneIotaEven[8] = {0, 0, 2, 2, 4, 4, 6, 6};
// The lane owning each word of a half vector (section i in words 2i, 2i + 1).
alignas(32) inline constexpr int32_t kLaneIotaHalf[8] = {0, 0, 1, 1, 2, 2, 3, 3};

// The loops over a step's vectors are unrolled whole, so that every vector
// of the sections' state is a variable of its own that can stay in a
// register across steps (a loop over an array index keeps it in memory).
#define PEQ_UNROLL _Pragma("GCC unroll 16")
// Inlined into the loops, so that the state passed by reference stays in
// registers.
#define PEQ_LANE_INLINE __attribute__((always_inline)) inline

// The core's layout of bank.core: for vector v, a block of kBlock vectors.
enum LaneSlot : int {
    kB0, kB1, kB2, kA1, kA2,       // coefficients, lane order
    kB0o, kB1o, kB2o, kA1o, kA2o,  // their odd lanes moved down
    kLo, kHi, kShift, kPow2,       // clamp bounds and scale
    kPe, kPo, kQe, kQo,            // running partial sums, split
    kYprev,                        // the vector's outputs of the last step
    kKeep,                         // lanes fed by the row below (~0) or injected (0)
    kSe, kSo,                      // skew 2: the next output's sum but its a1 term, split
    kBlock
};
static_assert(kBlock * kMaxLanes <= kCoreWords, "kCoreWords holds kBlock vectors a lane vector");
// A words vector's constants, in slots the 32x32 form of skew 1 leaves
// unused (the b's odd copies; skew 2's sums): words (lo, hi) of each lane.
enum WordSlot : int {
    kW0h = kB0o,   // (0, bh0'):   T(b0, x) = madd(x, kW0h) + (mulhi(x, kW0l) >> 16)
    kW0l = kB1o,   // (0, bl0)
    kW21h = kB2o,  // (bh2', bh1'): on the pair (xh(n - 1), xh(n))
    kW21l = kSe,   // (bl2, bl1)
};

// Whether the Traits have the words form's operations (kWords).
template <typename T, typename = void>
struct HasWords {
    static constexpr bool value = false;
};
template <typename T>
struct HasWords<T, std::void_t<decltype(T::kWords)>> {
    static constexpr bool value = T::kWords;
};

#ifndef PEQ_LANE_REGISTER_VECTORS
#define PEQ_LANE_REGISTER_VECTORS 3
#endif
// The most vectors whose state the steps keep in registers (five vectors of
// state each; measured: stereo's three are faster in registers, four
// channels' five from the bank). A build may set it to measure again.
constexpr int kRegisterVectors = PEQ_LANE_REGISTER_VECTORS;

template <typename T, int C>
struct LaneCoreOf {
    using vec = typename T::vec;
    static constexpr int W = T::W;
    static constexpr int K = (C + W - 1) / W;  // input vectors a step
    static constexpr int R = K * W - C;        // first input lane of them

    static const int32_t *slot(const int32_t *core, int v, int s) {
        return core + (v * kBlock + s) * W;
    }
    static int32_t *slot(int32_t *core, int v, int s) { return core + (v * kBlock + s) * W; }

    // The core's layout of vectors 0 .. nv - 1 from the driver's lane arrays
    // (a half vector's is prepare_half's), in one pass of vector loads and
    // stores: a frame of 64 samples pays for it, so nothing here is done
    // lane by lane. words: these vectors take the words form (words_fit).
    // state: also the partial sums of the delay line the frame starts from
    // (skew 2 forms its own, prepare_skew2). inject: the job has stacked
    // channels (the bank's keep is filled only then).
    static void prepare(LaneBank &k, int nv, bool words, bool state, bool inject) {
        int32_t *c = k.core;
        for (int v = 0; v < nv; ++v) {
            const int at = v * W;
            const vec b0 = T::load(k.b0 + at), b1 = T::load(k.b1 + at), b2 = T::load(k.b2 + at);
            const vec a1 = T::load(k.a1 + at), a2 = T::load(k.a2 + at);
            const vec a1o = T::odd_down(a1), a2o = T::odd_down(a2);
            T::store(slot(c, v, kB0), b0);
            T::store(slot(c, v, kB1), b1);
            T::store(slot(c, v, kB2), b2);
            T::store(slot(c, v, kA1), a1);
            T::store(slot(c, v, kA2), a2);
            T::store(slot(c, v, kA1o), a1o);
            T::store(slot(c, v, kA2o), a2o);
            clamp(c, v, T::load(k.shift + at));
            if (inject) T::store(slot(c, v, kKeep), T::load(k.keep + at));
            const vec x1 = T::load(k.x1 + at), x2 = T::load(k.x2 + at);
            const vec y1 = T::load(k.y1 + at), y2 = T::load(k.y2 + at);
            const vec b1o = T::odd_down(b1), b2o = T::odd_down(b2);
            const vec x1o = T::odd_down(x1), x2o = T::odd_down(x2);
            if (words) {
                prepare_words(c, v, b0, b1, b2);
                if (!state) continue;
                // P(-1) = T(b1, x(-1)) + T(b2, x(-2)) in lane order, pe, po =
                // T(a2, y(-2)) split, xs = x(-1) >> 16.
                const vec p = T::take_odd(T::add(T::mul_even(b1, x1), T::mul_even(b2, x2)),
                                          T::add(T::mul_even(b1o, x1o), T::mul_even(b2o, x2o)));
                T::store(slot(c, v, kPe), T::mul_even(a2, y2));
                T::store(slot(c, v, kPo), T::mul_even(a2o, T::odd_down(y2)));
                T::store(slot(c, v, kQe), p);
                T::store(slot(c, v, kQo), srl16(x1));
                T::store(slot(c, v, kYprev), y1);
                continue;
            }
            T::store(slot(c, v, kB0o), T::odd_down(b0));
            T::store(slot(c, v, kB1o), b1o);
            T::store(slot(c, v, kB2o), b2o);
            if (!state) continue;
            const vec y2o = T::odd_down(y2);
            T::store(slot(c, v, kPe), T::add(T::add(T::mul_even(b1, x1), T::mul_even(b2, x2)),
                                             T::mul_even(a2, y2)));
            T::store(slot(c, v, kPo), T::add(T::add(T::mul_even(b1o, x1o), T::mul_even(b2o, x2o)),
                                             T::mul_even(a2o, y2o)));
            T::store(slot(c, v, kQe), T::mul_even(b2, x1));
            T::store(slot(c, v, kQo), T::mul_even(b2o, x1o));
            T::store(slot(c, v, kYprev), y1);
        }
    }

    // The clamp bounds -2^(30 - k), 2^(30 - k) - 1 and the scale with the
    // doubling, shift k + 1 and 2^(k + 1), of vector v from its shifts k,
    // each 2 or 5 (finish_words).
    PEQ_LANE_INLINE static void clamp(int32_t *c, int v, vec shift) {
        const vec five = T::gt(shift, T::set1(2));
        const vec sat = T::select(five, T::set1((1 << 30) >> 5), T::set1((1 << 30) >> 2));
        T::store(slot(c, v, kLo), T::sub(T::set1(0), sat));
        T::store(slot(c, v, kHi), T::sub(sat, T::set1(1)));
        T::store(slot(c, v, kShift), T::add(shift, T::set1(1)));
        T::store(slot(c, v, kPow2), T::select(five, T::set1(1 << 6), T::set1(1 << 3)));
    }

    // The vectors with a lane fed from the inject row (keep 0), bit v for
    // vector v; read only by the instances of stacked jobs.
    static uint32_t injected_of(const LaneBank &k, int nv) {
        uint32_t injected = 0;
        for (int v = 0; v < nv; ++v) {
            for (int l = 0; l < W; ++l) {
                if (k.keep[v * W + l] == 0) injected |= 1u << v;
            }
        }
        return injected;
    }

    // Lanes 0 .. W/2 - 1 of the lane array p at vector v, lane i in both
    // words 2i and 2i + 1: spread puts it in word 2i, the window moves it up
    // a word and odd_down copies word 2i + 1 down.
    static vec spread_both(const int32_t *p, int at) {
        const vec s = T::spread(T::loadu(p + at));
        return T::odd_down(T::template window<W - 1>(s, s));
    }

    // A half vector's layout (v the job's last vector, W/2 used lanes or
    // fewer): coefficients, clamp constants and state spread to the even
    // words (the odd words' clamp and scale keep a copy of each output
    // there, which half_input reads).
    static void prepare_half(LaneBank &k, int v, int skew, bool inject) {
        prepare_half_at(k, v, v * W, skew, inject);
    }
    // The same from lanes at .. at + W/2 - 1 (two halves: vector 1 from W/2).
    static void prepare_half_at(LaneBank &k, int v, int at, int skew, bool inject) {
        int32_t *c = k.core;
        const vec b0 = spread_both(k.b0, at), b1 = spread_both(k.b1, at),
                  b2 = spread_both(k.b2, at);
        const vec a1 = spread_both(k.a1, at), a2 = spread_both(k.a2, at);
        T::store(slot(c, v, kB0), b0);
        T::store(slot(c, v, kB1), b1);
        T::store(slot(c, v, kB2), b2);
        T::store(slot(c, v, kA1), a1);
        T::store(slot(c, v, kA2), a2);
        clamp(c, v, spread_both(k.shift, at));
        // The inject mask applies to the inputs in lane order, before spread.
        if (inject) T::store(slot(c, v, kKeep), T::loadu(k.keep + at));
        const vec x1 = spread_both(k.x1, at), x2 = spread_both(k.x2, at);
        const vec y1 = spread_both(k.y1, at), y2 = spread_both(k.y2, at);
        vec p = T::add(T::add(T::mul_even(b1, x1), T::mul_even(b2, x2)), T::mul_even(a2, y2));
        // Skew 2 starts R with T(a2, y(-2)) - T(a2, y(-1)) (prepare_skew2).
        if (skew == 2) p = T::sub(p, T::mul_even(a2, y1));
        T::store(slot(c, v, kPe), p);
        T::store(slot(c, v, kQe), T::mul_even(b2, x1));
        T::store(slot(c, v, kSe), T::set1(0));
        // Carried through the steps, never read: defined all the same.
        T::store(slot(c, v, kPo), T::set1(0));
        T::store(slot(c, v, kQo), T::set1(0));
        T::store(slot(c, v, kSo), T::set1(0));
        T::store(slot(c, v, kYprev), y1);
    }

    static constexpr bool kWordsForm = HasWords<T>::value && W == 8;

    // x >> 16 unsigned, the words form's xs (no other form calls it).
    static vec srl16(vec a) {
        if constexpr (kWordsForm) {
            return T::template srl<16>(a);
        } else {
            return a;
        }
    }

    // Whether vectors 0 .. full - 1 take the words form: the job is 16-bit
    // and every b0, b1, b2 there has bh' < 2^15 (b below 0x7FFF8000).
    static bool words_fit(const LaneBank &k, int full, int32_t xmask) {
        if constexpr (kWordsForm) {
            if (xmask != static_cast<int32_t>(0xFFFF0000u) || full <= 0) return false;
            const vec top = T::set1(0x7FFF7FFF);
            vec over = T::set1(0);
            for (int v = 0; v < full; ++v) {
                const int at = v * W;
                over = T::bit_or(over, T::gt(T::load(k.b0 + at), top));
                over = T::bit_or(over, T::gt(T::load(k.b1 + at), top));
                over = T::bit_or(over, T::gt(T::load(k.b2 + at), top));
            }
            alignas(32) int32_t lanes[W];
            T::store(lanes, over);
            int32_t any = 0;
            for (int l = 0; l < W; ++l) any |= lanes[l];
            return any == 0;
        } else {
            (void)k, (void)full, (void)xmask;
            return false;
        }
    }

    // The words form's constants of vector v, in the slots the 32x32 form
    // of skew 1 leaves unused: with lo(b) the signed low word of b and
    // hi(b) = (b - lo(b)) >> 16 (exact: b is below 0x7FFF8000), words
    // (0, hi(b0)), (0, lo(b0)), (hi(b2), hi(b1)), (lo(b2), lo(b1)).
    static void prepare_words(int32_t *c, int v, vec b0, vec b1, vec b2) {
        if constexpr (kWordsForm) {
            auto lo = [](vec b) { return T::template sra<16>(T::template sll<16>(b)); };
            auto hi = [&](vec b) { return T::template sra<16>(T::sub(b, lo(b))); };
            auto low_word = [](vec w) { return T::template srl<16>(T::template sll<16>(w)); };
            T::store(slot(c, v, kW0h), T::template sll<16>(hi(b0)));
            T::store(slot(c, v, kW0l), T::template sll<16>(b0));
            T::store(slot(c, v, kW21h), T::bit_or(low_word(hi(b2)), T::template sll<16>(hi(b1))));
            T::store(slot(c, v, kW21l), T::bit_or(low_word(b2), T::template sll<16>(b1)));
        } else {
            (void)c, (void)v, (void)b0, (void)b1, (void)b2;
        }
    }

    // The state of a section vector between steps (a half vector's in pe,
    // qe and y alone, spread; a words vector's P in qe, xs in qo).
    struct State {
        vec pe, po, qe, qo, y;
    };

    // Lean: the odd lanes' coefficients are odd_down of the coefficients
    // (one load for the two products) and the clamp's lower bound ~hi, for
    // loops bound by their vector loads (two a cycle here): steady_rows,
    // whose 32x32 form loads 19 a vector, 13 so.
    static constexpr bool kLean = W == 8;
    PEQ_LANE_INLINE static vec coef_odd(const int32_t *c, int v, int even, int odd, bool lean) {
        return lean ? T::odd_down(T::load(slot(c, v, even))) : T::load(slot(c, v, odd));
    }

    // The chain: y0 from x0 and the last step's state (four products).
    // h: v is a half vector (x0 spread, x0o unused).
    PEQ_LANE_INLINE static vec output(const int32_t *c, int v, vec x0, vec x0o, const State &z,
                                      bool h, bool lean = false) {
        if (h) {
            const vec e = T::add(T::add(T::mul_even(T::load(slot(c, v, kA1)), z.y), z.pe),
                                 T::mul_even(T::load(slot(c, v, kB0)), x0));
            return finish_words(c, v, T::odd_down(e));
        }
        const vec y1o = T::odd_down(z.y);
        const vec e = T::add(T::add(T::mul_even(T::load(slot(c, v, kA1)), z.y), z.pe),
                             T::mul_even(T::load(slot(c, v, kB0)), x0));
        const vec o = T::add(T::add(T::mul_even(coef_odd(c, v, kA1, kA1o, lean), y1o), z.po),
                             T::mul_even(coef_odd(c, v, kB0, kB0o, lean), x0o));
        return finish(c, v, e, o, lean);
    }

    // The output from the split sums: saturated, scaled, doubled.
    PEQ_LANE_INLINE static vec finish(const int32_t *c, int v, vec e, vec o, bool lean = false) {
        return finish_words(c, v, T::take_odd(e, o), lean);
    }
    // The same from the sums in place (a half vector's spread to the even
    // words by odd_down: its constants are spread alike). 2 * min(clamp(s)
    // * 2^k, 2^30 - 1) is s * 2^(k + 1) for s in [lo, hi] (hi = 2^(30 - k)
    // - 1), lo * 2^(k + 1) = -2^31 below, 2^31 - 2 above: three operations
    // on the chain (max, scale, select; the compare beside them), where
    // the clamp, scale, bound and doubling took five. Above hi the scaled
    // word wraps, and the select drops it.
    PEQ_LANE_INLINE static vec finish_words(const int32_t *c, int v, vec a, bool lean = false) {
        const vec hi = T::load(slot(c, v, kHi));
        const vec over = T::gt(a, hi);
        const vec lo = lean ? T::sub(T::set1(-1), hi) : T::load(slot(c, v, kLo));
        a = T::scale(T::max(a, lo), T::load(slot(c, v, kShift)), T::load(slot(c, v, kPow2)));
        return T::select(over, T::set1(0x7FFFFFFE), a);
    }

    // Off the chain: the next partial sums (six products).
    PEQ_LANE_INLINE static void advance(const int32_t *c, int v, vec x0, vec x0o, State &z, bool h,
                                        bool lean = false) {
        if (h) {
            z.pe = T::add(T::add(T::mul_even(T::load(slot(c, v, kA2)), z.y), z.qe),
                          T::mul_even(T::load(slot(c, v, kB1)), x0));
            z.qe = T::mul_even(T::load(slot(c, v, kB2)), x0);
            return;
        }
        const vec y1o = T::odd_down(z.y);
        z.pe = T::add(T::add(T::mul_even(T::load(slot(c, v, kA2)), z.y), z.qe),
                      T::mul_even(T::load(slot(c, v, kB1)), x0));
        z.po = T::add(T::add(T::mul_even(coef_odd(c, v, kA2, kA2o, lean), y1o), z.qo),
                      T::mul_even(coef_odd(c, v, kB1, kB1o, lean), x0o));
        z.qe = T::mul_even(T::load(slot(c, v, kB2)), x0);
        z.qo = T::mul_even(coef_odd(c, v, kB2, kB2o, lean), x0o);
    }

    // A words vector's output (its terms of y(n - 1) split, of x in lane
    // order) and next partial sums. They read only the upper word of each
    // input x0 (the multiply-add and high half by (0, b), the pair's upper
    // words, xs = x0 >> 16), so its inputs from the outputs of words
    // vectors skip the 16-bit mask: at skew 1 that mask was on the chain
    // from one row's output to the next row's.
    PEQ_LANE_INLINE static vec output_w(const int32_t *c, int v, vec x0, const State &z) {
        if constexpr (kWordsForm) {
            const vec y1o = T::odd_down(z.y);
            const vec e = T::add(T::mul_even(T::load(slot(c, v, kA1)), z.y), z.pe);
            const vec o = T::add(T::mul_even(T::load(slot(c, v, kA1o)), y1o), z.po);
            const vec t0 = T::add(T::madd16(x0, T::load(slot(c, v, kW0h))),
                                  T::template sra<16>(T::mul16_hi(x0, T::load(slot(c, v, kW0l)))));
            return finish_words(c, v, T::add(T::take_odd(e, o), T::add(t0, z.qe)));
        } else {
            return x0;
        }
    }
    PEQ_LANE_INLINE static void advance_w(const int32_t *c, int v, vec x0, State &z) {
        if constexpr (kWordsForm) {
            const vec y1o = T::odd_down(z.y);
            z.pe = T::mul_even(T::load(slot(c, v, kA2)), z.y);
            z.po = T::mul_even(T::load(slot(c, v, kA2o)), y1o);
            const vec pair = T::low_words_of(x0, z.qo);  // (xh(n - 1), xh(n))
            const vec d = T::mul16_hi(pair, T::load(slot(c, v, kW21l)));
            // The two signed words of d summed: one multiply-add by ones in
            // place of three shifts and an add.
            const vec lows = T::madd16(d, T::set1(0x00010001));
            z.qe = T::add(T::madd16(pair, T::load(slot(c, v, kW21h))), lows);
            z.qo = T::template srl<16>(x0);
        } else {
            (void)c, (void)v, (void)x0, (void)z;
        }
    }
    // keep_idle for a words vector: its P and xs are in lane order.
    PEQ_LANE_INLINE static void keep_idle_w(int v, vec limit, const State &old, State &z) {
        keep_idle(v, limit, old, z, false);
        const vec on = T::gt(limit, T::add(T::set1(v * W), T::load(kLaneIota)));
        z.qe = T::select(on, z.qe, old.qe);
    }

    static State load_state(const int32_t *c, int v) {
        return State{T::load(slot(c, v, kPe)), T::load(slot(c, v, kPo)),
                     T::load(slot(c, v, kQe)), T::load(slot(c, v, kQo)),
                     T::load(slot(c, v, kYprev))};
    }
    static void store_state(int32_t *c, int v, const State &z) {
        T::store(slot(c, v, kPe), z.pe);
        T::store(slot(c, v, kPo), z.po);
        T::store(slot(c, v, kQe), z.qe);
        T::store(slot(c, v, kQo), z.qo);
        T::store(slot(c, v, kYprev), z.y);
    }

    // Which lanes run at step t: at the pipeline's start (t < H - 1) rows
    // above t have not started and keep their state; at its end finished
    // rows run on, unread, so lanes below lane_end(t) are all that matter.
    static int32_t lane_end(const LaneRun &r, ptrdiff_t t) {
        return static_cast<int32_t>((t < r.bands - 1 ? t + 1 : r.bands) * C);
    }
    // The drain: lanes of the rows that have finished their samples by step
    // t (t - lag(j) >= count). A vector all of whose lanes are finished
    // computes nothing anyone reads, nor feeds a lane that still has samples
    // to come: its outputs of step t would be row j + 1's inputs of sample
    // t - lag(j) >= count. It is skipped; its state goes stale, unread.
    static int32_t lanes_done(const LaneRun &r, ptrdiff_t t) {
        const ptrdiff_t past = t - r.count - r.skew + 1;  // t - count - lag(0)
        if (past < 0) return 0;
        const ptrdiff_t rows = past / r.skew + 1;
        return static_cast<int32_t>((rows < r.bands ? rows : r.bands) * C);
    }
    // The first step at which vector 0 is finished (lanes_done(t) >= W).
    static ptrdiff_t drain_from(const LaneRun &r) {
        const int32_t lanes = r.bands * C < W ? r.bands * C : W;
        const ptrdiff_t top = (lanes - 1) / C;  // vector 0's highest row
        return r.count + r.skew * top + r.skew - 1;
    }
    // Which vectors a step runs. Fill (Edge, lanes below end started):
    // vectors with no started lane keep their state untouched and are not
    // computed; only the vector holding the boundary masks its lanes.
    // Drain: vectors whose lanes are all below done are skipped.
    template <bool Edge, bool Drain>
    PEQ_LANE_INLINE static bool runs(int v, int32_t end, int32_t done) {
        return (!Edge || v * W < end) && (!Drain || (v + 1) * W > done);
    }
    template <bool Edge>
    PEQ_LANE_INLINE static bool masked(int v, int32_t end) {
        return Edge && (v + 1) * W > end;
    }
    PEQ_LANE_INLINE static void keep_idle(int v, vec limit, const State &old, State &z,
                                          bool h) {
        const vec base = T::set1(v * W);
        const vec on = T::gt(limit, T::add(base, T::load(h ? kLaneIotaHalf : kLaneIota)));
        const vec on_e =
            h ? on : T::gt(limit, T::add(base, T::load(kLaneIotaEven)));
        z.pe = T::select(on_e, z.pe, old.pe);
        z.po = T::select(on, z.po, old.po);
        z.qe = T::select(on_e, z.qe, old.qe);
        z.qo = T::select(on, z.qo, old.qo);
        z.y = T::select(on, z.y, old.y);
    }

    // Vector v is the job's half vector (Half: the last one is).
    template <bool Half, int NV>
    PEQ_LANE_INLINE static constexpr bool is_half(int v) {
        return Half && v == NV - 1;
    }
    // A vector's outputs in lane order, for the rows and the next inputs.
    PEQ_LANE_INLINE static vec lane_order(vec y, bool h) { return h ? T::gather_even(y) : y; }

    // Vector v's inputs x(n) from A (steady): in lane order, or for the half
    // vector spread. The half vector's own outputs y, each in both words of
    // its 64-bit lane (finish_words after odd_down), feed its upper lanes
    // without a round trip through lane order, which would lengthen the
    // chain from one step's outputs to the next's by two lane-crossing
    // moves: with one column, a window of words is then one of 64-bit
    // lanes; with two, the lanes below are the top two of A's vector v.
    template <bool Inject, bool Half, int NV, bool Mask = true>
    PEQ_LANE_INLINE static vec input_of(const LaneBank &k, const int32_t *cs, int v, const vec *a,
                                        vec y, vec xmask, const int32_t *inj) {
        vec x = R == 0 ? a[v] : T::template window<R>(a[v], a[v + 1]);
        // A predicted branch: the vectors with injected lanes are the same
        // at every step.
        const bool injected = Inject && (k.injected >> v & 1);
        if (injected) x = inject(cs, v, x, inj);
        if (!is_half<Half, NV>(v)) return x;
        if (!injected && K == 1 && C == 1) {
            return T::template window<W - 1>(a[v], mask_of<Mask>(y, xmask));
        }
        if (!injected && K == 1 && C == 2) return T::feed_half2(a[v], mask_of<Mask>(y, xmask));
        return T::spread(x);
    }

    // The odd lanes' inputs moved down (a full vector's x0o) from A: lanes
    // R + 1 .. of lo = a[v], then hi = a[v + 1], hold in word 2i the input
    // of lane 2i + 1, as odd_down(x0) does (the odd words are not read),
    // but beside x0's window, not a shuffle after it on the chain (one
    // column: hi itself, the even lanes' outputs). Injected vectors take
    // the shuffle.
    template <bool Inject>
    PEQ_LANE_INLINE static vec input_odd(const LaneBank &k, int v, vec lo, vec hi, vec x0) {
        if constexpr (R > 0) {
            if (!(Inject && (k.injected >> v & 1))) return T::template window<R + 1>(lo, hi);
        }
        return T::odd_down(x0);
    }

    // The last outputs as the next inputs: their upper words where the job
    // is 16-bit (Mask), all of them where it is 32-bit (no operation on the
    // chain).
    template <bool Mask>
    PEQ_LANE_INLINE static vec mask_of(vec y, vec xmask) {
        return Mask ? T::bit_and(y, xmask) : y;
    }

    // A lane's input where channels are stacked in a column: the row
    // below's output, or at a channel's first lane its own staged sample.
    PEQ_LANE_INLINE static vec inject(const int32_t *c, int v, vec x0, const int32_t *inj) {
        return T::bit_or(T::bit_and(x0, T::load(slot(c, v, kKeep))), T::load(inj + v * W));
    }

    // Steps t0 .. t1 - 1 with the state of all NV vectors in variables, the
    // constants read from the bank as operands. Edge: steps at the
    // pipeline's start, where sections not started yet keep their state.
    // Inject: channels stacked in columns (r.inject). Half: the last vector
    // is a half vector. Drain: steps at its end, where vectors of finished
    // rows are skipped (runs). Words: the full vectors take the words form
    // (k.words). Mask: the job is 16-bit (r.xmask keeps the upper word).
    template <int NV, bool Edge, bool Inject, bool Half, bool Drain, bool Words, bool Mask>
    static void steady(LaneBank &k, const LaneRun &r, ptrdiff_t t0, ptrdiff_t t1) {
        State z[NV];
        PEQ_UNROLL
        for (int v = 0; v < NV; ++v) z[v] = load_state(k.core, v);
        const vec xmask = T::set1(r.xmask);
        const int32_t *in = r.in + (t0 - r.t0) * C;
        int32_t *row = r.tail + (t0 - r.t0) * kLaneRow;
        const int32_t *inj = Inject ? r.inject + (t0 - r.t0) * kLaneRow : nullptr;
        for (ptrdiff_t t = t0; t < t1; ++t, in += C, row += kLaneRow) {
            // The constants stay in the bank: an opaque pointer each step keeps
            // the compiler from hoisting them into registers it then spills.
            const int32_t *cs = k.core;
            __asm__("" : "+r"(cs));
            // A: the step's new inputs (top C lanes of K vectors), then the
            // last outputs as inputs; lane L of the step reads lane L + R of A.
            vec a[K + NV];
            PEQ_UNROLL
            for (int q = 0; q < K; ++q) a[q] = T::loadu(in + C - K * W + q * W);
            PEQ_UNROLL
            for (int v = 0; v < NV; ++v) {
                // Words vectors read only the upper word of each input
                // (output_w): unmasked.
                const vec y = lane_order(z[v].y, is_half<Half, NV>(v));
                a[K + v] = Words ? y : mask_of<Mask>(y, xmask);
            }
            // The half vector's 32x32 products read its lanes of A whole:
            // there a masked copy (A's vectors NV - 1 and NV).
            vec ah[K + NV];
            if constexpr (Words && Half) {
                PEQ_UNROLL
                for (int q = 0; q < K + NV; ++q)
                    ah[q] = q >= NV - 1 ? mask_of<Mask>(a[q], xmask) : a[q];
            }
            const int32_t end = Edge ? lane_end(r, t) : NV * W;
            const int32_t done = Drain ? lanes_done(r, t) : 0;
            vec x0[NV], x0o[NV];
            PEQ_UNROLL
            for (int v = 0; v < NV; ++v) {
                if (!runs<Edge, Drain>(v, end, done)) {
                    x0[v] = x0o[v] = z[v].y;  // unread
                    continue;
                }
                const vec *from = Words && is_half<Half, NV>(v) ? ah : a;
                x0[v] = input_of<Inject, Half, NV, Mask>(k, cs, v, from, z[v].y, xmask, inj);
                const bool plain = is_half<Half, NV>(v) || Words;
                x0o[v] = plain ? x0[v] : input_odd<Inject>(k, v, a[v], a[v + 1], x0[v]);
            }
            vec y0[NV];
            PEQ_UNROLL
            for (int v = 0; v < NV; ++v) {
                if (!runs<Edge, Drain>(v, end, done)) {
                    y0[v] = z[v].y;  // unread
                    continue;
                }
                const bool h = is_half<Half, NV>(v);
                y0[v] = Words && !h ? output_w(cs, v, x0[v], z[v])
                                    : output(cs, v, x0[v], x0o[v], z[v], h);
            }
            const vec limit = T::set1(end);
            PEQ_UNROLL
            for (int v = 0; v < NV; ++v) {
                if (!runs<Edge, Drain>(v, end, done)) continue;
                const bool h = is_half<Half, NV>(v);
                const State old = z[v];
                if (Words && !h) {
                    advance_w(cs, v, x0[v], z[v]);
                } else {
                    advance(cs, v, x0[v], x0o[v], z[v], h);
                }
                z[v].y = y0[v];
                if (masked<Edge>(v, end)) {
                    if (Words && !h) {
                        keep_idle_w(v, limit, old, z[v]);
                    } else {
                        keep_idle(v, limit, old, z[v], h);
                    }
                }
                T::store(row + v * W, lane_order(y0[v], h));
            }
            if (Inject) inj += kLaneRow;
        }
        PEQ_UNROLL
        for (int v = 0; v < NV; ++v) store_state(k.core, v, z[v]);
    }

    // The same steps with the state in the bank, for counts of vectors whose
    // state does not fit the registers: each vector read and written once a
    // step, from the top down so that its inputs are the last step's outputs.
    template <int NV, bool Edge, bool Inject, bool Half, bool Drain, bool Words, bool Mask>
    static void steady_banked(LaneBank &k, const LaneRun &r, ptrdiff_t t0, ptrdiff_t t1) {
        int32_t *c = k.core;
        const vec xmask = T::set1(r.xmask);
        const int32_t *in = r.in + (t0 - r.t0) * C;
        int32_t *row = r.tail + (t0 - r.t0) * kLaneRow;
        const int32_t *inj = Inject ? r.inject + (t0 - r.t0) * kLaneRow : nullptr;
        for (ptrdiff_t t = t0; t < t1; ++t, in += C, row += kLaneRow) {
            // unmasked: for a words vector (output_w).
            auto source = [&](int q, bool unmasked) {
                if (q < K) return T::loadu(in + C - K * W + q * W);
                const vec y = lane_order(T::load(slot(c, q - K, kYprev)), is_half<Half, NV>(q - K));
                return unmasked ? y : mask_of<Mask>(y, xmask);
            };
            const int32_t end = Edge ? lane_end(r, t) : NV * W;
            const int32_t done = Drain ? lanes_done(r, t) : 0;
            const vec limit = T::set1(end);
            PEQ_UNROLL
            for (int v = NV - 1; v >= 0; --v) {
                if (!runs<Edge, Drain>(v, end, done)) continue;
                const bool h = is_half<Half, NV>(v);
                const bool unmasked = Words && !h;
                const vec lo = source(v, unmasked), hi = R == 0 ? lo : source(v + 1, unmasked);
                vec x0 = R == 0 ? lo : T::template window<R>(lo, hi);
                if (Inject && (k.injected >> v & 1)) x0 = inject(c, v, x0, inj);
                if (h) x0 = T::spread(x0);
                State z = load_state(c, v);
                const State old = z;
                if (Words && !h) {
                    const vec y0 = output_w(c, v, x0, z);
                    advance_w(c, v, x0, z);
                    z.y = y0;
                    if (masked<Edge>(v, end)) keep_idle_w(v, limit, old, z);
                    store_state(c, v, z);
                    T::store(row + v * W, y0);
                    continue;
                }
                const vec x0o = h ? x0 : input_odd<Inject>(k, v, lo, hi, x0);
                const vec y0 = output(c, v, x0, x0o, z, h);
                advance(c, v, x0, x0o, z, h);
                z.y = y0;
                if (masked<Edge>(v, end)) keep_idle(v, limit, old, z, h);
                store_state(c, v, z);
                T::store(row + v * W, lane_order(y0, h));
            }
            if (Inject) inj += kLaneRow;
        }
    }

    // The steady steps of steady_banked (no fill, drain or half vector) from
    // the range's second step on: a vector's y of the last step and its
    // inputs are read from the row that step wrote (stored a step before,
    // so nothing waits on them), not from the bank: the bank keeps the four
    // partial sums, and y once at the end. Above vector 0 the inputs are one
    // load of the lanes C below (no window of two vectors); the first
    // step, whose last row may be the chunk before's, is steady_banked's.
    // Vector 0's odd lanes' inputs are a window of their own (input_odd);
    // the loop is bound by its loads, so it takes the lean form (kLean).
    template <int NV, bool Inject, bool Words, bool Mask>
    static void steady_rows(LaneBank &k, const LaneRun &r, ptrdiff_t t0, ptrdiff_t t1) {
        steady_banked<NV, false, Inject, false, false, Words, Mask>(k, r, t0, t0 + 1);
        int32_t *c = k.core;
        const vec xmask = T::set1(r.xmask);
        const int32_t *in = r.in + (t0 + 1 - r.t0) * C;
        int32_t *row = r.tail + (t0 + 1 - r.t0) * kLaneRow;
        const int32_t *inj = Inject ? r.inject + (t0 + 1 - r.t0) * kLaneRow : nullptr;
        for (ptrdiff_t t = t0 + 1; t < t1; ++t, in += C, row += kLaneRow) {
            const int32_t *last = row - kLaneRow;
            // With whole vectors of channels (R = 0) a vector's inputs are
            // the y of the one below: one load for both.
            vec below = T::load(last + (NV - 1) * W);
            PEQ_UNROLL
            for (int v = NV - 1; v >= 0; --v) {
                const vec y1 = R == 0 ? below : T::load(last + v * W);
                const bool injected = Inject && (k.injected >> v & 1);
                vec x0, x0o = y1;  // x0o: unread in the words form
                if (v == 0) {
                    // Words: no mask (output_w).
                    const vec a0 = T::loadu(in + C - K * W);
                    const vec y1m = Words ? y1 : mask_of<Mask>(y1, xmask);
                    x0 = R == 0 ? a0 : T::template window<R>(a0, y1m);
                    if (!Words && !injected) x0o = input_odd<false>(k, v, a0, y1m, x0);
                } else {
                    below = T::loadu(last + v * W - C);
                    x0 = Words ? below : mask_of<Mask>(below, xmask);
                    if (!Words && !injected) x0o = T::odd_down(x0);
                }
                if (injected) {
                    x0 = inject(c, v, x0, inj);
                    if (!Words) x0o = T::odd_down(x0);
                }
                State z{T::load(slot(c, v, kPe)), T::load(slot(c, v, kPo)),
                        T::load(slot(c, v, kQe)), T::load(slot(c, v, kQo)), y1};
                vec y0;
                if (Words) {
                    y0 = output_w(c, v, x0, z);
                    advance_w(c, v, x0, z);
                } else {
                    y0 = output(c, v, x0, x0o, z, false, kLean);
                    advance(c, v, x0, x0o, z, false, kLean);
                }
                T::store(slot(c, v, kPe), z.pe);
                T::store(slot(c, v, kPo), z.po);
                T::store(slot(c, v, kQe), z.qe);
                T::store(slot(c, v, kQo), z.qo);
                T::store(row + v * W, y0);
            }
            if (Inject) inj += kLaneRow;
        }
        const int32_t *last = r.tail + (t1 - 1 - r.t0) * kLaneRow;
        PEQ_UNROLL
        for (int v = 0; v < NV; ++v) T::store(slot(c, v, kYprev), T::load(last + v * W));
    }

    // --- Skew 2 (LaneRun): row j runs 2j + 1 steps behind the frame, so at
    // the step of its sample n a section already has its next input
    // x(n + 1), the row below's output of the step before. It carries
    //   S = T(b0, x(n)) + T(b1, x(n - 1)) + T(b2, x(n - 2)) + T(a2, y(n - 2))
    //   R = T(b1, x(n)) + T(b2, x(n - 1)),  U = T(b2, x(n)),  y(n - 1)
    // and a step forms y(n) from S + T(a1, y(n - 1)) alone (two products on
    // the chain), then S = R + T(a2, y(n - 1)) + T(b0, x(n + 1)),
    // R = U + T(b1, x(n + 1)), U = T(b2, x(n + 1)). Sums modulo 2^32 of terms
    // of the exact sum, as above.
    struct State2 {
        vec se, so, re, ro, ue, uo, y;
    };

    // The state at the frame's start. A row's first step (its "start",
    // step 2j) only forms S, R and U from its first input; S then needs
    // T(a2, y(-2)) but the step adds T(a2, y(-1)), so R starts with the
    // difference (exact modulo 2^32).
    static void prepare_skew2(LaneBank &k, int nv) {
        int32_t *c = k.core;
        for (int v = 0; v < nv; ++v) {
            const int at = v * W;
            const vec x1 = T::load(k.x1 + at), x2 = T::load(k.x2 + at);
            const vec y1 = T::load(k.y1 + at), y2 = T::load(k.y2 + at);
            const vec x1o = T::odd_down(x1), x2o = T::odd_down(x2);
            const vec y1o = T::odd_down(y1), y2o = T::odd_down(y2);
            const vec b1 = T::load(slot(c, v, kB1)), b2 = T::load(slot(c, v, kB2));
            const vec a2 = T::load(slot(c, v, kA2));
            const vec b1o = T::load(slot(c, v, kB1o)), b2o = T::load(slot(c, v, kB2o));
            const vec a2o = T::load(slot(c, v, kA2o));
            T::store(slot(c, v, kPe),
                     T::sub(T::add(T::add(T::mul_even(b1, x1), T::mul_even(b2, x2)),
                                   T::mul_even(a2, y2)),
                            T::mul_even(a2, y1)));
            T::store(slot(c, v, kPo),
                     T::sub(T::add(T::add(T::mul_even(b1o, x1o), T::mul_even(b2o, x2o)),
                                   T::mul_even(a2o, y2o)),
                            T::mul_even(a2o, y1o)));
            T::store(slot(c, v, kQe), T::mul_even(b2, x1));
            T::store(slot(c, v, kQo), T::mul_even(b2o, x1o));
            T::store(slot(c, v, kSe), T::set1(0));
            T::store(slot(c, v, kSo), T::set1(0));
            T::store(slot(c, v, kYprev), y1);
        }
    }

    static State2 load_state2(const int32_t *c, int v) {
        return State2{T::load(slot(c, v, kSe)), T::load(slot(c, v, kSo)),
                      T::load(slot(c, v, kPe)), T::load(slot(c, v, kPo)),
                      T::load(slot(c, v, kQe)), T::load(slot(c, v, kQo)),
                      T::load(slot(c, v, kYprev))};
    }
    static void store_state2(int32_t *c, int v, const State2 &z) {
        T::store(slot(c, v, kSe), z.se);
        T::store(slot(c, v, kSo), z.so);
        T::store(slot(c, v, kPe), z.re);
        T::store(slot(c, v, kPo), z.ro);
        T::store(slot(c, v, kQe), z.ue);
        T::store(slot(c, v, kQo), z.uo);
        T::store(slot(c, v, kYprev), z.y);
    }

    // The lanes below `limit` take the new values.
    PEQ_LANE_INLINE static void keep_idle2(int v, vec sums_limit, vec y_limit, const State2 &old,
                                           State2 &z, bool h) {
        const vec base = T::set1(v * W);
        const vec lane = T::add(base, T::load(h ? kLaneIotaHalf : kLaneIota));
        const vec even = h ? lane : T::add(base, T::load(kLaneIotaEven));
        const vec on = T::gt(sums_limit, lane), on_e = T::gt(sums_limit, even);
        // S needs no mask: a row's start forms it from R, U and y alone, and
        // before that its only reader is the step's output, which y_limit
        // discards.
        z.re = T::select(on_e, z.re, old.re);
        z.ro = T::select(on, z.ro, old.ro);
        z.ue = T::select(on_e, z.ue, old.ue);
        z.uo = T::select(on, z.uo, old.uo);
        z.y = T::select(T::gt(y_limit, lane), z.y, old.y);
    }

    // Whether vector v of a fill step masks its rows. A fill step of NV > 1
    // vectors runs from the top vector's first row's start on (run's
    // `lower`: step 2j at its lowest row j), by which every row of the
    // vectors below it has started and given its first output where those
    // vectors hold whole rows (W a multiple of C): they need no mask (mono
    // 10 bands: vector 0 in 3 of the 19 fill steps).
    template <bool Edge, int NV>
    PEQ_LANE_INLINE static constexpr bool edge_of(int v) {
        return Edge && !(NV > 1 && W % C == 0 && v < NV - 1);
    }

    // Steps t0 .. t1 - 1, state in variables. Edge: the pipeline's start,
    // where rows not started keep their state, and a row at its start (step
    // 2j) forms its sums but keeps y(-1).
    // Top: as in steady2w.
    template <int NV, bool Edge, bool Inject, bool Half, bool Top = false>
    static void steady2(LaneBank &k, const LaneRun &r, ptrdiff_t t0, ptrdiff_t t1) {
        State2 z[NV];
        PEQ_UNROLL
        for (int v = 0; v < NV; ++v) z[v] = load_state2(k.core, v);
        const vec xmask = T::set1(r.xmask);
        const int32_t *in = r.in + (t0 - r.t0) * C;
        int32_t *row = r.tail + (t0 - r.t0) * kLaneRow;
        const int32_t *inj = Inject ? r.inject + (t0 - r.t0) * kLaneRow : nullptr;
        for (ptrdiff_t t = t0; t < t1; ++t, in += C, row += kLaneRow) {
            const int32_t *cs = k.core;
            __asm__("" : "+r"(cs));
            vec a[K + NV];
            PEQ_UNROLL
            for (int q = 0; q < K; ++q) a[q] = T::loadu(in + C - K * W + q * W);
            PEQ_UNROLL
            for (int v = 0; v < NV; ++v) {
                a[K + v] = T::bit_and(lane_order(z[v].y, is_half<Half, NV>(v)), xmask);
            }
            vec y0[NV];
            PEQ_UNROLL
            for (int v = 0; v < NV; ++v) {
                if (Top && v < NV - 1) {
                    y0[v] = z[v].y;  // unread
                    continue;
                }
                if (is_half<Half, NV>(v)) {
                    y0[v] = finish_words(
                        cs, v,
                        T::odd_down(T::add(T::mul_even(T::load(slot(cs, v, kA1)), z[v].y),
                                           z[v].se)));
                    continue;
                }
                const vec y1o = T::odd_down(z[v].y);
                y0[v] = finish(cs, v, T::add(T::mul_even(T::load(slot(cs, v, kA1)), z[v].y), z[v].se),
                               T::add(T::mul_even(T::load(slot(cs, v, kA1o)), y1o), z[v].so));
            }
            const vec sums_limit = T::set1(Edge ? lane_end2(r, t, 0) : 0);
            const vec y_limit = T::set1(Edge ? lane_end2(r, t, 1) : 0);
            PEQ_UNROLL
            for (int v = 0; v < NV; ++v) {
                if (Top && v < NV - 1) continue;
                const bool h = is_half<Half, NV>(v);
                const State2 old = z[v];
                const vec x = input_of<Inject, Half, NV>(k, cs, v, a, old.y, xmask, inj);
                if (h) {
                    z[v].se = T::add(T::add(old.re, T::mul_even(T::load(slot(cs, v, kA2)), old.y)),
                                     T::mul_even(T::load(slot(cs, v, kB0)), x));
                    z[v].re = T::add(old.ue, T::mul_even(T::load(slot(cs, v, kB1)), x));
                    z[v].ue = T::mul_even(T::load(slot(cs, v, kB2)), x);
                    z[v].y = y0[v];
                    if (Edge) keep_idle2(v, sums_limit, y_limit, old, z[v], true);
                    T::store(row + v * W, lane_order(y0[v], true));
                    continue;
                }
                const vec xo = T::odd_down(x);
                const vec y1o = T::odd_down(z[v].y);
                z[v].se = T::add(T::add(old.re, T::mul_even(T::load(slot(cs, v, kA2)), old.y)),
                                 T::mul_even(T::load(slot(cs, v, kB0)), x));
                z[v].so = T::add(T::add(old.ro, T::mul_even(T::load(slot(cs, v, kA2o)), y1o)),
                                 T::mul_even(T::load(slot(cs, v, kB0o)), xo));
                z[v].re = T::add(old.ue, T::mul_even(T::load(slot(cs, v, kB1)), x));
                z[v].ro = T::add(old.uo, T::mul_even(T::load(slot(cs, v, kB1o)), xo));
                z[v].ue = T::mul_even(T::load(slot(cs, v, kB2)), x);
                z[v].uo = T::mul_even(T::load(slot(cs, v, kB2o)), xo);
                z[v].y = y0[v];
                if (edge_of<Edge, NV>(v)) keep_idle2(v, sums_limit, y_limit, old, z[v], false);
                T::store(row + v * W, y0[v]);
            }
            if (Inject) inj += kLaneRow;
        }
        PEQ_UNROLL
        for (int v = 0; v < NV; ++v) store_state2(k.core, v, z[v]);
    }

    // --- Skew 2 in the words form (16-bit jobs, k.words). A full vector
    // carries S split as the products leave it (pe, po: all of sum(n) but
    // T(a1, y(n - 1))), P(n) = T(b1, x(n)) + T(b2, x(n - 1)) in lane order
    // (qe), xs = x(n) >> 16 (qo) and y(n - 1). A step forms y(n) from
    // S + T(a1, y(n - 1)) (two products on the chain), then with x(n + 1)
    //   L = T(b0, x(n + 1)) + P(n),  S = T(a2, y(n - 1)) + L,
    // L added to both halves of the split sum (to the even lanes' odd words
    // shifted up a word), and P(n + 1) from the word pair (xh(n), xh(n + 1)):
    // eight multiplies a vector, none of the input's on the chain. A row's
    // start forms S from P and y(-1) alone, so P starts with T(a2, y(-2)) -
    // T(a2, y(-1)) in it (prepare_words2), as R does in the 32x32 form. A
    // half vector keeps that form (State2, steady2).
    static void prepare_words2(LaneBank &k, int full) {
        int32_t *c = k.core;
        for (int v = 0; v < full; ++v) {
            const vec y1 = T::load(k.y1 + v * W);
            // prepare left pe, po = T(a2, y(-2)) split, qe = P(-1).
            const vec e = T::sub(T::load(slot(c, v, kPe)),
                                 T::mul_even(T::load(slot(c, v, kA2)), y1));
            const vec o = T::sub(T::load(slot(c, v, kPo)),
                                 T::mul_even(T::load(slot(c, v, kA2o)), T::odd_down(y1)));
            T::store(slot(c, v, kQe), T::add(T::load(slot(c, v, kQe)), T::take_odd(e, o)));
            T::store(slot(c, v, kPe), T::set1(0));
            T::store(slot(c, v, kPo), T::set1(0));
        }
    }

    // Rows not started keep P and xs (S needs no mask, as in keep_idle2;
    // y is kept by finish_kept).
    PEQ_LANE_INLINE static void keep_idle2w(int v, vec sums_limit, const State &old, State &z) {
        const vec lane = T::add(T::set1(v * W), T::load(kLaneIota));
        const vec on = T::gt(sums_limit, lane);
        z.qe = T::select(on, z.qe, old.qe);
        z.qo = T::select(on, z.qo, old.qo);
    }

    // finish_words for the fill, where the lanes in `off` (rows not past
    // their start) keep y(-1), y_start: their select and the saturation's
    // one blend on the chain (rep, its either value, formed beside it).
    PEQ_LANE_INLINE static vec finish_kept(const int32_t *c, int v, vec a, vec off, vec rep) {
        const vec over = T::bit_or(T::gt(a, T::load(slot(c, v, kHi))), off);
        a = T::scale(T::max(a, T::load(slot(c, v, kLo))), T::load(slot(c, v, kShift)),
                     T::load(slot(c, v, kPow2)));
        return T::select(over, rep, a);
    }

    // Top: the drain's last steps, where the vectors below the top one
    // have finished every row (top_from): only the top vector runs, its
    // inputs from their stale outputs, unread.
    template <int NV, bool Edge, bool Inject, bool Half, bool Top = false>
    static void steady2w(LaneBank &k, const LaneRun &r, ptrdiff_t t0, ptrdiff_t t1) {
        if constexpr (kWordsForm) {
            constexpr int F = Half ? NV - 1 : NV;  // the words vectors
            State z[F > 0 ? F : 1];
            State2 zh{};  // the half vector's, if any
            PEQ_UNROLL
            for (int v = 0; v < F; ++v) z[v] = load_state(k.core, v);
            if (Half) zh = load_state2(k.core, NV - 1);
            // The fill: y(-1) of the rows not past their start, as the
            // call found it.
            vec y_start[F > 0 ? F : 1];
            PEQ_UNROLL
            for (int v = 0; v < F; ++v) y_start[v] = z[v].y;
            const vec xmask = T::set1(r.xmask);
            const int32_t *in = r.in + (t0 - r.t0) * C;
            int32_t *row = r.tail + (t0 - r.t0) * kLaneRow;
            const int32_t *inj = Inject ? r.inject + (t0 - r.t0) * kLaneRow : nullptr;
            for (ptrdiff_t t = t0; t < t1; ++t, in += C, row += kLaneRow) {
                const int32_t *cs = k.core;
                __asm__("" : "+r"(cs));
                vec a[K + NV];
                PEQ_UNROLL
                for (int q = 0; q < K; ++q) a[q] = T::loadu(in + C - K * W + q * W);
                PEQ_UNROLL
                for (int v = 0; v < F; ++v) {
                    // A words vector reads only the upper word of each input
                    // (the multiply-adds and high halves by (0, b), the
                    // pair's upper words, xs = x >> 16): its inputs from
                    // words vectors need no mask. The half vector's 32x32
                    // products read vector F - 1's outputs whole.
                    a[K + v] = Half && v == F - 1 ? T::bit_and(z[v].y, xmask) : z[v].y;
                }
                if (Half) a[K + NV - 1] = T::bit_and(lane_order(zh.y, true), xmask);
                vec y0[NV];
                const vec sums_limit = T::set1(Edge ? lane_end2(r, t, 0) : 0);
                const vec y_limit = T::set1(Edge ? lane_end2(r, t, 1) : 0);
                PEQ_UNROLL
                for (int v = 0; v < F; ++v) {
                    if (Top && v < NV - 1) {
                        y0[v] = z[v].y;  // unread
                        continue;
                    }
                    const vec y1o = T::odd_down(z[v].y);
                    const vec e = T::add(T::mul_even(T::load(slot(cs, v, kA1)), z[v].y), z[v].pe);
                    const vec o = T::add(T::mul_even(T::load(slot(cs, v, kA1o)), y1o), z[v].po);
                    if (edge_of<Edge, NV>(v)) {
                        const vec lane = T::add(T::set1(v * W), T::load(kLaneIota));
                        const vec off = T::gt(lane, T::sub(y_limit, T::set1(1)));
                        const vec keep = T::select(off, y_start[v], T::set1(0x7FFFFFFE));
                        y0[v] = finish_kept(cs, v, T::take_odd(e, o), off, keep);
                    } else {
                        y0[v] = finish(cs, v, e, o);
                    }
                }
                if (Half) {
                    y0[NV - 1] = finish_words(
                        cs, NV - 1,
                        T::odd_down(T::add(T::mul_even(T::load(slot(cs, NV - 1, kA1)), zh.y), zh.se)));
                }
                PEQ_UNROLL
                for (int v = 0; v < F; ++v) {
                    if (Top && v < NV - 1) continue;
                    const State old = z[v];
                    const vec x = input_of<Inject, Half, NV>(k, cs, v, a, old.y, xmask, inj);
                    const vec t0w = T::add(T::madd16(x, T::load(slot(cs, v, kW0h))),
                                           T::template sra<16>(T::mul16_hi(x, T::load(slot(cs, v, kW0l)))));
                    const vec l = T::add(t0w, old.qe);
                    z[v].pe = T::add(T::mul_even(T::load(slot(cs, v, kA2)), old.y),
                                     T::template sll64<32>(l));
                    z[v].po = T::add(T::mul_even(T::load(slot(cs, v, kA2o)), T::odd_down(old.y)), l);
                    const vec pair = T::low_words_of(x, old.qo);  // (xh(n), xh(n + 1))
                    const vec d = T::mul16_hi(pair, T::load(slot(cs, v, kW21l)));
                    // The two signed words of d summed by one multiply-add
                    // by ones (as advance_w).
                    const vec lows = T::madd16(d, T::set1(0x00010001));
                    z[v].qe = T::add(T::madd16(pair, T::load(slot(cs, v, kW21h))), lows);
                    z[v].qo = T::template srl<16>(x);
                    z[v].y = y0[v];
                    if (edge_of<Edge, NV>(v)) keep_idle2w(v, sums_limit, old, z[v]);
                    T::store(row + v * W, y0[v]);
                }
                if (Half) {
                    constexpr int v = NV - 1;
                    const State2 old = zh;
                    const vec x = input_of<Inject, Half, NV>(k, cs, v, a, old.y, xmask, inj);
                    zh.se = T::add(T::add(old.re, T::mul_even(T::load(slot(cs, v, kA2)), old.y)),
                                   T::mul_even(T::load(slot(cs, v, kB0)), x));
                    zh.re = T::add(old.ue, T::mul_even(T::load(slot(cs, v, kB1)), x));
                    zh.ue = T::mul_even(T::load(slot(cs, v, kB2)), x);
                    zh.y = y0[v];
                    if (Edge) keep_idle2(v, sums_limit, y_limit, old, zh, true);
                    T::store(row + v * W, lane_order(y0[v], true));
                }
                if (Inject) inj += kLaneRow;
            }
            PEQ_UNROLL
            for (int v = 0; v < F; ++v) store_state(k.core, v, z[v]);
            if (Half) store_state2(k.core, NV - 1, zh);
        } else {
            (void)k, (void)r, (void)t0, (void)t1;
        }
    }

    // Skew 2's rows at step t: those at or past their start (2j <= t) form
    // sums (done 0), those past it (2j + 1 <= t) outputs (done 1).
    static int32_t lane_end2(const LaneRun &r, ptrdiff_t t, int done) {
        const ptrdiff_t rows = t < done ? 0 : (t - done) / 2 + 1;
        return static_cast<int32_t>((rows < r.bands ? rows : r.bands) * C);
    }

    template <int NV, bool Edge, bool Inject, bool Half, bool Drain = false>
    static void steps(LaneBank &k, const LaneRun &r, ptrdiff_t t0, ptrdiff_t t1) {
        if (t0 >= t1) return;
        if constexpr (kWordsForm) {
            if (k.words) {
                steps_of<NV, Edge, Inject, Half, Drain, true, true>(k, r, t0, t1);
                return;
            }
        }
        if (r.xmask == -1) {
            steps_of<NV, Edge, Inject, Half, Drain, false, false>(k, r, t0, t1);
        } else {
            steps_of<NV, Edge, Inject, Half, Drain, false, true>(k, r, t0, t1);
        }
    }
    // The steps of one form (Words, Mask as in steady).
    template <int NV, bool Edge, bool Inject, bool Half, bool Drain, bool Words, bool Mask>
    static void steps_of(LaneBank &k, const LaneRun &r, ptrdiff_t t0, ptrdiff_t t1) {
        if constexpr (NV > kRegisterVectors && !Edge && !Half && !Drain && K == 1) {
            if (t1 - t0 >= 2) {
                steady_rows<NV, Inject, Words, Mask>(k, r, t0, t1);
                return;
            }
        }
        if (NV <= kRegisterVectors) {
            steady<NV, Edge, Inject, Half, Drain, Words, Mask>(k, r, t0, t1);
        } else {
            steady_banked<NV, Edge, Inject, Half, Drain, Words, Mask>(k, r, t0, t1);
        }
    }

    template <int NV, bool Inject, bool Half>
    static void run(LaneBank &k, const LaneRun &r) {
        if constexpr (NV <= (kWordsForm ? kSkewVectors : kSkewVectorsAny)) {
            if (r.skew == 2) {
                if (r.t0 == 0) {
                    const int full = Half ? NV - 1 : NV;
                    // Two vectors: the words form where the coefficients
                    // fit (steady2w); else, and on one vector, the 32x32 form.
                    k.words = NV > 1 && words_fit(k, full, r.xmask) ? 1 : 0;
                    if (k.words) {
                        prepare(k, full, true, true, Inject);
                        prepare_words2(k, full);
                    } else {
                        prepare(k, full, false, false, Inject);
                        prepare_skew2(k, full);
                    }
                    if (Half) prepare_half(k, NV - 1, 2, Inject);
                    if (Inject) k.injected = injected_of(k, NV);
                }
                const ptrdiff_t end = r.t0 + r.steps;
                // Steps before 2H - 1 start rows.
                const ptrdiff_t filled = 2 * r.bands - 1 < end ? 2 * r.bands - 1 : end;
                const ptrdiff_t from = r.t0 > filled ? r.t0 : filled;
                // Of those, the steps before the top vector's first row
                // starts (2j at that row j) run the vectors below alone:
                // the top one's rows keep their state, their outputs are
                // read by no row and no record (mono 10 bands: 16 of the 19
                // fill steps on one vector of the two).
                ptrdiff_t lower = r.t0;
                if constexpr (NV > 1) {
                    const ptrdiff_t top_start = 2 * ((NV - 1) * W / C);
                    lower = top_start < filled ? top_start : filled;
                    if (lower < r.t0) lower = r.t0;
                }
                // Two vectors: the words form. One vector keeps the 32x32
                // form (measured: the words form's extra operations lengthen
                // its step, which only the chain bounds).
                // And from the step after the last output of the vectors
                // below the top one (the last sample of their top row j,
                // step count + 2j) the top vector runs alone (mono 10
                // bands: 4 steps).
                ptrdiff_t top = end;
                if constexpr (NV > 1) {
                    const ptrdiff_t t = r.count + 2 * (((NV - 1) * W - 1) / C) + 1;
                    top = t < from ? from : t > end ? end : t;
                }
                if constexpr (kWordsForm && NV > 1) {
                    if (k.words) {
                        if (r.t0 < lower) steady2w<NV - 1, true, Inject, false>(k, r, r.t0, lower);
                        if (lower < filled) steady2w<NV, true, Inject, Half>(k, r, lower, filled);
                        if (from < top) steady2w<NV, false, Inject, Half>(k, r, from, top);
                        if (top < end) steady2w<NV, false, Inject, Half, true>(k, r, top, end);
                        return;
                    }
                }
                if constexpr (NV > 1) {
                    if (r.t0 < lower) steady2<NV - 1, true, Inject, false>(k, r, r.t0, lower);
                }
                if (lower < filled) steady2<NV, true, Inject, Half>(k, r, lower, filled);
                if (from < top) steady2<NV, false, Inject, Half>(k, r, from, top);
                if constexpr (NV > 1) {
                    if (top < end) steady2<NV, false, Inject, Half, true>(k, r, top, end);
                }
                return;
            }
        }
        if (r.t0 == 0) {
            const int full = Half ? NV - 1 : NV;
            k.words = words_fit(k, full, r.xmask) ? 1 : 0;
            prepare(k, full, k.words != 0, true, Inject);
            if (Half) prepare_half(k, NV - 1, 1, Inject);
            if (Inject) k.injected = injected_of(k, NV);
        }
        const ptrdiff_t end = r.t0 + r.steps;
        // Steps before H - 1 start sections; the rest need no mask, and from
        // drain_from on, vectors of finished rows drop out (one vector never
        // does before the frame's last step).
        const ptrdiff_t filled = r.bands - 1 < end ? r.bands - 1 : end;
        steps<NV, true, Inject, Half>(k, r, r.t0, filled);
        const ptrdiff_t from = r.t0 > filled ? r.t0 : filled;
        if constexpr (NV == 1) {
            steps<NV, false, Inject, Half>(k, r, from, end);
        } else {
            const ptrdiff_t d = drain_from(r);
            const ptrdiff_t drain = d < from ? from : d > end ? end : d;
            steps<NV, false, Inject, Half>(k, r, from, drain);
            steps<NV, false, Inject, Half, true>(k, r, drain, end);
        }
    }

    // --- Two halves (AVX2, one or two channels, W/2 + 1 .. W lanes at skew
    // 2): a one-vector job run as two half vectors of W/2 lanes each,
    // prepare_half's layout, vector 1 from lane W/2. A full vector's step
    // waits on its output chain in lane order (the odd lanes' products and
    // take_odd on it, about 4.4 ns a step on Zen 5 whatever its lanes); the
    // halves' chains are independent within a step and overlap, so a step
    // costs about one half vector's. Vector 1's inputs are the last step's
    // outputs of vector 0's top lanes and of its own lower ones (a lane's
    // output in both its words), off the chain at skew 2.
    // Four channels' two rows take a half each (vector 1's inputs are vector
    // 0's outputs as they stand), eight channels' one row two halves of
    // samples.
    static constexpr bool kHalves = W == 8 && (C == 1 || C == 2 || C == 4 || C == 8);

    template <bool Edge>
    static void steady2h(LaneBank &k, const LaneRun &r, ptrdiff_t t0, ptrdiff_t t1) {
        if constexpr (kHalves) {
            State2 z0 = load_state2(k.core, 0), z1 = load_state2(k.core, 1);
            const vec xmask = T::set1(r.xmask);
            const vec lane0 = T::load(kLaneIotaHalf);
            const vec lane1 = T::add(lane0, T::set1(W / 2));
            const int32_t *in = r.in + (t0 - r.t0) * C;
            int32_t *row = r.tail + (t0 - r.t0) * kLaneRow;
            for (ptrdiff_t t = t0; t < t1; ++t, in += C, row += kLaneRow) {
                const int32_t *cs = k.core;
                __asm__("" : "+r"(cs));
                auto out = [cs](int v, const State2 &z) {
                    return finish_words(
                        cs, v,
                        T::odd_down(T::add(T::mul_even(T::load(slot(cs, v, kA1)), z.y), z.se)));
                };
                const vec y0 = out(0, z0), y1 = out(1, z1);
                // The inputs in 64-bit lanes (the even words read): x0 the
                // samples then vector 0's lowest outputs, x1 vector 0's
                // highest then vector 1's, one lane-crossing move each.
                const vec m0 = T::bit_and(z0.y, xmask), m1 = T::bit_and(z1.y, xmask);
                vec x0, x1;
                if constexpr (C == 1) {
                    // Lanes 3, 0, 1, 2 of (m0 with the sample in lane 3).
                    x0 = T::template permute64<0x93>(T::template blend<0xC0>(m0, T::set1(in[0])));
                    x1 = T::template permute64<0x93>(T::template blend<0xC0>(m1, m0));
                } else if constexpr (C == 2) {
                    // Lanes 2, 3, 0, 1 of (m0 with the samples in lanes 2, 3).
                    const vec s = T::template blend<0xC0>(
                        T::template blend<0x30>(m0, T::set1(in[0])), T::set1(in[1]));
                    x0 = T::template permute64<0x4E>(s);
                    x1 = T::template window<W / 2>(m0, m1);
                } else if constexpr (C == 4) {
                    x0 = T::spread_load(in);
                    x1 = m0;
                } else {
                    x0 = T::spread_load(in);
                    x1 = T::spread_load(in + W / 2);
                }
                const vec sums_limit = T::set1(Edge ? lane_end2(r, t, 0) : 0);
                const vec y_limit = T::set1(Edge ? lane_end2(r, t, 1) : 0);
                auto next = [&](int v, vec x, vec y, vec lane, State2 &z) {
                    const State2 old = z;
                    // The term of x added last: x is the late operand (the
                    // last step's outputs), and the compiler would sum it
                    // first.
                    vec early = T::add(old.re, T::mul_even(T::load(slot(cs, v, kA2)), old.y));
                    __asm__("" : "+x"(early));
                    z.se = T::add(early, T::mul_even(T::load(slot(cs, v, kB0)), x));
                    z.re = T::add(old.ue, T::mul_even(T::load(slot(cs, v, kB1)), x));
                    z.ue = T::mul_even(T::load(slot(cs, v, kB2)), x);
                    z.y = y;
                    if (Edge) {
                        // As keep_idle2: S needs no mask.
                        const vec on = T::gt(sums_limit, lane);
                        z.re = T::select(on, z.re, old.re);
                        z.ue = T::select(on, z.ue, old.ue);
                        z.y = T::select(T::gt(y_limit, lane), z.y, old.y);
                    }
                };
                next(0, x0, y0, lane0, z0);
                next(1, x1, y1, lane1, z1);
                T::store(row, T::lane_order2(y0, y1));
            }
            store_state2(k.core, 0, z0);
            store_state2(k.core, 1, z1);
        } else {
            (void)k, (void)r, (void)t0, (void)t1;
        }
    }

    static void run_halves(LaneBank &k, const LaneRun &r) {
        if (r.t0 == 0) {
            k.words = 0;
            prepare_half_at(k, 0, 0, 2, false);
            prepare_half_at(k, 1, W / 2, 2, false);
        }
        const ptrdiff_t end = r.t0 + r.steps;
        // Steps before 2H - 1 start rows.
        const ptrdiff_t filled = 2 * r.bands - 1 < end ? 2 * r.bands - 1 : end;
        const ptrdiff_t from = r.t0 > filled ? r.t0 : filled;
        if (r.t0 < filled) steady2h<true>(k, r, r.t0, filled);
        if (from < end) steady2h<false>(k, r, from, end);
    }

    // Jobs of NV vectors take the half form where one can end in a half
    // vector (a lane count H * C in ((NV - 1) W, (NV - 1) W + W / 2]), but
    // for one column of three or more 8-lane vectors, and of two at skew 1:
    // there the step waits on the full vectors' chain, which the half's
    // moves do not shorten (measured, mono 9 and 10 bands at skew 1: 2 %
    // slower as half; llvm-mca, znver2: 34 against 33 cycles a step). At
    // skew 2 the inputs are off the chain, and the half's fewer operations
    // count (half_chosen).
    static constexpr bool half_taken(int nv) {
        if (W == 8 && C == 1 && nv >= 3) return false;
        for (int n = (nv - 1) * W + 1; n <= (nv - 1) * W + W / 2; ++n) {
            if (n % C == 0) return true;
        }
        return false;
    }
    static constexpr bool half_chosen(int nv, int skew) {
        return !(W == 8 && C == 1 && nv == 2) || skew == 2;
    }
    template <int NV, bool Inject>
    static constexpr auto run_half() {
        if constexpr (half_taken(NV)) {
            return &run<NV, Inject, true>;
        } else {
            return &run<NV, Inject, false>;  // never chosen
        }
    }

    // Exactly ceil(H * C / W) vectors: one instance per count, with and
    // without stacked channels, and with a half last vector where the count
    // can end in one.
    template <size_t... I>
    static void dispatch(LaneBank &k, const LaneRun &r, std::index_sequence<I...>) {
        using Fn = void (*)(LaneBank &, const LaneRun &);
        static constexpr Fn table[] = {&run<static_cast<int>(I) + 1, false, false>...};
        static constexpr Fn stacked[] = {&run<static_cast<int>(I) + 1, true, false>...};
        static constexpr Fn table_h[] = {run_half<static_cast<int>(I) + 1, false>()...};
        static constexpr Fn stacked_h[] = {run_half<static_cast<int>(I) + 1, true>()...};
        const int lanes = r.bands * C;
        const int nv = (lanes + W - 1) / W;
        if constexpr (kHalves) {
            if (nv == 1 && lanes > W / 2 && r.skew == 2 && !r.inject) {
                // One zmm where the CPU has AVX-512: one chain for the
                // eight sections (biquad_lanes_avx512.cpp).
                if (lane_zmm_available()) {
                    lane_core_avx512_halves(k, r);
                } else {
                    run_halves(k, r);
                }
                return;
            }
        }
        if constexpr (W == 8) {
            // One half vector (W / 2 lanes or fewer) on the same chain.
            if (nv == 1 && lanes <= W / 2 && r.skew == 2 && !r.inject && lane_zmm_available()) {
                lane_core_avx512_half(k, r);
                return;
            }
        }
        const bool half = lanes - (nv - 1) * W <= W / 2 && half_chosen(nv, r.skew);
        (r.inject ? (half ? stacked_h : stacked) : (half ? table_h : table))[nv - 1](k, r);
    }
};

// The core for jobs of C channels (one unit per count: biquad_lanes_channels.cpp.in).
template <typename T, int C>
void lane_run_c(LaneBank &bank, const LaneRun &r) {
    constexpr int most = (BANDSINGRP * C + T::W - 1) / T::W;
    LaneCoreOf<T, C>::dispatch(bank, r, std::make_index_sequence<most>{});
}

}  // namespace peq

#endif  // PEQ_BIQUAD_LANES_SIMD_H
