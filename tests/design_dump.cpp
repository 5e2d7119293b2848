// design_dump - the designers' results and the C library's part in them, as
// text, so that two builds (another C library, another target) can be
// compared line by line or digest by digest.
//
//   design_dump records [N]  every coefficient record of the scenes at the
//                            common sample rates, then N pseudo-random bands
//                            (default 100000) at random rates
//   design_dump libm         tan of every pre-warping argument of the
//                            designers for Fc 1 .. 5 * fs (up to half the
//                            rate) at each common rate, and pow(10, G / 200),
//                            its square root and its inverse for every gain G
//                            of -2000 .. 2000: one digest line per rate
//   design_dump libm-full R  the same for rate index R, one line per value;
//                            R = 14 (the number of rates): the gains
//
// Only the C library's tan, pow and sqrt are involved besides IEEE 754
// arithmetic; the argument expressions are those of filter_design.cpp.
// Output is plain printf, so that the program also runs on a bare-metal C
// library (newlib with semihosting, scripts/newlib_designs.sh).
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "filter_design.h"
#include "para_eq.h"

namespace {

const int32_t kRates[] = {8000,  11025, 12000, 16000, 22050,  24000,  32000,
                          44100, 48000, 64000, 88200, 96000, 176400, 192000};
constexpr int kRateCount = sizeof kRates / sizeof kRates[0];

uint64_t bits(double v) {
    uint64_t u;
    std::memcpy(&u, &v, sizeof u);
    return u;
}

// Prints a 64-bit value as two 32-bit halves: no long long conversions
// needed from the C library's printf.
void hex64(uint64_t u) {
    std::printf("%08lx%08lx", static_cast<unsigned long>(u >> 32),
                static_cast<unsigned long>(u & 0xFFFFFFFFu));
}

struct Fnv {
    uint64_t h = 0xCBF29CE484222325ull;
    void add(uint64_t v) {
        for (int s = 0; s < 64; s += 8) {
            h ^= (v >> s) & 0xFF;
            h *= 0x100000001B3ull;
        }
    }
};

// xorshift64*: the same sequence on every target.
struct Rng {
    uint64_t s = 0x9E3779B97F4A7C15ull;
    uint32_t next() {
        s ^= s >> 12;
        s ^= s << 25;
        s ^= s >> 27;
        return static_cast<uint32_t>((s * 0x2545F4914F6CDD1Dull) >> 32);
    }
    int32_t in(int32_t lo, int32_t hi) {  // lo .. hi inclusive
        return lo + static_cast<int32_t>(next() % static_cast<uint32_t>(hi - lo + 1));
    }
};

void print_record(int32_t fs, const FILTER_PARA &p, const FILTER_COEF_FIXED &k) {
    std::printf("%ld %ld %ld %ld %ld : %ld %ld %ld %ld %ld %ld\n", static_cast<long>(fs),
                static_cast<long>(p.Fc), static_cast<long>(p.Gain), static_cast<long>(p.Q_value),
                static_cast<long>(p.FilterType), static_cast<long>(k.a1), static_cast<long>(k.b0),
                static_cast<long>(k.b2), static_cast<long>(k.scalefactor),
                static_cast<long>(k.a2), static_cast<long>(k.b1));
}

void records(long n) {
    for (int r = 0; r < kRateCount; ++r) {
        for (int s = 0; s < SCENESNUM; ++s) {
            for (int b = 0; b < scene[s].bandsnumber; ++b) {
                FILTER_COEF_FIXED k{};
                generate_coef(kRates[r], &scene[s].filterPara[b], &k);
                print_record(kRates[r], scene[s].filterPara[b], k);
            }
        }
    }
    Rng rng;
    for (long i = 0; i < n; ++i) {
        const int32_t fs = kRates[rng.in(0, kRateCount - 1)];
        FILTER_PARA p{};
        p.FilterType = rng.in(0, 2);
        p.Fc = rng.in(1, 5 * fs);  // up to half the rate
        p.Gain = rng.in(-200, 200);
        p.Q_value = rng.in(1, 200);
        FILTER_COEF_FIXED k{};
        generate_coef(fs, &p, &k);
        print_record(fs, p, k);
    }
}

// The pre-warping argument of filter_design.cpp: (Fc * (PI / fs)) / 10.
double prewarp_arg(int32_t fs, int32_t fc) {
    const double Ktmp = PI / static_cast<double>(fs);
    return (static_cast<double>(fc) * Ktmp) / 10.0;
}

void libm(int only, bool full) {
    for (int r = 0; r < kRateCount; ++r) {
        if (only >= 0 && r != only) continue;
        Fnv d;
        const int32_t fs = kRates[r];
        for (int32_t fc = 1; fc <= 5 * fs; ++fc) {
            const uint64_t t = bits(std::tan(prewarp_arg(fs, fc)));
            d.add(t);
            if (full) {
                std::printf("tan %ld %ld ", static_cast<long>(fs), static_cast<long>(fc));
                hex64(t);
                std::printf("\n");
            }
        }
        std::printf("rate %ld tan ", static_cast<long>(fs));
        hex64(d.h);
        std::printf("\n");
    }
    if (only >= 0 && only != kRateCount) return;
    Fnv d;
    for (int32_t g = -2000; g <= 2000; ++g) {
        const double v0 = std::pow(10.0, static_cast<double>(g) / 200.0);
        const uint64_t v[4] = {bits(v0), bits(std::sqrt(v0)), bits(1.0 / v0),
                               bits(std::sqrt(1.0 / v0))};
        for (uint64_t u : v) {
            d.add(u);
            if (full) {
                std::printf("gain %ld ", static_cast<long>(g));
                hex64(u);
                std::printf("\n");
            }
        }
    }
    std::printf("gains pow sqrt ");
    hex64(d.h);
    std::printf("\n");
}

}  // namespace

int main(int argc, char **argv) {
    if (argc >= 2 && std::strcmp(argv[1], "records") == 0) {
        records(argc >= 3 ? std::atol(argv[2]) : 100000);
    } else if (argc == 2 && std::strcmp(argv[1], "libm") == 0) {
        libm(-1, false);
    } else if (argc == 3 && std::strcmp(argv[1], "libm-full") == 0) {
        libm(std::atoi(argv[2]), true);
    } else {
        std::fprintf(stderr, "usage: design_dump records [N] | libm | libm-full RATE_INDEX\n");
        return 2;
    }
    return 0;
}
