// main.cpp - `peq`: equalise audio files as a host pipeline would, list the
// scenes, plot responses, print coefficient records.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <stdexcept>
#include <string>

#include "batch.h"
#include "cli_settings.h"
#include "commands.h"
#include "export.h"
#include "output_file.h"
#include "peq_ppp_interface.h"
#include "process.h"

namespace {

// --raw-in RATE:CH[:SUBTYPE]
peq_tool::RawFormat parse_raw_format(const std::string &text) {
    peq_tool::RawFormat r;
    const size_t a = text.find(':');
    const size_t b = a == std::string::npos ? a : text.find(':', a + 1);
    try {
        size_t end = 0;
        if (a == std::string::npos) throw std::invalid_argument("");
        r.samplerate = std::stoi(text.substr(0, a), &end);
        if (end != a) throw std::invalid_argument("");
        const std::string ch = text.substr(a + 1, b == std::string::npos ? std::string::npos : b - a - 1);
        r.channels = std::stoi(ch, &end);
        if (end != ch.size()) throw std::invalid_argument("");
    } catch (const std::exception &) {
        throw std::runtime_error("--raw-in " + text + ": expected RATE:CHANNELS[:SUBTYPE], e.g. 48000:2:pcm_16");
    }
    r.subtype = b == std::string::npos ? SF_FORMAT_PCM_16 : peq_tool::subtype_named(text.substr(b + 1));
    if (r.subtype == 0) {
        throw std::runtime_error("--raw-in " + text + ": unknown subtype (" + peq_tool::subtype_names() + ")");
    }
    if (r.samplerate < 1 || r.channels < 1) {
        throw std::runtime_error("--raw-in " + text + ": the rate and the channels must be positive");
    }
    return r;
}

}  // namespace

