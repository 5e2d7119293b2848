// profile_convert.cpp - cookbook filters into the library's band definitions.
//
// Every response is the bilinear transform of an analogue prototype in
// p = s / w_c with K = tan(pi fc / fs): the digital section of
// n2 p^2 + n1 p + n0 over d2 p^2 + d1 p + d0 has b0 = n2 + n1 K + n0 K^2,
// b1 = 2 (n0 K^2 - n2), b2 = n2 - n1 K + n0 K^2 (and the same for a). The
// library's designers and the cookbook's formulas are both of this form,
// which is what makes the conversion exact where it is (docs/profiles.md).
#include "profile_convert.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace peq_settings {

namespace {

constexpr double kPi = 3.14159265358979323846;

struct Proto {
    double n2, n1, n0, d2, d1, d0;
};

double bilinear_db(const Proto &p, double fc_hz, double f_hz, double fs) {
    const double k = std::tan(kPi * fc_hz / fs);
    const double k2 = k * k;
    const double b0 = p.n2 + p.n1 * k + p.n0 * k2, b1 = 2.0 * (p.n0 * k2 - p.n2),
                 b2 = p.n2 - p.n1 * k + p.n0 * k2;
    const double a0 = p.d2 + p.d1 * k + p.d0 * k2, a1 = 2.0 * (p.d0 * k2 - p.d2),
                 a2 = p.d2 - p.d1 * k + p.d0 * k2;
    const double w = 2.0 * kPi * f_hz / fs;
    const std::complex<double> z1 = std::polar(1.0, -w), z2 = std::polar(1.0, -2.0 * w);
    const double num = std::abs(b0 + b1 * z1 + b2 * z2);
    const double den = std::abs(a0 + a1 * z1 + a2 * z2);
    return 20.0 * std::log10(std::max(num, 1e-300) / std::max(den, 1e-300));
}

// The library's prototypes (its designers' tables, before quantisation).
Proto ours_proto(BandType type, double gain_db, double q) {
    const double v = std::pow(10.0, std::fabs(gain_db) / 20.0);  // size of the change
    const bool boost = gain_db >= 0;
    const double r2 = std::sqrt(2.0), r2v = std::sqrt(2.0 * v);
    switch (type) {
        case BandType::peak:
            return boost ? Proto{1, v / q, 1, 1, 1 / q, 1} : Proto{1, 1 / q, 1, 1, v / q, 1};
        case BandType::low_shelf:
            return boost ? Proto{1, r2v, v, 1, r2, 1} : Proto{1, r2, 1, 1, r2v, v};
        case BandType::high_shelf:
            return boost ? Proto{v, r2v, 1, 1, r2, 1} : Proto{1, r2, 1, v, r2v, 1};
    }
    return Proto{1, 0, 1, 1, 0, 1};
}

// The cookbook's, with A = 10^(G/40) and its own Q.
Proto cookbook_proto(BandType type, double gain_db, double q) {
    const double a = std::pow(10.0, gain_db / 40.0), sa = std::sqrt(a);
    switch (type) {
        case BandType::peak: return Proto{1, a / q, 1, 1, 1 / (a * q), 1};
        case BandType::low_shelf: return Proto{a, a * sa / q, a * a, a, sa / q, 1};
        case BandType::high_shelf: return Proto{a * a, a * sa / q, a, 1, sa / q, a};
    }
    return Proto{1, 0, 1, 1, 0, 1};
}

double resolved_q(const CookbookFilter &f, double fs) {
    return f.bw_oct > 0 ? q_from_bw_oct(f.bw_oct, f.freq_hz, fs) : f.q;
}

// Log grid over the checked range, with extra points around a narrow band.
std::vector<double> grid(double fc_hz, double q, int samplerate) {
    const double lo = check_low_hz(), hi = check_high_hz(samplerate);
    std::vector<double> f;
    constexpr int kPoints = 480;
    for (int i = 0; i < kPoints; ++i) f.push_back(lo * std::pow(hi / lo, i / double(kPoints - 1)));
    // A band of quality q is about 1/q octaves wide: 64 more points over
    // four widths either side.
    const double span = 4.0 / std::max(q, 0.1);
    for (int i = -32; i <= 32; ++i) {
        const double x = fc_hz * std::pow(2.0, span * i / 32.0);
        if (x > lo && x < hi) f.push_back(x);
    }
    return f;
}

template <class A, class B>
double worst_of(const std::vector<double> &freqs, A a, B b) {
    double worst = 0;
    for (double x : freqs) worst = std::max(worst, std::fabs(a(x) - b(x)));
    return worst;
}

// The library's shelf that best matches a cookbook shelf: a pattern search
// over (log corner, gain) for the smallest worst deviation, from the exact
// answer for Q 1/sqrt 2.
Converted fit_shelf(const CookbookFilter &f, double q_cb, int samplerate) {
    const double fs = samplerate;
    const double shift = std::pow(10.0, std::fabs(f.gain_db) / 80.0);
    Converted c;
    c.type = f.type;
    c.gain_db = f.gain_db;
    c.q = kDefaultQ;
    if (f.freq_hz >= fs / 2) {
        // Not realisable at this rate (the host says so); keep the exact
        // mapping's frequency for the rates where it is.
        c.fc_hz = f.type == BandType::low_shelf ? f.freq_hz / shift : f.freq_hz * shift;
        return c;
    }
    const Proto ref = cookbook_proto(f.type, f.gain_db, q_cb);
    // The search runs on a coarser grid than the check (200 points and 33
    // around the shelf), with |H|^2 from cos w and cos 2w precomputed; the
    // fit it finds is then measured on the full grid.
    const double lo = check_low_hz(), hi = check_high_hz(samplerate);
    std::vector<double> cw, c2w, want;
    auto add_point = [&](double x) {
        const double w = 2.0 * kPi * x / fs;
        cw.push_back(std::cos(w));
        c2w.push_back(std::cos(2.0 * w));
        want.push_back(bilinear_db(ref, f.freq_hz, x, fs));
    };
    for (int i = 0; i < 200; ++i) add_point(lo * std::pow(hi / lo, i / 199.0));
    for (int i = -16; i <= 16; ++i) {
        const double x = f.freq_hz * std::pow(2.0, i / 4.0);
        if (x > lo && x < hi) add_point(x);
    }
    auto cost = [&](double log_fc, double g) {
        const Proto p = ours_proto(f.type, g, kDefaultQ);
        const double fc = std::exp(log_fc);
        if (!(fc > 0) || fc >= fs / 2) return 1e9;
        const double k = std::tan(kPi * fc / fs), k2 = k * k;
        const double b0 = p.n2 + p.n1 * k + p.n0 * k2, b1 = 2.0 * (p.n0 * k2 - p.n2),
                     b2 = p.n2 - p.n1 * k + p.n0 * k2;
        const double a0 = p.d2 + p.d1 * k + p.d0 * k2, a1 = 2.0 * (p.d0 * k2 - p.d2),
                     a2 = p.d2 - p.d1 * k + p.d0 * k2;
        const double nb = b0 * b0 + b1 * b1 + b2 * b2, nb1 = 2.0 * (b0 * b1 + b1 * b2), nb2 = 2.0 * b0 * b2;
        const double na = a0 * a0 + a1 * a1 + a2 * a2, na1 = 2.0 * (a0 * a1 + a1 * a2), na2 = 2.0 * a0 * a2;
        double worst = 0;
        for (size_t i = 0; i < cw.size(); ++i) {
            const double num = nb + nb1 * cw[i] + nb2 * c2w[i], den = na + na1 * cw[i] + na2 * c2w[i];
            worst = std::max(worst, std::fabs(10.0 * std::log10(std::max(num, 1e-300) / std::max(den, 1e-300)) - want[i]));
        }
        return worst;
    };
    // Exact for S = 1: tan(pi fc/fs) = tan(pi f0/fs) * 10^(-+|G|/80).
    const double k = std::tan(kPi * f.freq_hz / fs) * (f.type == BandType::low_shelf ? 1.0 / shift : shift);
    double x = std::log(std::atan(k) * fs / kPi), g = f.gain_db;
    double best = cost(x, g);
    // The worst deviation is not smooth in the corner and gain and has
    // local minima: start from the best point of a coarse grid (two octaves
    // either way, gains from half to one and a half times the cookbook's).
    if (best > kReportDb) {
        const double x0 = x;
        for (int i = -16; i <= 16; ++i) {
            for (int j = -8; j <= 8; ++j) {
                const double xi = x0 + std::log(2.0) * i / 8.0, gj = f.gain_db * (1.0 + j / 16.0);
                const double e = cost(xi, gj);
                if (e < best) best = e, x = xi, g = gj;
            }
        }
    }
    // Pattern search: try the eight neighbours, move to the best, halve the
    // steps when none is better.
    auto search = [&](auto &&objective, double step_x, double step_g, double &e_best) {
        while (e_best > 1e-6 && (step_x > 1e-5 || step_g > 1e-4)) {
            bool moved = false;
            for (int sx = -1; sx <= 1; ++sx) {
                for (int sg = -1; sg <= 1; ++sg) {
                    if (!sx && !sg) continue;
                    const double e = objective(x + sx * step_x, g + sg * step_g);
                    if (e < e_best) e_best = e, x += sx * step_x, g += sg * step_g, moved = true;
                }
            }
            if (!moved) step_x /= 2, step_g /= 2;
        }
    };
    search(cost, std::log(2.0) / 4.0, std::max(0.25, std::fabs(f.gain_db) / 8.0), best);
    CookbookFilter cb = f;
    cb.q = q_cb;
    cb.bw_oct = 0;
    const std::vector<double> check = grid(f.freq_hz, 1.0, samplerate);
    auto full = [&](double log_fc, double gain) {
        const double fc = std::exp(log_fc);
        if (!(fc > 0) || fc >= fs / 2) return 1e9;
        return worst_of(check, [&](double v) { return cookbook_db(cb, v, fs); },
                        [&](double v) { return ours_db(c.type, fc, gain, c.q, v, fs); });
    };
    if (best > 1e-6) {
        // Polish on the full grid, from the coarse grid's answer, where the
        // hundredths matter (a fit of 1 dB or worse is reported as it is).
        best = full(x, g);
        if (best < 1.0) search(full, std::log(2.0) / 64.0, std::max(0.02, std::fabs(f.gain_db) / 128.0), best);
    }
    c.fc_hz = std::exp(x);
    c.gain_db = g;
    c.fit_db = best;
    return c;
}

}  // namespace

