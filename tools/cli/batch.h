// batch.h - `peq process IN... --output-dir DIR`: many files, in parallel.
#ifndef PEQ_TOOLS_BATCH_H
#define PEQ_TOOLS_BATCH_H

#include <string>
#include <vector>

#include "process.h"

namespace peq_tool {

struct BatchOptions {
    std::vector<std::string> inputs;  // files, and with `recursive` directories
    std::string output_dir;
    bool recursive = false;           // a directory's audio files, its layout kept under DIR
    int jobs = 0;                     // files at once; 0: the cores
};

// Equalises every input into the output directory, names kept and the
// extension that of `base.format` when given. A file that fails is
// reported and the others go on. Prints one line per file and a total;
// returns the exit code: 0 when every file was written, 1 otherwise.
int run_batch(const BatchOptions &b, const ProcessOptions &base, const peq_settings::Settings &settings);

}  // namespace peq_tool

#endif  // PEQ_TOOLS_BATCH_H
