// commands.cpp - scenes, response and design.
#include "commands.h"

#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "audio_file.h"
#include "peq_readout.h"
#include "process.h"
#include "measure.h"
#include "response.h"
#include "svg_plot.h"

namespace peq_tool {

namespace {

void check_rate(int rate) {
    if (rate < 1000 || rate > 768000) {
        throw std::runtime_error("--rate " + std::to_string(rate) + ": sample rate must be 1000..768000 Hz");
    }
}

const char *short_type(int32_t t) { return t == 0 ? "PK" : t == 1 ? "LS" : t == 2 ? "HS" : "?"; }

void print_scene(int n) {
    const int bands = peq_inspect_scene_bands(n);
    std::printf("%2d  %s (%d bands)\n", n, peq_settings::scene_name(n), bands);
    std::string fc = "      Fc (Hz) ", gain = "      gain dB ", q = "      Q       ", type = "      type    ";
    for (int b = 0; b < bands; ++b) {
        FILTER_PARA p{};
        peq_inspect_scene_band(n, b, &p);
        char cell[16];
        std::snprintf(cell, sizeof cell, "%6s", hz_label(p.Fc / 10.0).c_str());
        fc += cell;
        std::snprintf(cell, sizeof cell, "%+6.1f", p.Gain / 10.0);
        gain += cell;
        std::snprintf(cell, sizeof cell, "%6.1f", p.Q_value / 10.0);
        q += cell;
        std::snprintf(cell, sizeof cell, "%6s", short_type(p.FilterType));
        type += cell;
    }
    std::printf("%s\n%s\n%s\n%s\n", fc.c_str(), gain.c_str(), q.c_str(), type.c_str());
}

}  // namespace

void run_scenes(const std::string &name) {
    if (!name.empty()) {
        const int n = peq_settings::scene_number(name);
        if (n == 0) throw std::runtime_error("unknown scene '" + name + "' (run `peq scenes` for the list)");
        print_scene(n);
        return;
    }
    std::printf("The %d built-in scenes (types: PK peaking, LS low shelf, HS high shelf; shelves ignore Q)\n\n", peq_settings::kScenes);
    for (int n = 1; n <= peq_settings::kScenes; ++n) {
        print_scene(n);
        if (n < peq_settings::kScenes) std::printf("\n");
    }
}

void run_response(const peq_settings::Settings &given, const ResponseOptions &opt) {
    check_rate(opt.rate);
    if (opt.points < 2 || opt.points > 100000) {
        throw std::runtime_error("--points " + std::to_string(opt.points) + ": must be 2..100000");
    }
    if (given.scene == 0 && !given.has_bands()) {
        throw std::runtime_error("no bands: give --scene, --band or --bands");
    }
    // Profiles' shelves and bandwidths are converted for the rate shown.
    peq_settings::Settings s = given;
    const peq_settings::Status st = peq_settings::set_samplerate(s, opt.rate);
    if (!st.ok()) throw std::runtime_error(st.error);
    warn_settings(s, opt.rate);
    const std::vector<DesignedGroup> groups = designed_groups(s, opt.rate);
    const double nyquist = opt.rate / 2.0;
    const bool many = groups.size() > 1;
    const double attenuation_db = s.attenuation / 10.0;

    std::vector<double> freqs;
    if (opt.plot.empty()) {
        // Third-octave centres for the table.
        for (double f : {20.0, 25.0, 31.5, 40.0, 50.0, 63.0, 80.0, 100.0, 125.0, 160.0, 200.0, 250.0,
                         315.0, 400.0, 500.0, 630.0, 800.0, 1000.0, 1250.0, 1600.0, 2000.0, 2500.0,
                         3150.0, 4000.0, 5000.0, 6300.0, 8000.0, 10000.0, 12500.0, 16000.0, 20000.0}) {
            if (f < nyquist) freqs.push_back(f);
        }
    }
    std::vector<double> fine = log_grid(10.0, nyquist, opt.points);
    const bool fine_needed = !opt.plot.empty() || !opt.csv.empty();

    // One name per curve, the same in the legend, the table's columns and
    // the CSV: b1.. (g1.b1.. with several groups), "total"/"g1 total",
    // "measured"/"g1 measured", "attenuation".
    struct Table {
        std::vector<Curve> curves;
        std::vector<std::string> names;  // short names for table columns
    };
    auto compute = [&](const std::vector<double> &f) {
        Table t;
        std::vector<std::vector<double>> measured;
        if (opt.measure) measured = measured_sines_db(s, opt.rate, groups, f);
        if (s.attenuation != 0) {
            Curve c;
            c.label = "attenuation " + describe_level(s.attenuation);
            c.db.assign(f.size(), attenuation_db);
            c.style = Curve::Style::level;
            t.curves.push_back(c);
            t.names.push_back("atten");
        }
        for (size_t gi = 0; gi < groups.size(); ++gi) {
            const DesignedGroup &g = groups[gi];
            const std::string prefix = group_prefix(g.group, many);
            std::vector<double> total(f.size(), attenuation_db);
            for (size_t b = 0; b < g.bands.size(); ++b) {
                Curve c;
                c.group = static_cast<int>(gi);
                const std::string name = band_name(g.group, b, many);
                c.label = name + ": " + describe(g.bands[b].para);
                if (static_cast<int64_t>(g.bands[b].para.Fc) >= 5 * static_cast<int64_t>(opt.rate)) {
                    c.label += " (above half the rate: passes unchanged)";
                }
                const Section sec = section_of(g.bands[b].record);
                for (size_t k = 0; k < f.size(); ++k) {
                    c.db.push_back(magnitude_db(sec, f[k], opt.rate));
                    total[k] += c.db.back();
                }
                t.curves.push_back(c);
                t.names.push_back(name);
            }
            std::string tl = prefix + "total";
            if (s.attenuation != 0) tl += " (with the attenuation)";
            t.curves.push_back({tl, total, Curve::Style::total, static_cast<int>(gi)});
            t.names.push_back(prefix + "total");
            if (opt.measure) {
                t.curves.push_back({prefix + "measured", measured[gi], Curve::Style::measured, static_cast<int>(gi)});
                t.names.push_back(prefix + "meas.");
            }
        }
        return t;
    };

    std::string title;
    if (s.scene) {
        title = std::string("scene ") + peq_settings::scene_name(s.scene);
    } else {
        for (const std::string &p : s.profiles) title += (title.empty() ? "" : ", ") + p;
        if (title.empty()) title = "bands";
    }
    title += " at " + std::to_string(opt.rate) + " Hz";
    const std::string below = below_accuracy_limits(groups, opt.rate);
    if (!below.empty()) {
        std::fprintf(stderr,
                     "peq: note: at %d Hz the fixed-point records may depart from the design by more "
                     "than 0.1 dB for %s (docs/accuracy.md)\n",
                     opt.rate, below.c_str());
    }
    if (fine_needed) {
        const Table t = compute(fine);
        if (!opt.plot.empty()) {
            write_file_atomic(opt.plot, svg_plot("peq response: " + title, fine, t.curves));
            std::printf("response plot: %s\n", opt.plot.c_str());
        }
        if (!opt.csv.empty()) {
            std::string csv = "frequency_hz";
            for (const Curve &c : t.curves) csv += ",\"" + c.label + " (dB)\"";
            csv += "\n";
            char cell[32];
            for (size_t k = 0; k < fine.size(); ++k) {
                std::snprintf(cell, sizeof cell, "%.3f", fine[k]);
                csv += cell;
                for (const Curve &c : t.curves) {
                    std::snprintf(cell, sizeof cell, ",%.4f", c.db[k]);
                    csv += cell;
                }
                csv += "\n";
            }
            write_file_atomic(opt.csv, csv);
            std::printf("response table: %s\n", opt.csv.c_str());
        }
    }
    if (!opt.plot.empty()) return;

    const Table t = compute(freqs);
    std::printf("Response of %s (dB)\n", title.c_str());
    // The legend: each band with the convention it was given in.
    for (size_t gi = 0; gi < groups.size(); ++gi) {
        const DesignedGroup &g = groups[gi];
        for (size_t b = 0; b < g.bands.size(); ++b) {
            const std::string name = band_name(g.group, b, many);
            std::string conv = "scene";
            if (!s.scene) conv = peq_settings::describe_source(s, s.groups[static_cast<size_t>(g.group)][b]);
            std::string label;
            for (const Curve &c : t.curves) {
                if (c.label.rfind(name + ": ", 0) == 0) label = c.label.substr(name.size() + 2);
            }
            std::printf("  %-7s %s  [%s]\n", name.c_str(), label.c_str(), conv.c_str());
        }
    }
    if (s.attenuation != 0) std::printf("  %-7s %s, in every total\n", "atten", describe_level(s.attenuation).c_str());
    const int width = many ? 9 : 6;
    std::printf("%8s", "Hz");
    for (const std::string &n : t.names) std::printf(" %*s", width, n.c_str());
    std::printf("\n");
    for (size_t k = 0; k < freqs.size(); ++k) {
        std::printf("%8s", hz_label(freqs[k]).c_str());
        for (const Curve &c : t.curves) std::printf(" %+*.2f", width, c.db[k]);
        std::printf("\n");
    }
}

void run_design(const DesignOptions &opt) {
    check_rate(opt.rate);
    peq_settings::BandType type;
    if (!peq_settings::parse_band_type(opt.type, type)) {
        throw std::runtime_error("unknown type '" + opt.type + "' (peak, lowshelf or highshelf)");
    }
    peq_settings::Settings s;
    peq_settings::Band band;
    const peq_settings::Status st =
        peq_settings::make_band(s, "band", type, opt.freq_hz, opt.gain_db, opt.q, band);
    if (!st.ok()) throw std::runtime_error(st.error);
    const std::string r = peq_settings::rounding_warning(s);
    if (!r.empty()) std::fprintf(stderr, "peq: warning: %s\n", r.c_str());

    const FILTER_PARA p{band.fc, band.gain, band.q, static_cast<int32_t>(band.type)};
    PEQ_COEF_RECORD c{};
    const bool realisable = peq_inspect_design_band(opt.rate, &p, &c);
    if (opt.c_only) {
        std::printf("{%d, %d, %d, %d, %d, %d}, /* %s at %d Hz: a1, b0, b2, scalefactor, a2, b1 */\n", c.a1,
                    c.b0, c.b2, c.scalefactor, c.a2, c.b1, describe(p).c_str(), opt.rate);
        return;
    }
    const int k = peq_inspect_scale_shift(&c);
    std::printf("%s at %d Hz (Fc %d, Gain %d, Q_value %d, FilterType %d)\n", describe(p).c_str(), opt.rate,
                p.Fc, p.Gain, p.Q_value, p.FilterType);
    if (!realisable) {
        std::printf("at or above half the rate: the equaliser uses the pass-through section\n");
    }
    std::printf("coefficients Q%d.%d (2^%d is 1.0), scale shift %d; the feedback terms are stored negated\n",
                k + 1, 31 - k, 31 - k, k);
    const Section sec = section_of(c);
    const struct {
        const char *name;
        int32_t v;
        double real;
    } rows[] = {{"a1", c.a1, sec.a1}, {"b0", c.b0, sec.b0}, {"b2", c.b2, sec.b2},
                {"scalefactor", c.scalefactor, static_cast<double>(c.scalefactor)},
                {"a2", c.a2, sec.a2}, {"b1", c.b1, sec.b1}};
    for (const auto &row : rows) {
        if (row.name == std::string("scalefactor")) {
            std::printf("  %-12s %12d\n", row.name, row.v);
        } else {
            std::printf("  %-12s %12d  %+.10f\n", row.name, row.v, row.real);
        }
    }
    const double probe = type == peq_settings::BandType::peak ? p.Fc / 10.0
                       : type == peq_settings::BandType::low_shelf ? 1.0 : opt.rate * 0.5;
    std::printf("response: %+.3f dB at %g Hz, %+.3f dB at 1 kHz\n", magnitude_db(sec, probe, opt.rate), probe,
                magnitude_db(sec, 1000.0, opt.rate));
}

}  // namespace peq_tool
