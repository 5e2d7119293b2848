// audio_file.cpp - libsndfile reading and writing, formats, atomic output.
#include "audio_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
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

// Container for an extension, from libsndfile's own list plus common aliases.
int container_for(const std::string &path, int &implied_subtype) {
    std::string ext = extension_of(path);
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

bool valid(int format, int channels, int samplerate) {
    SF_INFO i{};
    i.format = format;
    i.channels = channels;
    i.samplerate = samplerate;
    return sf_format_check(&i) != 0;
}

}  // namespace

InputFile::InputFile(const std::string &path) : path_(path) {
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0) fail(path + ": " + std::strerror(errno));
    if (S_ISDIR(st.st_mode)) fail(path + ": is a directory, not an audio file");
    file_ = sf_open(path.c_str(), SFM_READ, &info_);
    if (!file_) fail(path + ": cannot read as audio: " + sf_strerror(nullptr));
    if (info_.channels < 1 || info_.channels > 8) {
        const int ch = info_.channels;
        sf_close(file_);
        file_ = nullptr;
        fail(path + ": " + std::to_string(ch) + " channels; the equaliser takes 1 to 8");
    }
    // Floating-point sources read as integers scale to the integer's full
    // range. Setting it makes libsndfile read the whole file once for its
    // peak, so integer PCM, which it does not affect, goes without.
    switch (info_.format & SF_FORMAT_SUBMASK) {
        case SF_FORMAT_PCM_S8:
        case SF_FORMAT_PCM_U8:
        case SF_FORMAT_PCM_16:
        case SF_FORMAT_PCM_24:
        case SF_FORMAT_PCM_32: break;
        default: sf_command(file_, SFC_SET_SCALE_FLOAT_INT_READ, nullptr, SF_TRUE);
    }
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

sf_count_t InputFile::read(int16_t *out, sf_count_t frames) {
    const sf_count_t n = sf_readf_short(file_, out, frames);
    if (n < frames && sf_error(file_) != SF_ERR_NO_ERROR) {
        fail(path_ + ": read error: " + sf_strerror(file_));
    }
    return n;
}

sf_count_t InputFile::read(int32_t *out, sf_count_t frames) {
    const sf_count_t n = sf_readf_int(file_, out, frames);
    if (n < frames && sf_error(file_) != SF_ERR_NO_ERROR) {
        fail(path_ + ": read error: " + sf_strerror(file_));
    }
    return n;
}

int output_format(const std::string &path, const SF_INFO &input, const std::string &subtype) {
    int implied = 0;
    const int container = container_for(path, implied);
    if (container == 0) {
        fail(path + ": unknown output format '." + extension_of(path) +
             "' (use an extension such as .wav, .flac, .aiff, .caf, .w64, .ogg)");
    }
    if (!subtype.empty()) {
        const std::string want = lower(subtype);
        for (const Subtype &s : kSubtypes) {
            if (want != s.name) continue;
            if (!valid(container | s.format, input.channels, input.samplerate)) {
                fail(path + ": the container cannot hold subtype " + subtype + " with " +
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
    candidates.push_back(in_sub);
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
    if (!deep) candidates.insert(candidates.begin() + (implied ? 2 : 1), SF_FORMAT_PCM_16);
    for (int f : candidates) {
        if (valid(container | f, input.channels, input.samplerate)) return container | f;
    }
    fail(path + ": this container cannot hold " + std::to_string(input.channels) + " channels at " +
         std::to_string(input.samplerate) + " Hz");
}

std::string subtype_names() {
    std::string r;
    for (const Subtype &s : kSubtypes) {
        if (!r.empty()) r += ", ";
        r += s.name;
    }
    return r;
}

OutputFile::OutputFile(const std::string &path, int format, int channels, int samplerate)
    : path_(path) {
    const size_t slash = path.find_last_of('/');
    const std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::string pattern = dir + "." + base + ".XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = ::mkstemp(name.data());
    if (fd < 0) fail(path + ": cannot create a file in its directory: " + std::strerror(errno));
    temp_ = name.data();
    // mkstemp makes the file private; give it the permissions a new file gets.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
    SF_INFO info{};
    info.format = format;
    info.channels = channels;
    info.samplerate = samplerate;
    file_ = sf_open_fd(fd, SFM_WRITE, &info, SF_TRUE);
    if (!file_) {
        const std::string why = sf_strerror(nullptr);
        ::close(fd);
        discard();
        fail(path + ": cannot write: " + why);
    }
}

OutputFile::~OutputFile() { discard(); }

void OutputFile::discard() noexcept {
    if (file_) {
        sf_close(file_);
        file_ = nullptr;
    }
    if (!temp_.empty()) {
        ::unlink(temp_.c_str());
        temp_.clear();
    }
}

void OutputFile::write(const int16_t *in, sf_count_t frames) {
    if (sf_writef_short(file_, in, frames) != frames) {
        fail(path_ + ": write error: " + sf_strerror(file_));
    }
}

void OutputFile::write(const int32_t *in, sf_count_t frames) {
    if (sf_writef_int(file_, in, frames) != frames) {
        fail(path_ + ": write error: " + sf_strerror(file_));
    }
}

void OutputFile::commit() {
    const int rc = sf_close(file_);
    file_ = nullptr;
    if (rc != 0) fail(path_ + ": cannot finish the file: " + sf_error_number(rc));
    if (std::rename(temp_.c_str(), path_.c_str()) != 0) {
        fail(path_ + ": cannot move the finished file into place: " + std::strerror(errno));
    }
    temp_.clear();
}

void write_file_atomic(const std::string &path, const std::string &text) {
    const size_t slash = path.find_last_of('/');
    const std::string pattern = (slash == std::string::npos ? "." + path
                                                            : path.substr(0, slash + 1) + "." +
                                                                  path.substr(slash + 1)) + ".XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = ::mkstemp(name.data());
    if (fd < 0) fail(path + ": cannot create a file in its directory: " + std::strerror(errno));
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n <= 0) {
            const int e = errno;
            ::close(fd);
            ::unlink(name.data());
            fail(path + ": write error: " + std::strerror(e));
        }
        done += static_cast<size_t>(n);
    }
    if (::close(fd) != 0 || std::rename(name.data(), path.c_str()) != 0) {
        const int e = errno;
        ::unlink(name.data());
        fail(path + ": cannot write: " + std::strerror(e));
    }
}

bool same_file(const std::string &a, const std::string &b) {
    struct stat sa{}, sb{};
    if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace peq_tool
