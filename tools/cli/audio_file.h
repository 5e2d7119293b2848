// audio_file.h - audio files through libsndfile: a streaming reader, the
// output format that a file name and the input imply, and a writer that
// appears under its name only once it is complete.
#ifndef PEQ_TOOLS_AUDIO_FILE_H
#define PEQ_TOOLS_AUDIO_FILE_H

#include <sndfile.h>

#include <cstdint>
#include <string>

namespace peq_tool {

class InputFile {
public:
    explicit InputFile(const std::string &path);  // throws naming the file
    ~InputFile();
    InputFile(const InputFile &) = delete;
    InputFile &operator=(const InputFile &) = delete;

    const SF_INFO &info() const { return info_; }
    // Bits per sample of the source's own encoding (8, 16, 24, 32, 64 for
    // doubles, 16 for lossy codecs).
    int source_bits() const;
    // Interleaved frames into `out`; fewer than asked only at the end.
    sf_count_t read(int16_t *out, sf_count_t frames);
    sf_count_t read(int32_t *out, sf_count_t frames);

private:
    std::string path_;
    SNDFILE *file_ = nullptr;
    SF_INFO info_{};
};

// The libsndfile format for `path`: the container named by its extension
// (as sox does: .wav, .flac, .aiff, ...), with `subtype` ("pcm_16", "pcm_24",
// "float", ...) or, when empty, the input's encoding if the container holds it,
// else the nearest PCM depth. Throws naming the file or subtype.
int output_format(const std::string &path, const SF_INFO &input, const std::string &subtype);

// Subtype names accepted by output_format, for help texts.
std::string subtype_names();

// Writes into a temporary file beside `path`; commit() closes it and renames
// it to `path`. Destroyed without commit (an error, an interrupt), the
// temporary file is removed and `path` is untouched.
class OutputFile {
public:
    OutputFile(const std::string &path, int format, int channels, int samplerate);
    ~OutputFile();
    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;

    void write(const int16_t *in, sf_count_t frames);
    void write(const int32_t *in, sf_count_t frames);
    void commit();

private:
    void discard() noexcept;
    std::string path_;
    std::string temp_;
    SNDFILE *file_ = nullptr;
};

// Writes `text` to a temporary file beside `path` and renames it into place.
void write_file_atomic(const std::string &path, const std::string &text);

// True when both names lead to the same existing file (links included).
bool same_file(const std::string &a, const std::string &b);

}  // namespace peq_tool

#endif  // PEQ_TOOLS_AUDIO_FILE_H
