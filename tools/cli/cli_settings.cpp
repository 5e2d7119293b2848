// cli_settings.cpp - settings options in command-line order.
#include "cli_settings.h"

#include "profile_file.h"

#include <map>
#include <stdexcept>

namespace peq_tool {

namespace {

void check(const peq_settings::Status &st, const std::string &context) {
    if (!st.ok()) throw std::runtime_error(context.empty() ? st.error : context + ": " + st.error);
}

std::string read_profile(const std::string &path) {
    std::string text;
    const peq_settings::Status st = peq_settings::read_profile_file(path, text);
    if (!st.ok()) throw std::runtime_error("--bands " + st.error);
    return text;
}

}  // namespace

void add_settings_options(CLI::App &app, SettingsOptions &o) {
    const char *g = "Equaliser settings";
    o.scene = app.add_option("--scene", "built-in scene: a name or number 1..22 (see `peq scenes`)")
                  ->group(g)->type_name("NAME");
    o.band = app.add_option("--band",
                            "a band TYPE:FREQ:GAIN[:Q[:ours|cookbook]], TYPE peak, lowshelf or highshelf, "
                            "FREQ in Hz, GAIN in dB, Q plain (default 0.7); repeatable, at most 10 per group")
                 ->group(g)->type_name("TYPE:FREQ:GAIN[:Q]")->take_all();
    o.q = app.add_option("--q", "how the following --band Q values are meant: ours (the library's, the "
                                "default) or cookbook (AutoEQ, Equalizer APO, REW: Q x 10^(|G|/40) is ours)")
              ->group(g)->type_name("ours|cookbook")->take_all();
    o.bands = app.add_option("--bands", "correction profile: AutoEQ ParametricEQ.txt, Equalizer APO, REW "
                                        "filter export or PipeWire param_eq, converted from the cookbook's "
                                        "definitions; its Preamp sets the attenuation")
                  ->group(g)->type_name("FILE")->take_all();
    o.group = app.add_option("--group", "filter group 0..7 that the following --band/--bands go to")
                  ->group(g)->type_name("G")->take_all();
    o.route = app.add_option("--route", "group of each channel, e.g. 0,1 (default all 0)")
                  ->group(g)->type_name("LIST");
    o.enable = app.add_option("--enable", "channels to equalise, e.g. 0,1 (default all)")
                   ->group(g)->type_name("LIST");
    o.attenuation = app.add_option("--attenuation", "level of the whole signal in dB, -20..+20 in 0.5 dB steps")
                        ->group(g)->type_name("DB")->take_all();
    o.budget = app.add_option("--budget", "bands designed per frame, 1..80 (default 4)")
                   ->group(g)->type_name("N");
}

peq_settings::Settings build_settings(const CLI::App &app, const SettingsOptions &o) {
    using namespace peq_settings;
    Settings s;
    int group = 0;
    Convention given = Convention::ours;
    std::map<const CLI::Option *, size_t> used;  // results consumed per option
    for (const CLI::Option *opt : app.parse_order()) {
        const size_t index = used[opt]++;
        if (index >= opt->results().size()) continue;
        const std::string &v = opt->results()[index];
        if (opt == o.group) {
            int g = -1;
            try {
                size_t end = 0;
                g = std::stoi(v, &end);
                if (end != v.size()) g = -1;
            } catch (const std::exception &) {
                g = -1;
            }
            if (g < 0 || g > 7) throw std::runtime_error("--group " + v + ": not a group 0..7");
            group = g;
        } else if (opt == o.band) {
            check(add_band_text(s, group, v, given), "--band");
        } else if (opt == o.q) {
            if (!parse_convention(v, given)) throw std::runtime_error("--q " + v + ": not ours or cookbook");
        } else if (opt == o.bands) {
            const ProfileResult r = parse_profile(read_profile(v));
            check(r.status, "--bands " + v);
            check(apply_profile(s, group, r.profile, v), "--bands");
        } else if (opt == o.scene) {
            check(set_scene(s, v), "--scene");
        } else if (opt == o.route) {
            const Status st = set_route(s, v);
            if (!st.ok()) throw std::runtime_error("--" + st.error);
        } else if (opt == o.enable) {
            const Status st = set_enable(s, v);
            if (!st.ok()) throw std::runtime_error("--" + st.error);
        } else if (opt == o.attenuation) {
            double db = 0;
            size_t end = 0;
            try {
                db = std::stod(v, &end);
            } catch (const std::exception &) {
                end = 0;
            }
            if (end == 0 || end != v.size()) {
                throw std::runtime_error("--attenuation " + v + ": not a number of dB");
            }
            check(set_attenuation_db(s, db), "--attenuation");
        } else if (opt == o.budget) {
            int n = 0;
            size_t end = 0;
            try {
                n = std::stoi(v, &end);
            } catch (const std::exception &) {
                end = 0;
            }
            if (end == 0 || end != v.size()) throw std::runtime_error("--budget " + v + ": not a number");
            check(set_budget(s, n), "--budget");
        }
    }
    if (s.scene != 0 && s.has_bands()) {
        throw std::runtime_error("--scene and --band/--bands exclude each other: a scene brings its own bands");
    }
    if (s.scene != 0 && !s.route.empty()) {
        throw std::runtime_error("--route has no effect with --scene: a scene is one group for every channel");
    }
    return s;
}

}  // namespace peq_tool
