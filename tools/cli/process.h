// process.h - `peq process IN OUT`: equalise an audio file as a host would.
#ifndef PEQ_TOOLS_PROCESS_H
#define PEQ_TOOLS_PROCESS_H

#include <string>

#include "audio_file.h"
#include "settings.h"

namespace peq_tool {

struct ProcessOptions {
    std::string in;         // "-": standard input
    std::string out;        // "-": standard output
    int frame = 1024;       // samples per channel per frame call
    int bits = 0;           // 16 or 32; 0 picks by the source's depth
    bool block = false;     // block layout instead of interleaved
    std::string subtype;    // output encoding; empty keeps the input's
    std::string format;     // output container by name (wav, flac, raw, ...); empty: OUT's extension
    RawFormat raw;          // how to read a headerless input
    bool quiet = false;     // no progress bar and no summary
    bool batch = false;     // one of many: no progress bar; the caller handles signals
    bool precise = false;   // the precise arithmetic (peq_precise.h) instead of the exact one
};

struct ProcessResult {
    double seconds_of_audio = 0;
    bool truncated = false;  // the input ended before the frames its header promises
};

// Exit status of a run whose input ended before the frames its header
// promised: OUT holds what was read, a warning names both counts.
constexpr int kExitTruncatedInput = 3;

// Throws std::runtime_error naming the input and the problem; OUT is then
// untouched. Prints warnings to stderr, the summary to stdout (to stderr
// when the audio goes to standard output).
ProcessResult run_process(const ProcessOptions &opt, const peq_settings::Settings &settings);

// Warnings about the settings at a sample rate: values rounded to the
// library's steps, bands at or above half the rate (they pass unchanged).
void warn_settings(const peq_settings::Settings &s, int samplerate);

}  // namespace peq_tool

#endif  // PEQ_TOOLS_PROCESS_H
