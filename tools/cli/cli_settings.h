// cli_settings.h - the equaliser settings options shared by `process` and
// `response`, and their translation into peq_settings::Settings.
#ifndef PEQ_TOOLS_CLI_SETTINGS_H
#define PEQ_TOOLS_CLI_SETTINGS_H

#include <CLI/CLI.hpp>

#include "settings.h"

namespace peq_tool {

struct SettingsOptions {
    CLI::Option *scene = nullptr;
    CLI::Option *band = nullptr;
    CLI::Option *q = nullptr;
    CLI::Option *bands = nullptr;
    CLI::Option *group = nullptr;
    CLI::Option *route = nullptr;
    CLI::Option *enable = nullptr;
    CLI::Option *attenuation = nullptr;
    CLI::Option *budget = nullptr;
};

void add_settings_options(CLI::App &app, SettingsOptions &o);

// Applies the options in the order they were given (`--group` applies to the
// `--band`s and `--bands` after it; a later `--attenuation` overrides a
// profile's preamp). Throws std::runtime_error naming the option and value.
peq_settings::Settings build_settings(const CLI::App &app, const SettingsOptions &o);

}  // namespace peq_tool

#endif  // PEQ_TOOLS_CLI_SETTINGS_H
