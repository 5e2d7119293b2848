// export.h - `peq export --lv2-controls`: settings (a scene, bands, a
// headphone profile, routing, attenuation) as control values of the LV2
// plugins, for hosts that take port values (ffmpeg, lv2apply, PipeWire's
// filter-chain, Carla, Ardour).
#ifndef PEQ_TOOLS_EXPORT_H
#define PEQ_TOOLS_EXPORT_H

#include <CLI/CLI.hpp>

#include <string>

#include "cli_settings.h"

namespace peq_tool {

struct ExportCommand {
    CLI::App *app = nullptr;  // the subcommand, to test whether it was chosen
    SettingsOptions settings;
    bool lv2_controls = false;
    bool precise = false;  // where the plugins offer the precision control
    int channels = 2;
    int rate = peq_settings::kDefaultRate;  // Hz: profiles' bands are converted for it
    std::string format = "lines";
};

// Adds the `export` subcommand to `app`.
void add_export_command(CLI::App &app, ExportCommand &cmd);

// Prints the control values; throws std::runtime_error naming what the
// plugins cannot hold (a group beyond 1, a channel beyond the layout).
void run_export(const ExportCommand &cmd);

}  // namespace peq_tool

#endif  // PEQ_TOOLS_EXPORT_H