double check_low_hz() { return 20.0; }

double check_high_hz(int samplerate) { return std::min(20000.0, 0.475 * samplerate); }

double ours_db(BandType type, double fc_hz, double gain_db, double q, double f_hz, double fs) {
    return bilinear_db(ours_proto(type, gain_db, q), fc_hz, f_hz, fs);
}

double ours_db(const Band &band, double f_hz, double fs) {
    return ours_db(band.type, band.fc / 10.0, band.gain / 10.0, band.q / 10.0, f_hz, fs);
}

double cookbook_db(const CookbookFilter &f, double f_hz, double fs) {
    return bilinear_db(cookbook_proto(f.type, f.gain_db, resolved_q(f, fs)), f.freq_hz, f_hz, fs);
}

double q_from_bw_oct(double bw_oct, double f0_hz, double fs) {
    const double w0 = 2.0 * kPi * f0_hz / fs;
    return 1.0 / (2.0 * std::sinh(std::log(2.0) / 2.0 * bw_oct * w0 / std::sin(w0)));
}

double shelf_q_from_slope(double slope, double gain_db) {
    const double a = std::pow(10.0, gain_db / 40.0);
    return 1.0 / std::sqrt((a + 1.0 / a) * (1.0 / slope - 1.0) + 2.0);
}

