// newlib_swap.cpp - host side of scripts/newlib_designs.sh: which coefficient
// records change when the designers get newlib's tan and pow instead of
// glibc's.
//
// The program defines tan and pow itself, so that the designers linked into
// it (filter_design.cpp, compiled for the host) call these: each returns
// newlib's result, read from the dumps of design_dump run on newlib, where
// newlib and glibc differ, and glibc's result (dlsym RTLD_NEXT) elsewhere.
// Every design is made twice, with and without the swap, and the records
// compared. Swept: at each common rate, every Fc whose pre-warping tan
// differs, with every gain -200 .. 200 and each Q of a list for peaking and
// both shelves; and every Fc 1 .. 5 * fs with each gain whose pow differs.
//
// usage: newlib_swap DUMP_DIR [R]   (files n_R.txt, h_R.txt for R = 0..13, n_g.txt,
//        h_g.txt); with R, the sweep at rate index R only
#include <dlfcn.h>

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "filter_design.h"

namespace {

bool g_swap = false;
std::unordered_map<uint64_t, uint64_t> g_tan, g_pow;  // argument bits -> newlib result bits

double from_bits(uint64_t u) {
    double v;
    std::memcpy(&v, &u, sizeof v);
    return v;
}
uint64_t to_bits(double v) {
    uint64_t u;
    std::memcpy(&u, &v, sizeof u);
    return u;
}

using Fn1 = double (*)(double);
using Fn2 = double (*)(double, double);

const int32_t kRates[] = {8000,  11025, 12000, 16000, 22050,  24000,  32000,
                          44100, 48000, 64000, 88200, 96000, 176400, 192000};

double prewarp_arg(int32_t fs, int32_t fc) {
    const double Ktmp = PI / static_cast<double>(fs);
    return (static_cast<double>(fc) * Ktmp) / 10.0;
}

// Lines "tan FS FC HEX" or "gain G HEX" of two dumps, side by side.
struct Dump {
    std::vector<std::vector<std::string>> rows;
};
Dump read(const std::string &path, const char *tag) {
    Dump d;
    FILE *f = std::fopen(path.c_str(), "r");
    if (!f) {
        std::fprintf(stderr, "newlib_swap: %s: cannot open it\n", path.c_str());
        std::exit(1);
    }
    char line[256];
    while (std::fgets(line, sizeof line, f)) {
        if (std::strncmp(line, tag, std::strlen(tag)) != 0) continue;
        std::vector<std::string> w;
        for (char *t = std::strtok(line, " \n"); t; t = std::strtok(nullptr, " \n")) w.push_back(t);
        d.rows.push_back(w);
    }
    std::fclose(f);
    return d;
}

}  // namespace

extern "C" double tan(double x) {
    static Fn1 real = reinterpret_cast<Fn1>(dlsym(RTLD_NEXT, "tan"));
    if (g_swap) {
        auto it = g_tan.find(to_bits(x));
        if (it != g_tan.end()) return from_bits(it->second);
    }
    return real(x);
}

extern "C" double pow(double x, double y) {
    static Fn2 real = reinterpret_cast<Fn2>(dlsym(RTLD_NEXT, "pow"));
    if (g_swap && x == 10.0) {
        auto it = g_pow.find(to_bits(y));
        if (it != g_pow.end()) return from_bits(it->second);
    }
    return real(x, y);
}

int main(int argc, char **argv) {
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: newlib_swap DUMP_DIR [RATE_INDEX]\n");
        return 2;
    }
    const std::string dir = argv[1];
    std::vector<std::vector<int32_t>> tan_fc(14);
    long tan_args = 0;
    for (int r = 0; r < 14; ++r) {
        const Dump n = read(dir + "/n_" + std::to_string(r) + ".txt", "tan ");
        const Dump h = read(dir + "/h_" + std::to_string(r) + ".txt", "tan ");
        for (size_t i = 0; i < n.rows.size() && i < h.rows.size(); ++i) {
            ++tan_args;
            if (n.rows[i][3] == h.rows[i][3]) continue;
            const int32_t fc = std::atoi(n.rows[i][2].c_str());
            g_tan[to_bits(prewarp_arg(kRates[r], fc))] = std::strtoull(n.rows[i][3].c_str(), nullptr, 16);
            tan_fc[static_cast<size_t>(r)].push_back(fc);
        }
    }
    std::vector<int32_t> pow_gains;
    {
        const Dump n = read(dir + "/n_g.txt", "gain ");
        const Dump h = read(dir + "/h_g.txt", "gain ");
        // Four lines a gain: pow, its sqrt, the inverse, its sqrt.
        for (size_t i = 0; i + 3 < n.rows.size() && i < h.rows.size(); i += 4) {
            const int32_t g = std::atoi(n.rows[i][1].c_str());
            if (n.rows[i][2] == h.rows[i][2] || g < -200 || g > 200) continue;
            g_pow[to_bits(static_cast<double>(g) / 200.0)] = std::strtoull(n.rows[i][2].c_str(), nullptr, 16);
            pow_gains.push_back(g);
        }
    }
    std::printf("tan: %zu of %ld pre-warping arguments differ; pow(10, G/200): %zu of 401 gains "
                "in -200..200 differ\n", g_tan.size(), tan_args, pow_gains.size());

    const int32_t qs[] = {1, 3, 5, 7, 10, 14, 20, 30, 50, 100, 200};
    long designs = 0, differ = 0;
    auto one = [&](int32_t fs, const FILTER_PARA &p) {
        FILTER_COEF_FIXED a{}, b{};
        g_swap = false;
        generate_coef(fs, &p, &a);
        g_swap = true;
        generate_coef(fs, &p, &b);
        g_swap = false;
        ++designs;
        if (std::memcmp(&a, &b, sizeof a) != 0) {
            if (differ < 20) {
                std::printf("differs: fs %ld Fc %ld Gain %ld Q %ld type %ld: glibc a1 %ld b0 %ld b2 %ld "
                            "a2 %ld b1 %ld, newlib a1 %ld b0 %ld b2 %ld a2 %ld b1 %ld\n",
                            static_cast<long>(fs), static_cast<long>(p.Fc), static_cast<long>(p.Gain),
                            static_cast<long>(p.Q_value), static_cast<long>(p.FilterType),
                            static_cast<long>(a.a1), static_cast<long>(a.b0), static_cast<long>(a.b2),
                            static_cast<long>(a.a2), static_cast<long>(a.b1), static_cast<long>(b.a1),
                            static_cast<long>(b.b0), static_cast<long>(b.b2), static_cast<long>(b.a2),
                            static_cast<long>(b.b1));
            }
            ++differ;
        }
    };
    auto all_types = [&](int32_t fs, int32_t fc, int32_t g) {
        for (int32_t q : qs) one(fs, FILTER_PARA{fc, g, q, 0});
        one(fs, FILTER_PARA{fc, g, 5, 1});
        one(fs, FILTER_PARA{fc, g, 5, 2});
    };
    const int only = argc == 3 ? std::atoi(argv[2]) : -1;
    for (int r = 0; r < 14; ++r) {
        if (only >= 0 && r != only) continue;
        const int32_t fs = kRates[r];
        for (int32_t fc : tan_fc[static_cast<size_t>(r)]) {
            for (int32_t g = -200; g <= 200; ++g) all_types(fs, fc, g);
        }
        for (int32_t fc = 1; fc <= 5 * fs; ++fc) {
            for (int32_t g : pow_gains) all_types(fs, fc, g);
        }
    }
    std::printf("records: %ld of %ld designs with a differing tan or pow come out different\n",
                differ, designs);
    return differ == 0 ? 0 : 1;
}
