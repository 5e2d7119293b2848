// profile_file.h - reading a profile file whole, with a size limit: a
// profile is a few hundred bytes, so anything past the limit (a mistyped
// path, /dev/zero, a log file) is refused before it is held in memory.
#ifndef PEQ_TOOLS_PROFILE_FILE_H
#define PEQ_TOOLS_PROFILE_FILE_H

#include <cstddef>
#include <string>

#include "settings.h"

namespace peq_settings {

inline constexpr size_t kMaxProfileBytes = size_t{1} << 20;  // 1 MiB

// Reads `path` into `text`. Errors (prefixed with the path): cannot open, a
// directory, a regular file over kMaxProfileBytes, and any other file (a
// device, a FIFO) that gives more than kMaxProfileBytes, which it stops
// reading there; such a file that never ends is refused rather than read.
Status read_profile_file(const std::string &path, std::string &text);

}  // namespace peq_settings

#endif  // PEQ_TOOLS_PROFILE_FILE_H
