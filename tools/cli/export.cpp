// export.cpp - settings -> the LV2 plugins' control values. The values are
// the library's tenths written in the ports' units, so the plugin rounds them
// back to exactly the parameters `peq process` uses for the same options.
#include "export.h"

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "ports.h"  // the plugins' port layout (lv2/)

namespace peq_tool {

namespace {

std::string number(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.10g", v == 0.0 ? 0.0 : v);
    return buf;
}

// A port default, a float: its shortest decimal form.
std::string number(float v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.7g", static_cast<double>(v));
    return buf;
}

struct Control {
    std::string symbol;
    std::string value;
};

// Every input control port of the n-channel plugin, in port order.
std::vector<Control> controls_of(const peq_settings::Settings &s, int n, bool precise) {
    using namespace peq_lv2;
    for (int g = kGroups; g < peq_settings::kGroups; ++g) {
        if (!s.groups[static_cast<size_t>(g)].empty()) {
            throw std::runtime_error("group " + std::to_string(g) +
                                     " has bands; the LV2 plugins offer groups 0 and 1");
        }
    }
    if (static_cast<int>(s.route.size()) > n && !s.route_covers_all) {
        throw std::runtime_error("--route names " + std::to_string(s.route.size()) + " channels; --channels is " +
                                 std::to_string(n));
    }
    for (size_t c = 0; c < s.route.size() && c < static_cast<size_t>(n); ++c) {
        const int g = s.route[c];
        if (g >= kGroups) {
            throw std::runtime_error("--route names group " + std::to_string(g) +
                                     "; the LV2 plugins offer groups 0 and 1");
        }
    }
    for (int c : s.enabled) {
        if (c >= n) {
            throw std::runtime_error("--enable names channel " + std::to_string(c) + "; --channels " +
                                     std::to_string(n) + " has channels 0.." + std::to_string(n - 1));
        }
    }
    auto enabled = [&](int c) {
        if (s.enabled.empty()) return true;
        for (int e : s.enabled) {
            if (e == c) return true;
        }
        return false;
    };

    std::vector<Control> out;
    for (uint32_t i = 0; i < port_count(n); ++i) {
        const Port p = port_at(n, i);
        char symbol[32];
        port_symbol(n, i, symbol, sizeof symbol);
        std::string v;
        switch (p.kind) {
            case Kind::audio_in:
            case Kind::audio_out:
            case Kind::latency: continue;
            case Kind::scene: v = std::to_string(s.scene); break;
            case Kind::attenuation: v = number(s.attenuation / 10.0); break;
            case Kind::precision: v = precise ? "1" : "0"; break;
            case Kind::enable: v = enabled(p.channel) ? "1" : "0"; break;
            case Kind::group:
                v = std::to_string(p.channel < static_cast<int>(s.route.size()) ? s.route[static_cast<size_t>(p.channel)] : 0);
                break;
            default: {
                const auto &bands = s.groups[static_cast<size_t>(p.group)];
                const bool used = s.scene == 0 && p.band < static_cast<int>(bands.size());
                const peq_settings::Band b = used ? bands[static_cast<size_t>(p.band)] : peq_settings::Band{};
                if (p.kind == Kind::band_type) {
                    v = std::to_string(used ? static_cast<int>(b.type) + 1 : static_cast<int>(kBandOff));
                } else if (p.kind == Kind::band_freq) {
                    v = used ? number(b.fc / 10.0) : number(kBandDefaultHz[p.band]);
                } else if (p.kind == Kind::band_gain) {
                    v = used ? number(b.gain / 10.0) : "0";
                } else {
                    v = used ? number(b.q / 10.0) : number(kQDefault);
                }
            }
        }
        out.push_back({symbol, v});
    }
    return out;
}

}  // namespace

void add_export_command(CLI::App &app, ExportCommand &cmd) {
    cmd.app = app.add_subcommand("export", "write settings in another host's terms");
    cmd.app->add_flag("--lv2-controls", cmd.lv2_controls,
                      "the LV2 plugins' control values (required: the only export for now)")
        ->required();
    add_settings_options(*cmd.app, cmd.settings);
    if (peq_lv2::kHavePrecision) {
        cmd.app->add_flag("--precise", cmd.precise, "the precise arithmetic (precision 1) instead of the exact");
    }
    cmd.app->add_option("--channels", cmd.channels, "the plugin's layout: 1, 2 (default), 6 (5.1) or 8 (7.1)")
        ->check(CLI::IsMember({1, 2, 6, 8}))
        ->type_name("N");
    cmd.app->add_option("--rate", cmd.rate,
                        "the stream's sample rate in Hz (default 48000): a profile's shelves and bandwidths "
                        "are converted for it, as `peq process` converts them for the file's rate")
        ->check(CLI::Range(1000, 768000))
        ->type_name("HZ");
    cmd.app->add_option("--format", cmd.format,
                        "lines (SYMBOL VALUE, default), ffmpeg (for -af lv2=...:c=), lv2apply (-c SYMBOL VALUE "
                        "...) or pipewire (a filter-chain control block)")
        ->check(CLI::IsMember({"lines", "ffmpeg", "lv2apply", "pipewire"}))
        ->type_name("F");
    cmd.app->footer(
        "Every input control of the plugin is written, so a host set from it holds exactly these settings.\n"
        "Examples:\n"
        "  peq export --lv2-controls --bands headphones.txt --rate 44100\n"
        "  ffmpeg -i in.wav -af \"lv2=p=urn\\\\\\\\:peq\\\\\\\\:lv2\\\\\\\\:stereo:c=$(peq export --lv2-controls --scene rock "
        "--format ffmpeg)\" out.wav\n"
        "  lv2apply $(peq export --lv2-controls --bands hp.txt --format lv2apply) -i in.wav -o out.wav "
        "urn:peq:lv2:stereo");
}

void run_export(const ExportCommand &cmd) {
    peq_settings::Settings s = build_settings(*cmd.app, cmd.settings);
    const peq_settings::Status st = peq_settings::set_samplerate(s, cmd.rate);
    if (!st.ok()) throw std::runtime_error(st.error);
    const std::string r = peq_settings::rounding_warning(s);
    if (!r.empty()) std::fprintf(stderr, "peq: warning: %s\n", r.c_str());
    for (const peq_settings::Note &n : s.notes) std::fprintf(stderr, "peq: warning: %s\n", n.text.c_str());
    const std::vector<Control> controls = controls_of(s, cmd.channels, cmd.precise);
    std::string text;
    if (cmd.format == "lines") {
        for (const Control &c : controls) text += c.symbol + " " + c.value + "\n";
    } else if (cmd.format == "ffmpeg") {
        for (size_t i = 0; i < controls.size(); ++i) text += (i ? "|" : "") + controls[i].symbol + "=" + controls[i].value;
        text += "\n";
    } else if (cmd.format == "lv2apply") {
        for (size_t i = 0; i < controls.size(); ++i) text += (i ? " -c " : "-c ") + controls[i].symbol + " " + controls[i].value;
        text += "\n";
    } else {
        text = "control = {\n";
        for (const Control &c : controls) text += "    \"" + c.symbol + "\" = " + c.value + "\n";
        text += "}\n";
    }
    std::fputs(text.c_str(), stdout);
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) throw std::runtime_error("standard output: write error");
}

}  // namespace peq_tool