double shelf_slope_from_q(double q, double gain_db) {
    const double a = std::pow(10.0, gain_db / 40.0);
    return 1.0 / ((1.0 / (q * q) - 2.0) / (a + 1.0 / a) + 1.0);
}

double shelf_centre_from_corner(BandType type, double corner_hz, double gain_db, double slope) {
    const double m = std::pow(10.0, std::fabs(gain_db) / 80.0 / slope);
    return type == BandType::low_shelf ? corner_hz * m : corner_hz / m;
}

Converted convert_cookbook(const CookbookFilter &f, int samplerate) {
    const double q = resolved_q(f, samplerate);
    if (f.type == BandType::peak) {
        Converted c;
        c.type = BandType::peak;
        c.fc_hz = f.freq_hz;
        c.gain_db = f.gain_db;
        c.q = q * std::pow(10.0, std::fabs(f.gain_db) / 40.0);
        return c;
    }
    return fit_shelf(f, q, samplerate);
}

double worst_deviation_db(const CookbookFilter &reference, const Band &band, int samplerate) {
    const double fs = samplerate;
    const double q = band.type == BandType::peak ? band.q / 10.0 : 1.0;
    return worst_of(grid(band.fc / 10.0, q, samplerate),
                    [&](double x) { return cookbook_db(reference, x, fs); },
                    [&](double x) { return ours_db(band, x, fs); });
}

double worst_rounding_db(BandType type, double fc_hz, double gain_db, double q, const Band &band,
                         int samplerate) {
    const double fs = samplerate;
    return worst_of(grid(fc_hz, type == BandType::peak ? q : 1.0, samplerate),
                    [&](double x) { return ours_db(type, fc_hz, gain_db, q, x, fs); },
                    [&](double x) { return ours_db(band, x, fs); });
}

}  // namespace peq_settings
