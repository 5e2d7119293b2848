// main.cpp - `peq`: equalise audio files as a host pipeline would, list the
// scenes, plot responses, print coefficient records.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <stdexcept>
#include <string>

#include "cli_settings.h"
#include "commands.h"
#include "peq_ppp_interface.h"
#include "process.h"

int main(int argc, char **argv) {
    using namespace peq_tool;
    CLI::App app{"peq - a fixed-point parametric equaliser for audio files", "peq"};
    app.set_version_flag("--version", std::string(peq_get_version_info()),
                         "print the equaliser library's version text");
    app.require_subcommand(1);
    app.footer(
        "Examples:\n"
        "  peq process song.flac out.flac --scene rock\n"
        "  peq process song.wav out.wav --bands headphones.txt\n"
        "  peq response --scene jazz --plot jazz.svg\n"
        "  peq design peak 1000 -3 1.4 --rate 48000\n"
        "Run `peq COMMAND --help` for each command's options.");

    ProcessOptions popt;
    SettingsOptions pset;
    std::string layout = "interleaved";
    CLI::App *process = app.add_subcommand("process", "equalise IN into OUT");
    process->add_option("IN", popt.in, "input audio file (WAV, FLAC, AIFF, ... up to 8 channels)")->required();
    process->add_option("OUT", popt.out, "output file; its extension picks the container (.wav, .flac, .aiff, ...)")
        ->required();
    add_settings_options(*process, pset);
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
    process->footer(
        "Examples:\n"
        "  peq process song.flac out.flac --scene rock\n"
        "  peq process song.wav out.wav --bands headphones.txt --attenuation -6\n"
        "  peq process in.wav out.wav --band lowshelf:100:4 --band peak:3000:-2.5:2\n"
        "  peq process 5ch.wav out.wav --group 1 --band peak:60:6:1 --route 0,0,0,0,1\n"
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

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError &e) {
        const int rc = app.exit(e);
        return rc == 0 ? 0 : 2;
    }

    try {
        if (*process) {
            popt.block = layout == "block";
            run_process(popt, build_settings(*process, pset));
        } else if (*scenes) {
            run_scenes(scene_name);
        } else if (*response) {
            run_response(build_settings(*response, rset), ropt);
        } else if (*design) {
            run_design(dopt);
        }
    } catch (const std::exception &e) {
        std::fflush(stdout);
        std::fprintf(stderr, "peq: error: %s\n", e.what());
        return 1;
    }
    return 0;
}
