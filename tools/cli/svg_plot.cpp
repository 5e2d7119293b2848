// svg_plot.cpp - hand-written SVG: a few dozen elements, no library needed.
#include "svg_plot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

namespace peq_tool {

namespace {

constexpr double kPlotWidth = 636, kMinHeight = 540, kLegendRow = 18;
constexpr double kLeft = 64, kMinRight = 260, kTop = 48, kBottom = 56;  // margins
constexpr double kCharWidth = 6.8;  // of the 12 px sans-serif legend, generously
constexpr const char *kPalette[] = {"#1f77b4", "#ff7f0e", "#2ca02c", "#9467bd", "#8c564b",
                                    "#e377c2", "#17becf", "#bcbd22", "#7f7f7f", "#aec7e8"};
// Each group's total (and its measured curve) in its own strong colour.
constexpr const char *kGroupColours[] = {"#000000", "#d62728", "#1a55a5", "#2a8a2a",
                                         "#8a2be2", "#b8860b", "#008b8b", "#c71585"};

std::string esc(const std::string &t) {
    std::string r;
    for (char c : t) {
        switch (c) {
            case '&': r += "&amp;"; break;
            case '<': r += "&lt;"; break;
            case '>': r += "&gt;"; break;
            case '"': r += "&quot;"; break;
            default: r += c;
        }
    }
    return r;
}

std::string num(double v) {
    char b[32];
    std::snprintf(b, sizeof b, "%.1f", v);
    return b;
}

}  // namespace

std::string hz_label(double f) {
    char b[32];
    if (f >= 1000) {
        std::snprintf(b, sizeof b, "%gk", f / 1000);
    } else {
        std::snprintf(b, sizeof b, "%g", f);
    }
    return b;
}

std::string svg_plot(const std::string &title, const std::vector<double> &freqs,
                     const std::vector<Curve> &curves) {
    const double f_lo = freqs.front(), f_hi = freqs.back();
    double lo = -6, hi = 6;
    for (const Curve &c : curves) {
        for (double v : c.db) {
            if (!std::isfinite(v)) continue;
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
    }
    lo = std::max(lo, -60.0);
    hi = std::min(hi, 60.0);
    double step = 1;
    for (double s : {1.0, 2.0, 3.0, 5.0, 10.0, 20.0}) {
        step = s;
        if ((hi - lo) / s <= 12) break;
    }
    lo = std::floor(lo / step) * step;
    hi = std::ceil(hi / step) * step;
    if (hi - lo < step) hi = lo + step;

    // The chart grows with the legend, one row per curve beside it.
    const double kHeight = std::max(kMinHeight, kTop + 16 + kLegendRow * static_cast<double>(curves.size()) + kBottom);
    // The legend beside the chart is as wide as its longest label.
    size_t longest = 0;
    for (const Curve &c : curves) longest = std::max(longest, c.label.size());
    const double kRight = std::max(kMinRight, 16 + 30 + kCharWidth * static_cast<double>(longest) + 12);
    const double kWidth = kLeft + kPlotWidth + kRight;
    const double pw = kPlotWidth, ph = kHeight - kTop - kBottom;
    auto x_of = [&](double f) { return kLeft + pw * std::log(f / f_lo) / std::log(f_hi / f_lo); };
    auto y_of = [&](double db) { return kTop + ph * (hi - std::clamp(db, lo, hi)) / (hi - lo); };

    std::ostringstream o;
    o << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << kWidth << "\" height=\"" << kHeight
      << "\" viewBox=\"0 0 " << kWidth << ' ' << kHeight << "\" font-family=\"sans-serif\" font-size=\"12\">\n"
      << "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n"
      << "<text x=\"" << kLeft << "\" y=\"28\" font-size=\"16\">" << esc(title) << "</text>\n";

    // Grid: 1-2-5 lines per decade (labelled), the rest of 1..9 faint.
    o << "<g stroke-width=\"1\">\n";
    for (double decade = std::pow(10.0, std::floor(std::log10(f_lo))); decade <= f_hi; decade *= 10) {
        for (int m = 1; m <= 9; ++m) {
            const double f = decade * m;
            if (f < f_lo * 0.999 || f > f_hi * 1.001) continue;
            const bool major = m == 1 || m == 2 || m == 5;
            o << "<line x1=\"" << num(x_of(f)) << "\" x2=\"" << num(x_of(f)) << "\" y1=\"" << kTop
              << "\" y2=\"" << kTop + ph << "\" stroke=\"" << (major ? "#c8c8c8" : "#ececec") << "\"/>\n";
            if (major) {
                o << "<text x=\"" << num(x_of(f)) << "\" y=\"" << kTop + ph + 16
                  << "\" text-anchor=\"middle\" stroke=\"none\">" << hz_label(f) << "</text>\n";
            }
        }
    }
    for (double d = lo; d <= hi + 1e-9; d += step) {
        o << "<line x1=\"" << kLeft << "\" x2=\"" << kLeft + pw << "\" y1=\"" << num(y_of(d)) << "\" y2=\""
          << num(y_of(d)) << "\" stroke=\"" << (std::fabs(d) < 1e-9 ? "#808080" : "#c8c8c8") << "\"/>\n"
          << "<text x=\"" << kLeft - 6 << "\" y=\"" << num(y_of(d) + 4)
          << "\" text-anchor=\"end\" stroke=\"none\">" << num(d) << "</text>\n";
    }
    o << "</g>\n"
      << "<rect x=\"" << kLeft << "\" y=\"" << kTop << "\" width=\"" << pw << "\" height=\"" << ph
      << "\" fill=\"none\" stroke=\"#404040\"/>\n"
      << "<text x=\"" << kLeft + pw / 2 << "\" y=\"" << kHeight - 14
      << "\" text-anchor=\"middle\">frequency (Hz)</text>\n"
      << "<text transform=\"translate(18 " << kTop + ph / 2
      << ") rotate(-90)\" text-anchor=\"middle\">level (dB)</text>\n";

    // Curves, then the legend beside the chart.
    int band_colour = 0;
    double ly = kTop + 8;
    for (const Curve &c : curves) {
        std::string colour = kGroupColours[static_cast<size_t>(c.group) % std::size(kGroupColours)];
        std::string width = "2.5", dash;
        if (c.style == Curve::Style::band) {
            colour = kPalette[band_colour++ % std::size(kPalette)];
            width = "1.2";
        } else if (c.style == Curve::Style::measured) {
            width = "1.6";
            dash = " stroke-dasharray=\"6 4\"";
        } else if (c.style == Curve::Style::level) {
            colour = "#808080";
            width = "1.6";
            dash = " stroke-dasharray=\"2 3\"";
        }
        o << "<polyline fill=\"none\" stroke=\"" << colour << "\" stroke-width=\"" << width << "\"" << dash
          << " points=\"";
        for (size_t i = 0; i < freqs.size() && i < c.db.size(); ++i) {
            o << num(x_of(freqs[i])) << ',' << num(y_of(c.db[i])) << ' ';
        }
        o << "\"/>\n";
        const double lx = kLeft + pw + 16;
        o << "<line x1=\"" << lx << "\" x2=\"" << lx + 24 << "\" y1=\"" << num(ly) << "\" y2=\"" << num(ly)
          << "\" stroke=\"" << colour << "\" stroke-width=\"" << width << "\"" << dash << "/>\n"
          << "<text x=\"" << lx + 30 << "\" y=\"" << num(ly + 4) << "\">" << esc(c.label) << "</text>\n";
        ly += kLegendRow;
    }
    o << "</svg>\n";
    return o.str();
}

}  // namespace peq_tool
