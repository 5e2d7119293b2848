// audio_file.cpp - libsndfile reading and writing, formats, atomic output.
#include "audio_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace peq_tool {

namespace {

[[noreturn]] void fail(const std::string &message) { throw std::runtime_error(message); }

std::string lower(std::string t) {
    for (char &c : t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return t;
}

std::string extension_of(const std::string &path) {
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    return lower(path.substr(dot + 1));
}

struct Subtype {
    const char *name;
    int format;
};
constexpr Subtype kSubtypes[] = {
    {"pcm_s8", SF_FORMAT_PCM_S8}, {"pcm_u8", SF_FORMAT_PCM_U8},  {"pcm_16", SF_FORMAT_PCM_16},
    {"pcm_24", SF_FORMAT_PCM_24}, {"pcm_32", SF_FORMAT_PCM_32},  {"float", SF_FORMAT_FLOAT},
    {"double", SF_FORMAT_DOUBLE}, {"ulaw", SF_FORMAT_ULAW},      {"alaw", SF_FORMAT_ALAW},
    {"vorbis", SF_FORMAT_VORBIS}, {"opus", SF_FORMAT_OPUS},
    {"mp3", SF_FORMAT_MPEG_LAYER_III},
};

// Container for a name (an extension without its dot), from libsndfile's
// own list plus common aliases.
int container_named(std::string ext, int &implied_subtype) {
    ext = lower(ext);
    implied_subtype = 0;
    if (ext == "aif") ext = "aiff";
    if (ext == "snd") ext = "au";
    if (ext == "ogg") ext = "oga";
    if (ext == "opus") {
        ext = "oga";
        implied_subtype = SF_FORMAT_OPUS;
    }
    if (ext == "mp3") {
        ext = "m1a";
        implied_subtype = SF_FORMAT_MPEG_LAYER_III;
    }
    if (ext.empty()) return 0;
    int count = 0;
    sf_command(nullptr, SFC_GET_FORMAT_MAJOR_COUNT, &count, sizeof count);
    for (int i = 0; i < count; ++i) {
        SF_FORMAT_INFO f{};
        f.format = i;
        if (sf_command(nullptr, SFC_GET_FORMAT_MAJOR, &f, sizeof f) == 0 && f.extension &&
            ext == f.extension) {
            return f.format;
        }
    }
    return 0;
}

// Codecs that only their own container carries: another container gets PCM.
bool native_container(int container, int subtype) {
    switch (subtype) {
        case SF_FORMAT_VORBIS:
        case SF_FORMAT_OPUS: return container == SF_FORMAT_OGG;
        case SF_FORMAT_MPEG_LAYER_I:
        case SF_FORMAT_MPEG_LAYER_II:
        case SF_FORMAT_MPEG_LAYER_III: return container == SF_FORMAT_MPEG;
        default: return true;
    }
}

int choose_format(int container, int implied, const std::string &label, const SF_INFO &input,
                  const std::string &subtype);

bool valid(int format, int channels, int samplerate) {
    SF_INFO i{};
    i.format = format;
    i.channels = channels;
    i.samplerate = samplerate;
    return sf_format_check(&i) != 0;
}

}  // namespace

namespace {

void put_le(std::vector<unsigned char> &b, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) b.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

// RIFF/WAVE with a PCM or IEEE-float fmt chunk and both lengths 0xFFFFFFFF
// ("until the end of the stream").
void write_streaming_wav_header(int fd, int format, int channels, int samplerate, const std::string &label) {
    int bits = 0;
    int tag = 1;  // WAVE_FORMAT_PCM
    switch (format & SF_FORMAT_SUBMASK) {
        case SF_FORMAT_PCM_U8: bits = 8; break;
        case SF_FORMAT_PCM_16: bits = 16; break;
        case SF_FORMAT_PCM_24: bits = 24; break;
        case SF_FORMAT_PCM_32: bits = 32; break;
        case SF_FORMAT_FLOAT: bits = 32; tag = 3; break;  // WAVE_FORMAT_IEEE_FLOAT
        case SF_FORMAT_DOUBLE: bits = 64; tag = 3; break;
        default: fail(label + ": into a pipe WAV takes pcm_u8, pcm_16, pcm_24, pcm_32, float or double");
    }
    const uint32_t align = static_cast<uint32_t>(channels * bits / 8);
    std::vector<unsigned char> h;
    for (char c : std::string("RIFF")) h.push_back(static_cast<unsigned char>(c));
    put_le(h, 0xFFFFFFFFu, 4);
    for (char c : std::string("WAVEfmt ")) h.push_back(static_cast<unsigned char>(c));
    put_le(h, 16, 4);
    put_le(h, static_cast<uint32_t>(tag), 2);
    put_le(h, static_cast<uint32_t>(channels), 2);
    put_le(h, static_cast<uint32_t>(samplerate), 4);
    put_le(h, static_cast<uint32_t>(samplerate) * align, 4);
    put_le(h, align, 2);
    put_le(h, static_cast<uint32_t>(bits), 2);
    for (char c : std::string("data")) h.push_back(static_cast<unsigned char>(c));
    put_le(h, 0xFFFFFFFFu, 4);
    size_t done = 0;
    while (done < h.size()) {
        const ssize_t n = ::write(fd, h.data() + done, h.size() - done);
        if (n <= 0) fail(label + ": write error: " + std::strerror(errno));
        done += static_cast<size_t>(n);
    }
}

}  // namespace

bool decodes_to_float(int format) {
    switch (format & SF_FORMAT_SUBMASK) {
        case SF_FORMAT_FLOAT:
        case SF_FORMAT_DOUBLE:
        case SF_FORMAT_VORBIS:
        case SF_FORMAT_OPUS:
        case SF_FORMAT_MPEG_LAYER_I:
        case SF_FORMAT_MPEG_LAYER_II:
        case SF_FORMAT_MPEG_LAYER_III: return true;
        default: return false;
    }
}

namespace {

// Full scale of the integer sample type: 2^15 or 2^31.
template <typename T>
constexpr double full_scale() {
    return sizeof(T) == 2 ? 32768.0 : 2147483648.0;
}

// x * full scale, rounded to nearest, saturated to the type's range. NaN
// becomes 0.
template <typename T>
T to_int(double x) {
    constexpr double top = full_scale<T>() - 1.0;
    const double v = x * full_scale<T>();
    if (!(v == v)) return 0;
    if (v >= top) return static_cast<T>(top);
    if (v <= -full_scale<T>()) return static_cast<T>(-full_scale<T>());
    return static_cast<T>(std::lrint(v));
}

// Bytes per sample of the PCM-like encodings whose data length gives the
// frame count; 0 for the others.
int pcm_bytes(int subtype) {
    switch (subtype) {
        case SF_FORMAT_PCM_S8:
        case SF_FORMAT_PCM_U8:
        case SF_FORMAT_ULAW:
        case SF_FORMAT_ALAW: return 1;
        case SF_FORMAT_PCM_16: return 2;
        case SF_FORMAT_PCM_24: return 3;
        case SF_FORMAT_PCM_32:
        case SF_FORMAT_FLOAT: return 4;
        case SF_FORMAT_DOUBLE: return 8;
        default: return 0;
    }
}

// The frame count a file's header states. libsndfile shortens the count of
// a WAV or AIFF file to what the file holds, so for those the data chunk's
// own length is read; streaming writers put a placeholder there (0,
// 0xFFFFFFFF as ffmpeg does, 0x7FFFF000 as sox does), which says nothing.
// MPEG counts are estimates from the bit rate; raw PCM has no header.
// -1: not stated.
sf_count_t header_frames(SNDFILE *file, const SF_INFO &info) {
    const int major = info.format & SF_FORMAT_TYPEMASK;
    const int sub = info.format & SF_FORMAT_SUBMASK;
    if (major == SF_FORMAT_RAW || sub == SF_FORMAT_MPEG_LAYER_I || sub == SF_FORMAT_MPEG_LAYER_II ||
        sub == SF_FORMAT_MPEG_LAYER_III) {
        return -1;
    }
    const char *chunk = major == SF_FORMAT_WAV || major == SF_FORMAT_WAVEX ? "data"
                        : major == SF_FORMAT_AIFF                          ? "SSND"
                                                                           : nullptr;
    const int bytes = pcm_bytes(sub);
    if (chunk && bytes) {
        SF_CHUNK_INFO ci{};
        std::snprintf(ci.id, sizeof ci.id, "%s", chunk);
        ci.id_size = 4;
        SF_CHUNK_ITERATOR *it = sf_get_chunk_iterator(file, &ci);
        if (it && sf_get_chunk_size(it, &ci) == SF_ERR_NO_ERROR) {
            // The AIFF sound data chunk starts with an offset and a block size.
            const int64_t head = major == SF_FORMAT_AIFF ? 8 : 0;
            const int64_t len = ci.datalen;
            if (len == 0 || len == 0xFFFFFFFF || len == 0x7FFFF000 || len < head) return -1;
            return (len - head) / (static_cast<int64_t>(bytes) * info.channels);
        }
    }
    if (info.frames == SF_COUNT_MAX || info.frames < 0) return -1;
    return info.frames;
}

}  // namespace

InputFile::InputFile(const std::string &path, const RawFormat &raw) : path_(path) {
    const bool stdin_ = path == "-";
    if (stdin_) path_ = "standard input";
    if (raw.subtype != 0) {
        info_.format = SF_FORMAT_RAW | raw.subtype;
        info_.channels = raw.channels;
        info_.samplerate = raw.samplerate;
        if (!sf_format_check(&info_)) {
            fail(path_ + ": --raw-in: libsndfile cannot read raw " + std::to_string(raw.channels) +
                 " channels at " + std::to_string(raw.samplerate) + " Hz in that encoding");
        }
    }
    if (stdin_) {
        file_ = sf_open_fd(STDIN_FILENO, SFM_READ, &info_, SF_FALSE);
    } else {
        struct stat st{};
        if (::stat(path.c_str(), &st) != 0) fail(path + ": " + std::strerror(errno));
        if (S_ISDIR(st.st_mode)) fail(path + ": is a directory, not an audio file");
        file_ = sf_open(path.c_str(), SFM_READ, &info_);
    }
    if (!file_) {
        fail(path_ + ": cannot read as audio: " + sf_strerror(nullptr) +
             (stdin_ && raw.subtype == 0 && sf_error(nullptr) == SF_ERR_UNRECOGNISED_FORMAT
                  ? " (for raw PCM give --raw-in RATE:CHANNELS[:SUBTYPE])"
                  : ""));
    }
    if (info_.channels < 1 || info_.channels > 8) {
        const int ch = info_.channels;
        sf_close(file_);
        file_ = nullptr;
        fail(path_ + ": " + std::to_string(ch) + " channels; the equaliser takes 1 to 8");
    }
    through_float_ = decodes_to_float(info_.format);
    promised_ = header_frames(file_, info_);
}

InputFile::~InputFile() {
    if (file_) sf_close(file_);
}

int InputFile::source_bits() const {
    switch (info_.format & SF_FORMAT_SUBMASK) {
        case SF_FORMAT_PCM_S8:
        case SF_FORMAT_PCM_U8:
        case SF_FORMAT_DPCM_8: return 8;
        case SF_FORMAT_PCM_24:
        case SF_FORMAT_DWVW_24:
        case SF_FORMAT_ALAC_20:
        case SF_FORMAT_ALAC_24: return 24;
        case SF_FORMAT_PCM_32:
        case SF_FORMAT_FLOAT:
        case SF_FORMAT_ALAC_32: return 32;
        case SF_FORMAT_DOUBLE: return 64;
        default: return 16;
    }
}

template <typename T>
sf_count_t InputFile::read_scaled(T *out, sf_count_t frames) {
    sf_count_t n;
    if (through_float_) {
        scratch_.resize(static_cast<size_t>(frames * info_.channels));
        n = sf_readf_double(file_, scratch_.data(), frames);
        const size_t count = static_cast<size_t>(std::max<sf_count_t>(n, 0) * info_.channels);
        for (size_t i = 0; i < count; ++i) out[i] = to_int<T>(scratch_[i]);
    } else if constexpr (sizeof(T) == 2) {
        n = sf_readf_short(file_, out, frames);
    } else {
        n = sf_readf_int(file_, out, frames);
    }
    if (n < frames && sf_error(file_) != SF_ERR_NO_ERROR) {
        fail(path_ + ": read error: " + sf_strerror(file_));
    }
    return n;
}

sf_count_t InputFile::read(int16_t *out, sf_count_t frames) { return read_scaled(out, frames); }
sf_count_t InputFile::read(int32_t *out, sf_count_t frames) { return read_scaled(out, frames); }

namespace {

int choose_format(int container, int implied, const std::string &label, const SF_INFO &input,
                  const std::string &subtype) {
    if (!subtype.empty()) {
        const std::string want = lower(subtype);
        for (const Subtype &s : kSubtypes) {
            if (want != s.name) continue;
            if (!valid(container | s.format, input.channels, input.samplerate)) {
                fail(label + ": the container cannot hold subtype " + subtype + " with " +
                     std::to_string(input.channels) + " channels at " +
                     std::to_string(input.samplerate) + " Hz");
            }
            return container | s.format;
        }
        fail("--subtype " + subtype + ": unknown subtype (" + subtype_names() + ")");
    }
    const int in_sub = input.format & SF_FORMAT_SUBMASK;
    std::vector<int> candidates;
    if (implied) candidates.push_back(implied);
    // A lossy codec stays only in its own container (libsndfile accepts, for
    // example, MPEG in WAV as a format but cannot encode it); elsewhere the
    // decoded audio is stored as PCM.
    if (native_container(container, in_sub)) candidates.push_back(in_sub);
    switch (in_sub) {
        case SF_FORMAT_PCM_S8: candidates.push_back(SF_FORMAT_PCM_U8); break;
        case SF_FORMAT_PCM_U8: candidates.push_back(SF_FORMAT_PCM_S8); break;
        case SF_FORMAT_DOUBLE: candidates.push_back(SF_FORMAT_FLOAT); break;
        case SF_FORMAT_ALAC_20:
        case SF_FORMAT_ALAC_24:
        case SF_FORMAT_DWVW_24: candidates.push_back(SF_FORMAT_PCM_24); break;
        case SF_FORMAT_ALAC_32: candidates.push_back(SF_FORMAT_PCM_32); break;
        default: break;
    }
    for (int f : {SF_FORMAT_PCM_24, SF_FORMAT_PCM_16, SF_FORMAT_VORBIS, SF_FORMAT_MPEG_LAYER_III}) {
        candidates.push_back(f);
    }
    // A source of 16 bits or fewer (or a lossy codec) should not grow to 24 bits.
    const bool deep = in_sub == SF_FORMAT_PCM_24 || in_sub == SF_FORMAT_PCM_32 ||
                      in_sub == SF_FORMAT_FLOAT || in_sub == SF_FORMAT_DOUBLE;
    if (!deep) {
        size_t at = 0;
        while (at < candidates.size() && (candidates[at] == implied || candidates[at] == in_sub)) ++at;
        candidates.insert(candidates.begin() + static_cast<long>(at), SF_FORMAT_PCM_16);
    }
    for (int f : candidates) {
        if (!native_container(container, f)) continue;
        if (valid(container | f, input.channels, input.samplerate)) return container | f;
    }
    fail(label + ": this container cannot hold " + std::to_string(input.channels) + " channels at " +
         std::to_string(input.samplerate) + " Hz");
}

}  // namespace

int output_format(const std::string &path, const SF_INFO &input, const std::string &subtype) {
    int implied = 0;
    const std::string ext = extension_of(path);
    const int container = container_named(ext, implied);
    if (container == 0) {
        if (ext.empty()) {
            fail(path + ": the name has no extension to choose the output format by; use one of " +
                 container_names() + " (or --format)");
        }
        fail(path + ": unknown output format '." + ext + "'; use one of " + container_names());
    }
    return choose_format(container, implied, path, input, subtype);
}

int output_format_named(const std::string &name, const std::string &label, const SF_INFO &input,
                        const std::string &subtype) {
    int implied = 0;
    const int container = container_named(name, implied);
    if (container == 0) fail("--format " + name + ": unknown format; use one of " + container_names());
    return choose_format(container, implied, label, input, subtype);
}

std::string subtype_names() {
    std::string r;
    for (const Subtype &s : kSubtypes) {
        if (!r.empty()) r += ", ";
        r += s.name;
    }
    return r;
}

std::string container_names() {
    std::string r = "wav, flac, ogg, opus, mp3, aiff";
    int count = 0;
    sf_command(nullptr, SFC_GET_FORMAT_MAJOR_COUNT, &count, sizeof count);
    for (int i = 0; i < count; ++i) {
        SF_FORMAT_INFO f{};
        f.format = i;
        if (sf_command(nullptr, SFC_GET_FORMAT_MAJOR, &f, sizeof f) != 0 || !f.extension) continue;
        const std::string e = f.extension;
        if (e == "wav" || e == "flac" || e == "oga" || e == "aiff" || e == "m1a") continue;
        if ((r + ",").find(" " + e + ",") != std::string::npos) continue;  // MAT4 and MAT5 share one
        r += ", " + e;
    }
    return r;
}

std::string extension_for(int format) {
    const int major = format & SF_FORMAT_TYPEMASK;
    if (major == SF_FORMAT_OGG) return (format & SF_FORMAT_SUBMASK) == SF_FORMAT_OPUS ? "opus" : "ogg";
    if (major == SF_FORMAT_MPEG) return "mp3";
    if (major == SF_FORMAT_WAVEX) return "wav";
    int count = 0;
    sf_command(nullptr, SFC_GET_FORMAT_MAJOR_COUNT, &count, sizeof count);
    for (int i = 0; i < count; ++i) {
        SF_FORMAT_INFO f{};
        f.format = i;
        if (sf_command(nullptr, SFC_GET_FORMAT_MAJOR, &f, sizeof f) == 0 && f.format == major && f.extension) {
            return f.extension;
        }
    }
    return "wav";
}

bool audio_extension(const std::string &path) {
    int implied = 0;
    return container_named(extension_of(path), implied) != 0;
}

int subtype_named(const std::string &name) {
    const std::string want = lower(name);
    for (const Subtype &s : kSubtypes) {
        if (want == s.name) return s.format;
    }
    return 0;
}

OutputFile::OutputFile(const std::string &path, int format, int channels, int samplerate)
    : path_(path), channels_(channels), through_float_(decodes_to_float(format)) {
    SF_INFO info{};
    info.format = format;
    info.channels = channels;
    info.samplerate = samplerate;
    int fd = STDOUT_FILENO;
    if (path == "-") {
        path_ = "standard output";
    } else {
        target_ = std::make_unique<OutputTarget>(path);
        fd = target_->fd();
    }
    const int major = format & SF_FORMAT_TYPEMASK;
    if (::lseek(fd, 0, SEEK_CUR) < 0 && errno == ESPIPE &&
        (major == SF_FORMAT_WAV || major == SF_FORMAT_WAVEX)) {
        // libsndfile cannot write WAV into a pipe or FIFO (it seeks back to
        // fill in the lengths): a header with open lengths, as streaming
        // tools write it, and the samples after it as raw little-endian PCM.
        write_streaming_wav_header(fd, format, channels, samplerate, path_);
        info.format = SF_FORMAT_RAW | (format & SF_FORMAT_SUBMASK) | SF_ENDIAN_LITTLE;
    }
    // The descriptor stays the target's: it closes it and checks the close.
    file_ = sf_open_fd(fd, SFM_WRITE, &info, SF_FALSE);
    if (!file_) {
        if (!target_) {
            fail(path_ + ": cannot write " + extension_for(format) + " here: " + sf_strerror(nullptr) +
                 " (into a pipe use --format wav, flac, ogg, opus, mp3, au or raw)");
        }
        fail(path + ": cannot write: " + sf_strerror(nullptr));
    }
}

OutputFile::~OutputFile() {
    if (file_) sf_close(file_);
}

template <typename T>
void OutputFile::write_scaled(const T *in, sf_count_t frames) {
    sf_count_t n;
    if (through_float_) {
        // Exact in a double: libsndfile rounds to float itself for float
        // files, and its encoders take normalised samples.
        constexpr double scale = 1.0 / full_scale<T>();
        const size_t count = static_cast<size_t>(frames * channels_);
        scratch_.resize(count);
        for (size_t i = 0; i < count; ++i) scratch_[i] = in[i] * scale;
        n = sf_writef_double(file_, scratch_.data(), frames);
    } else if constexpr (sizeof(T) == 2) {
        n = sf_writef_short(file_, in, frames);
    } else {
        n = sf_writef_int(file_, in, frames);
    }
    if (n != frames) fail(path_ + ": write error: " + sf_strerror(file_));
}

void OutputFile::write(const int16_t *in, sf_count_t frames) { write_scaled(in, frames); }
void OutputFile::write(const int32_t *in, sf_count_t frames) { write_scaled(in, frames); }

void OutputFile::commit() {
    const int rc = sf_close(file_);
    file_ = nullptr;
    if (rc != 0) fail(path_ + ": cannot finish the file: " + sf_error_number(rc));
    if (target_) target_->commit();
}

bool same_file(const std::string &a, const std::string &b) {
    struct stat sa{}, sb{};
    if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace peq_tool
