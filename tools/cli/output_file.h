// output_file.h - where an output file goes and how it gets there: complete
// or not at all for files, in place for devices and FIFOs, and no temporary
// left behind by an error or by a signal that ends the process.
#ifndef PEQ_TOOLS_OUTPUT_FILE_H
#define PEQ_TOOLS_OUTPUT_FILE_H

#include <string>

namespace peq_tool {

// One output, opened for writing on fd(). What `path` names decides how:
//  - nothing, or a regular file: a temporary file beside it, which commit()
//    renames over it. A file it replaces keeps its permission bits and, as
//    far as the user may set them, its owner and group.
//  - a symbolic link (a chain of them): the same at the file the link leads
//    to; the link stays a link.
//  - a device, FIFO or socket: that node itself, written in place with no
//    temporary and no rename (the path is never replaced by a regular file).
//  - a directory: an error.
// Destroyed without commit (an error), the temporary is removed and `path`
// is untouched. While a temporary exists, every signal whose default action
// ends the process removes it first and says so on stderr, then ends the
// process as the signal would have (its exit status reports the signal).
class OutputTarget {
public:
    explicit OutputTarget(const std::string &path);  // throws naming `path`
    ~OutputTarget();
    OutputTarget(const OutputTarget &) = delete;
    OutputTarget &operator=(const OutputTarget &) = delete;

    int fd() const { return fd_; }
    bool in_place() const { return in_place_; }  // no temporary, no rename
    // Writes all of `size` bytes or throws naming the path.
    void write_all(const void *data, size_t size);
    // Closes the descriptor and moves the temporary into place; throws naming
    // the path (the temporary is then removed).
    void commit();

private:
    void discard() noexcept;
    std::string path_;   // as the user gave it, for messages
    std::string final_;  // the file written or replaced, symlinks resolved
    std::string temp_;   // the temporary, empty when writing in place
    int fd_ = -1;
    int slot_ = -1;      // in the signal handler's table of temporaries
    bool in_place_ = false;
};

// Writes `text` to `path` through an OutputTarget.
void write_file_atomic(const std::string &path, const std::string &text);

// Opens /dev/null on any of descriptors 0, 1, 2 that is closed, in the
// direction that makes every use fail (read-only for output, write-only for
// input): an output file opened later can then never become standard output
// by accident, and writing to a closed standard output is still an error.
void guard_standard_descriptors();

// Flushes and closes stdout; on any write error so far prints one line
// ("peq: error: standard output: ...") on stderr and returns 1, else `status`.
int finish_standard_output(int status);

}  // namespace peq_tool

#endif  // PEQ_TOOLS_OUTPUT_FILE_H
