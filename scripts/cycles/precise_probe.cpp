// One precise section (a 20 Hz low shelf, +6 dB, at 48 kHz) over N mono
// samples of noise: argv[1] N, argv[2] 1 for the 32-bit kernel, 0 for the
// 16-bit one. scripts/precise_insn.sh runs it for N and for 0 under qemu
// and gives the difference per sample.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "biquad_precise.h"
#include "para_eq.h"

int main(int argc, char **argv) {
    if (argc < 3) return 2;
    const int n = std::atoi(argv[1]);
    const bool wide = std::atoi(argv[2]) != 0;
    const FILTER_PARA band = {200, 60, 7, 1};
    FILTER_COEF_FIXED c{};
    peq_design_band(48000, &band, &c);
    std::vector<int32_t> x(n > 0 ? n : 1);
    std::vector<int16_t> y(x.size());
    uint32_t s = 1;
    for (auto &v : x) v = static_cast<int32_t>(s = s * 1664525u + 1013904223u) >> 4;
    for (size_t i = 0; i < y.size(); ++i) y[i] = static_cast<int16_t>(x[i] >> 12);
    FILTER_VARS v{};
    FILTER_VARS_16 v16{};
    FILTER_RESIDUAL r{};
    if (wide) {
        peq::biquad_precise32(x.data(), x.data(), &c, &v, &r, 1, n);
    } else {
        peq::biquad_precise16(y.data(), y.data(), &c, &v16, &r, 1, n);
    }
    return (x[0] ^ y[0]) & 1;
}
