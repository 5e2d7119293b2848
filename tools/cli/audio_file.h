// audio_file.h - audio files through libsndfile: a streaming reader, the
// output format that a file name and the input imply, and a writer that
// appears under its name only once it is complete.
#ifndef PEQ_TOOLS_AUDIO_FILE_H
#define PEQ_TOOLS_AUDIO_FILE_H

#include <sndfile.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "output_file.h"

namespace peq_tool {

// Raw PCM has no header: its rate, channels and encoding come from the user.
struct RawFormat {
    int samplerate = 0;
    int channels = 0;
    int subtype = 0;  // SF_FORMAT_PCM_16, ...; 0 means the stream has a header
};

// Samples are exchanged with the equaliser as integers at full scale
// (int16 or int32). Integer encodings go through libsndfile's own integer
// conversions; floating-point and lossy encodings (float, double, Vorbis,
// Opus, MPEG) go through doubles in which +-1.0 is full scale, scaled here
// by 2^15 or 2^31, rounded and saturated, so that a -20 dBFS source stays
// at -20 dBFS whichever way it is stored.
bool decodes_to_float(int format);

class InputFile {
public:
    // `path` "-" reads standard input. Throws naming the file.
    explicit InputFile(const std::string &path, const RawFormat &raw = RawFormat{});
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

    SNDFILE *handle() const { return file_; }
    const std::string &path() const { return path_; }
    // The frames the file's header promises, or -1 where it does not say
    // (a stream written to a pipe, a lossy codec's estimate). Compared with
    // the frames read, it tells a cut file from a complete one.
    sf_count_t promised_frames() const { return promised_; }

private:
    template <typename T>
    sf_count_t read_scaled(T *out, sf_count_t frames);
    std::string path_;
    SNDFILE *file_ = nullptr;
    SF_INFO info_{};
    bool through_float_ = false;
    std::vector<double> scratch_;
    sf_count_t promised_ = -1;
};

// The libsndfile format for `path`: the container named by its extension
// (as sox does: .wav, .flac, .aiff, ...), with `subtype` ("pcm_16", "pcm_24",
// "float", ...) or, when empty, the input's encoding if the container holds it,
// else the nearest PCM depth. Throws naming the file or subtype.
int output_format(const std::string &path, const SF_INFO &input, const std::string &subtype);

// The same from a container name given on its own (--format wav, flac,
// ogg, opus, mp3, aiff, raw, ...); `label` names the output in errors.
int output_format_named(const std::string &name, const std::string &label, const SF_INFO &input,
                        const std::string &subtype);

// Subtype names accepted by output_format, for help texts.
std::string subtype_names();
// Container names (extensions) accepted, for help texts and errors.
std::string container_names();
// The usual file extension of a libsndfile format ("wav", "flac", "opus", ...).
std::string extension_for(int format);
// True when the name's extension is one of the containers above.
bool audio_extension(const std::string &path);
// SF_FORMAT_PCM_16, ... for a subtype name; 0 when unknown.
int subtype_named(const std::string &name);

// An audio file written through an OutputTarget (see output_file.h): into a
// temporary beside the file `path` names, renamed over it by commit(), or in
// place on a device or FIFO. Destroyed without commit (an error), the
// temporary file is removed and `path` is untouched.
// `path` "-" writes standard output directly (no temporary, nothing to
// rename); the format's container must then be one libsndfile can stream.
class OutputFile {
public:
    OutputFile(const std::string &path, int format, int channels, int samplerate);
    ~OutputFile();
    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;

    void write(const int16_t *in, sf_count_t frames);
    void write(const int32_t *in, sf_count_t frames);
    void commit();
    SNDFILE *handle() const { return file_; }
    // Written in place: standard output, a device or a FIFO (nothing there
    // to read back).
    bool in_place() const { return !target_ || target_->in_place(); }

private:
    template <typename T>
    void write_scaled(const T *in, sf_count_t frames);
    std::string path_;
    std::unique_ptr<OutputTarget> target_;  // none for standard output
    SNDFILE *file_ = nullptr;
    int channels_ = 0;
    bool through_float_ = false;
    std::vector<double> scratch_;
};


// True when both names lead to the same existing file (links included).
bool same_file(const std::string &a, const std::string &b);

}  // namespace peq_tool

#endif  // PEQ_TOOLS_AUDIO_FILE_H
