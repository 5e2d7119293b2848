// svg_plot.h - a frequency-response chart as an SVG document: log-frequency
// axis in Hz, level axis in dB, grid, one curve per band, totals, legend.
#ifndef PEQ_TOOLS_SVG_PLOT_H
#define PEQ_TOOLS_SVG_PLOT_H

#include <string>
#include <vector>

namespace peq_tool {

struct Curve {
    std::string label;
    std::vector<double> db;  // one value per frequency
    // band: thin, in the palette; total: thick, in its group's colour;
    // measured: dashed, in its group's colour; level: the attenuation, grey.
    enum class Style { band, total, measured, level } style = Style::band;
    int group = 0;  // index of the curve's group among those drawn
};

// A frequency as a short axis label: 20, 500, 1k, 12.5k.
std::string hz_label(double f);

std::string svg_plot(const std::string &title, const std::vector<double> &freqs_hz,
                     const std::vector<Curve> &curves);

}  // namespace peq_tool

#endif  // PEQ_TOOLS_SVG_PLOT_H