int main(int argc, char **argv) {
    using namespace peq_tool;
    guard_standard_descriptors();
    CLI::App app{"peq - a fixed-point parametric equaliser for audio files", "peq"};
    app.set_version_flag("--version",
                         std::string("peq " PEQ_PACKAGE_VERSION " (library ") + peq_get_version_info() + ")",
                         "print the package version and the equaliser library's version text");
    app.require_subcommand(1);
    app.footer(
        "Examples:\n"
        "  peq process song.flac out.flac --scene rock\n"
        "  peq process song.wav out.wav --bands headphones.txt\n"
        "  peq response --scene jazz --plot jazz.svg\n"
        "  peq design peak 1000 -3 1.4 --rate 48000\n"
        "Run `peq COMMAND --help` for each command's options.");

    ProcessOptions popt;
    BatchOptions bopt;
    SettingsOptions pset;
    std::vector<std::string> files;
    std::string layout = "interleaved";
    std::string raw_in;
    CLI::App *process = app.add_subcommand("process", "equalise IN into OUT, or many files into a directory");
    process->add_option("FILES", files,
                        "IN OUT: input audio file (WAV, FLAC, Ogg, Opus, MP3, AIFF, ... up to 8 channels) and "
                        "output file, whose extension picks the container; '-' is standard input or output. "
                        "With --output-dir: every argument is an input")
        ->required()
        ->type_name("IN OUT | IN...");
    add_settings_options(*process, pset);
    process->add_option("--format", popt.format,
                        "output container by name: wav, flac, ogg, opus, mp3, aiff, raw, ... (default: OUT's "
                        "extension; for '-' the input's; with --output-dir each input's)")
        ->type_name("F");
    process->add_option("--raw-in", raw_in, "read headerless PCM: rate, channels, encoding (default pcm_16)")
        ->type_name("RATE:CH[:SUBTYPE]");
    process->add_option("--output-dir", bopt.output_dir, "equalise every input into DIR, names kept")
        ->type_name("DIR");
    process->add_option("--jobs", bopt.jobs, "files equalised at once with --output-dir (default: the cores it may run on)")
        ->type_name("N")
        ->check(CLI::Range(1, 1024));
    process->add_flag("-r,--recursive", bopt.recursive,
                      "with --output-dir: the audio files in directory inputs, their layout kept");
    process->add_option("--frame", popt.frame, "samples per channel per frame (default 1024)")->type_name("N");
    process->add_option("--bits", popt.bits,
                        "sample width fed to the equaliser: 16 or 32 (default: 16 for sources of 16 bits "
                        "or fewer, else 32)")
        ->type_name("16|32");
    process->add_option("--layout", layout, "frame layout: interleaved (default) or block")
        ->check(CLI::IsMember({"interleaved", "block"}))
        ->type_name("L");
    process->add_option("--subtype", popt.subtype, "output encoding, e.g. pcm_16, pcm_24, float (default: the input's)")
        ->type_name("S");
    process->add_flag("-q,--quiet", popt.quiet, "no progress bar, no summary");
    process->add_flag("--precise", popt.precise,
                      "unbiased arithmetic for listening: no DC shift, noise at the output's own "
                      "rounding (default: the exact arithmetic of firmware and reference vectors)");
    process->footer(
        "Examples:\n"
        "  peq process song.flac out.flac --scene rock\n"
        "  peq process song.wav out.wav --bands headphones.txt --attenuation -6\n"
        "  peq process in.wav out.wav --band lowshelf:100:4 --band peak:3000:-2.5:2\n"
        "  peq process 5ch.wav out.wav --group 1 --band peak:60:6:1 --route 0,0,0,0,1\n"
        "  sox in.wav -t wav - | peq process - - --scene rock | aplay\n"
        "  peq process -r music/ --output-dir eq/ --format flac --scene rock --jobs 4\n"
        "The last frame carries what remains: OUT has exactly as many samples as IN.");

    std::string scene_name;
    CLI::App *scenes = app.add_subcommand("scenes", "list the built-in scenes and their bands");
    scenes->add_option("NAME", scene_name, "show one scene (name or number)");
    scenes->footer("Examples:\n  peq scenes\n  peq scenes rock");

    ResponseOptions ropt;
    SettingsOptions rset;
    CLI::App *response = app.add_subcommand("response", "magnitude response of the designed bands");
    add_settings_options(*response, rset);
    response->add_option("--rate", ropt.rate, "sample rate in Hz (default 48000)")->type_name("HZ");
    response->add_option("--plot", ropt.plot, "write an SVG chart instead of the table")->type_name("FILE.svg");
    response->add_option("--csv", ropt.csv, "write the response on a fine grid as CSV")->type_name("FILE");
    response->add_flag("--measure", ropt.measure,
                       "also measure the response: an impulse through the equaliser's entry points");
    response->add_option("--points", ropt.points, "grid points from 10 Hz to half the rate (default 400)")
        ->type_name("N");
    response->footer(
        "Examples:\n"
        "  peq response --scene loudness\n"
        "  peq response --bands headphones.txt --plot hp.svg --measure\n"
        "  peq response --band peak:1000:6:2 --rate 44100 --csv peak.csv");

    DesignOptions dopt;
    CLI::App *design = app.add_subcommand("design", "print the coefficient record of one band");
    design->add_option("TYPE", dopt.type, "peak, lowshelf or highshelf")->required();
    design->add_option("FREQ", dopt.freq_hz, "frequency in Hz")->required();
    design->add_option("GAIN", dopt.gain_db, "gain in dB")->required();
    design->add_option("Q", dopt.q, "quality factor (default 0.7; shelves ignore it)");
    design->add_option("--rate", dopt.rate, "sample rate in Hz (default 48000)")->type_name("HZ");
    design->add_flag("--c", dopt.c_only, "print only a C initialiser {a1, b0, b2, scalefactor, a2, b1}");
    design->footer(
        "Examples:\n"
        "  peq design peak 1000 -3 1.4 --rate 48000\n"
        "  peq design lowshelf 100 6 --rate 44100 --c");

    ExportCommand export_cmd;
    add_export_command(app, export_cmd);

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError &e) {
        const int rc = app.exit(e);
        return finish_standard_output(rc == 0 ? 0 : 2);
    }

    int status = 0;
    try {
        if (*process) {
            popt.block = layout == "block";
            if (!raw_in.empty()) popt.raw = parse_raw_format(raw_in);
            const peq_settings::Settings settings = build_settings(*process, pset);
            if (!bopt.output_dir.empty()) {
                bopt.inputs = files;
                return finish_standard_output(run_batch(bopt, popt, settings));
            }
            if (files.size() != 2) {
                std::fprintf(stderr, "peq: error: process: %s\n",
                             files.size() < 2 ? "OUT is required (or give --output-dir DIR for several inputs)"
                                              : "several inputs need --output-dir DIR");
                return 2;
            }
            if (bopt.recursive || bopt.jobs) {
                std::fprintf(stderr, "peq: error: process: -r and --jobs go with --output-dir\n");
                return 2;
            }
            popt.in = files[0];
            popt.out = files[1];
            if (run_process(popt, settings).truncated) status = kExitTruncatedInput;
        } else if (*scenes) {
            run_scenes(scene_name);
        } else if (*response) {
            const peq_settings::Settings settings = build_settings(*response, rset);
            if (settings.scene == 0 && !settings.has_bands() && rset.bands->count() > 0) {
                std::string names;
                for (const std::string &f : rset.bands->results()) names += (names.empty() ? "" : ", ") + f;
                throw std::runtime_error("--bands " + names +
                                         ": no filter is ON (a Preamp alone only sets the level); "
                                         "there is no response to show");
            }
            run_response(settings, ropt);
        } else if (*design) {
            run_design(dopt);
        } else if (*export_cmd.app) {
            run_export(export_cmd);
        }
    } catch (const std::exception &e) {
        std::fflush(stdout);
        std::fprintf(stderr, "peq: error: %s\n", e.what());
        return 1;
    }
    return finish_standard_output(status);
}
