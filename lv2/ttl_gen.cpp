// ttl_gen.cpp - writes the bundle's Turtle files (manifest.ttl, peq.ttl) from
// the port layout the plugin is built with (ports.h) and the scene-name
// table, so the description cannot drift from the code.
//
// usage: peq_lv2_ttl BUNDLE_DIR BINARY_NAME
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "ports.h"
#include "scene_names.h"

namespace {

using namespace peq_lv2;

std::string num(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.6g", v);
    std::string s = buf;
    // Turtle reads "1" as an integer and "1.0" as a decimal: give every
    // float port decimals, as hosts expect.
    if (s.find_first_of(".e") == std::string::npos) s += ".0";
    return s;
}

std::string quoted(const std::string &t) {
    std::string r = "\"";
    for (char c : t) {
        if (c == '"' || c == '\\') r += '\\';
        r += c;
    }
    return r + "\"";
}

void open_port(std::ostringstream &o, bool &first, const char *classes, uint32_t index,
               const std::string &symbol, const std::string &name) {
    o << (first ? "    lv2:port [\n" : " , [\n");
    first = false;
    o << "        a " << classes << " ;\n"
      << "        lv2:index " << index << " ;\n"
      << "        lv2:symbol " << quoted(symbol) << " ;\n"
      << "        lv2:name " << quoted(name);
}

void close_port(std::ostringstream &o) { o << "\n    ]"; }

void range(std::ostringstream &o, double lo, double hi, double def) {
    o << " ;\n        lv2:default " << num(def) << " ;\n        lv2:minimum " << num(lo)
      << " ;\n        lv2:maximum " << num(hi);
}

void points(std::ostringstream &o, const std::string *labels, int count, int first_value) {
    o << " ;\n        lv2:scalePoint ";
    for (int i = 0; i < count; ++i) {
        if (i) o << " , ";
        o << "[ rdfs:label " << quoted(labels[i]) << " ; rdf:value " << num(first_value + i) << " ]";
    }
}

const char *kBandKindNames[4] = {"type", "frequency", "gain", "Q"};

std::string plugin_text(const Layout &l) {
    const int n = l.channels;
    std::ostringstream o;
    o << "<" << l.uri << ">\n"
      << "    a lv2:Plugin , lv2:ParaEQPlugin ;\n"
      << "    doap:name " << quoted(l.title) << " ;\n"
      << "    rdfs:comment " << quoted("The fixed-point parametric equaliser on 32-bit PCM: one of 22 "
                                      "built-in scenes or two groups of ten bands, an attenuation "
                                      "in 0.5 dB steps, a choice of group per channel.") << " ;\n"
      << "    lv2:optionalFeature lv2:hardRTCapable ;\n";
    bool first = true;
    for (uint32_t i = 0; i < port_count(n); ++i) {
        const Port p = port_at(n, i);
        const int ch = p.channel;
        char symbol[32];
        port_symbol(n, i, symbol, sizeof symbol);
        switch (p.kind) {
            case Kind::audio_in:
                open_port(o, first, "lv2:AudioPort , lv2:InputPort", i, symbol,
                          std::string(l.channel_names[ch]) + " in");
                break;
            case Kind::audio_out:
                open_port(o, first, "lv2:AudioPort , lv2:OutputPort", i, symbol,
                          std::string(l.channel_names[ch]) + " out");
                break;
            case Kind::latency:
                open_port(o, first, "lv2:ControlPort , lv2:OutputPort", i, symbol, "Latency");
                o << " ;\n        lv2:designation lv2:latency ;\n"
                  << "        lv2:portProperty lv2:reportsLatency , lv2:integer ;\n"
                  << "        units:unit units:frame";
                range(o, 0, 0, 0);
                break;
            case Kind::scene: {
                open_port(o, first, "lv2:ControlPort , lv2:InputPort", i, symbol, "Scene");
                o << " ;\n        lv2:portProperty lv2:integer , lv2:enumeration";
                range(o, 0, peq::kSceneCount, 0);
                std::string labels[peq::kSceneCount + 1];
                labels[0] = "Manual";
                for (int s = 0; s < peq::kSceneCount; ++s) labels[s + 1] = peq::kSceneTitles[s];
                points(o, labels, peq::kSceneCount + 1, 0);
                break;
            }
            case Kind::attenuation:
                open_port(o, first, "lv2:ControlPort , lv2:InputPort", i, symbol, "Attenuation");
                o << " ;\n        units:unit units:db ;\n"
                  << "        pprops:rangeSteps "
                  << static_cast<int>((kAttenuationMaxDb - kAttenuationMinDb) * 2.0f) + 1;
                range(o, kAttenuationMinDb, kAttenuationMaxDb, 0);
                break;
            case Kind::precision: {
                open_port(o, first, "lv2:ControlPort , lv2:InputPort", i, symbol, "Precision");
                o << " ;\n        lv2:portProperty lv2:integer , lv2:enumeration";
                range(o, 0, 1, 0);
                const std::string labels[2] = {"Exact", "Precise"};
                points(o, labels, 2, 0);
                break;
            }
            case Kind::enable:
                open_port(o, first, "lv2:ControlPort , lv2:InputPort", i, symbol,
                          std::string(l.channel_names[ch]) + " equalised");
                o << " ;\n        lv2:portProperty lv2:integer , lv2:toggled";
                range(o, 0, 1, 1);
                break;
            case Kind::group: {
                open_port(o, first, "lv2:ControlPort , lv2:InputPort", i, symbol,
                          std::string(l.channel_names[ch]) + " group");
                o << " ;\n        lv2:portProperty lv2:integer , lv2:enumeration";
                range(o, 0, kGroups - 1, 0);
                std::string labels[kGroups];
                for (int g = 0; g < kGroups; ++g) labels[g] = "Group " + std::to_string(g);
                points(o, labels, kGroups, 0);
                break;
            }
            case Kind::band_type:
            case Kind::band_freq:
            case Kind::band_gain:
            case Kind::band_q: {
                const int k = static_cast<int>(p.kind) - static_cast<int>(Kind::band_type);
                const std::string name = "Group " + std::to_string(p.group) + " band " +
                                         std::to_string(p.band) + " " + kBandKindNames[k];
                open_port(o, first, "lv2:ControlPort , lv2:InputPort", i, symbol, name);
                if (p.kind == Kind::band_type) {
                    o << " ;\n        lv2:portProperty lv2:integer , lv2:enumeration";
                    range(o, kBandOff, kBandHighShelf, kBandOff);
                    const std::string labels[4] = {"Off", "Peaking", "Low shelf", "High shelf"};
                    points(o, labels, 4, kBandOff);
                } else if (p.kind == Kind::band_freq) {
                    o << " ;\n        units:unit units:hz ;\n        lv2:portProperty pprops:logarithmic";
                    range(o, kFreqMinHz, kFreqMaxHz, kBandDefaultHz[p.band]);
                } else if (p.kind == Kind::band_gain) {
                    o << " ;\n        units:unit units:db";
                    range(o, -kGainMaxDb, kGainMaxDb, 0);
                } else {
                    o << " ;\n        lv2:portProperty pprops:logarithmic";
                    range(o, kQMin, kQMax, kQDefault);
                }
                break;
            }
        }
        close_port(o);
    }
    o << " .\n";
    return o.str();
}

const char *kPrefixes =
    "@prefix doap: <http://usefulinc.com/ns/doap#> .\n"
    "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
    "@prefix pprops: <http://lv2plug.in/ns/ext/port-props#> .\n"
    "@prefix rdf: <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
    "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
    "@prefix units: <http://lv2plug.in/ns/extensions/units#> .\n\n";

bool write(const std::string &path, const std::string &text) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << text;
    f.close();
    if (!f) {
        std::fprintf(stderr, "peq_lv2_ttl: %s: cannot write\n", path.c_str());
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: peq_lv2_ttl BUNDLE_DIR BINARY_NAME\n");
        return 2;
    }
    const std::string dir = argv[1], binary = argv[2];
    std::string manifest = "# Generated by peq_lv2_ttl from lv2/ports.h; do not edit.\n";
    manifest += kPrefixes;
    std::string plugins = manifest;
    for (const Layout &l : kLayouts) {
        manifest += "<" + std::string(l.uri) + ">\n    a lv2:Plugin ;\n    lv2:binary <" + binary +
                    "> ;\n    rdfs:seeAlso <peq.ttl> .\n\n";
        plugins += plugin_text(l) + "\n";
    }
    return write(dir + "/manifest.ttl", manifest) && write(dir + "/peq.ttl", plugins) ? 0 : 1;
}
