// process.h - `peq process IN OUT`: equalise an audio file as a host would.
#ifndef PEQ_TOOLS_PROCESS_H
#define PEQ_TOOLS_PROCESS_H

#include <string>

#include "settings.h"

namespace peq_tool {

struct ProcessOptions {
    std::string in;
    std::string out;
    int frame = 1024;       // samples per channel per frame call
    int bits = 0;           // 16 or 32; 0 picks by the source's depth
    bool block = false;     // block layout instead of interleaved
    std::string subtype;    // output encoding; empty keeps the input's
    bool quiet = false;     // no progress bar and no summary
};

// Throws std::runtime_error naming the input and the problem; OUT is then
// untouched. Prints warnings to stderr, the summary to stdout.
void run_process(const ProcessOptions &opt, const peq_settings::Settings &settings);

// Warnings about the settings at a sample rate: values rounded to the
// library's steps, bands at or above half the rate (they pass unchanged).
void warn_settings(const peq_settings::Settings &s, int samplerate);

}  // namespace peq_tool

#endif  // PEQ_TOOLS_PROCESS_H
