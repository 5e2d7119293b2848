// commands.h - the inspection subcommands: scenes, response, design.
#ifndef PEQ_TOOLS_COMMANDS_H
#define PEQ_TOOLS_COMMANDS_H

#include <string>

#include "settings.h"

namespace peq_tool {

// The built-in scenes as a table; one scene when `name` is given.
void run_scenes(const std::string &name);

struct ResponseOptions {
    int rate = 48000;
    std::string plot;  // SVG file, or empty
    std::string csv;   // CSV file, or empty
    bool measure = false;
    int points = 400;
};
void run_response(const peq_settings::Settings &s, const ResponseOptions &opt);

struct DesignOptions {
    std::string type;
    double freq_hz = 0;
    double gain_db = 0;
    double q = peq_settings::kDefaultQ;
    int rate = 48000;
    bool c_only = false;  // print only a C initialiser
};
void run_design(const DesignOptions &opt);

}  // namespace peq_tool

#endif  // PEQ_TOOLS_COMMANDS_H
