// pcm_tool.cpp - the plugin's float <-> 32-bit PCM exchange (lv2/pcm.h) as a
// file converter, and a sample-exact comparison, for the host tests:
//   peq_lv2_pcm to-pcm32 IN OUT   float (or any) WAV -> 32-bit PCM WAV
//   peq_lv2_pcm to-float IN OUT   32-bit PCM WAV -> float WAV
//   peq_lv2_pcm compare A B       same channels, rate, length and the same
//                                 float bits in every sample, else exit 1
//   peq_lv2_pcm aligned REC REF   a recording REC holds REF's audio from its
//                                 first non-zero frame to its last, bit for
//                                 bit, at some offset (a live graph adds
//                                 silence before and after)
#include <sndfile.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "pcm.h"

namespace {

struct Audio {
    SF_INFO info{};
    std::vector<float> f;    // when read as float
    std::vector<int32_t> i;  // when read as int
};

bool read(const char *path, bool as_float, Audio &a) {
    SNDFILE *sf = sf_open(path, SFM_READ, &a.info);
    if (sf == nullptr) {
        std::fprintf(stderr, "peq_lv2_pcm: %s: %s\n", path, sf_strerror(nullptr));
        return false;
    }
    const size_t n = static_cast<size_t>(a.info.frames) * static_cast<size_t>(a.info.channels);
    sf_count_t got;
    if (as_float) {
        // Raw float samples: no normalisation, no clipping.
        sf_command(sf, SFC_SET_NORM_FLOAT, nullptr, SF_FALSE);
        a.f.resize(n);
        got = sf_readf_float(sf, a.f.data(), a.info.frames);
    } else {
        if ((a.info.format & SF_FORMAT_SUBMASK) != SF_FORMAT_PCM_32) {
            std::fprintf(stderr, "peq_lv2_pcm: %s: not 32-bit PCM\n", path);
            sf_close(sf);
            return false;
        }
        a.i.resize(n);
        got = sf_readf_int(sf, a.i.data(), a.info.frames);
    }
    sf_close(sf);
    if (got != a.info.frames) {
        std::fprintf(stderr, "peq_lv2_pcm: %s: short read\n", path);
        return false;
    }
    return true;
}

bool write(const char *path, const SF_INFO &like, int subtype, const float *f, const int32_t *i) {
    SF_INFO info{};
    info.samplerate = like.samplerate;
    info.channels = like.channels;
    info.format = SF_FORMAT_WAV | subtype;
    SNDFILE *sf = sf_open(path, SFM_WRITE, &info);
    if (sf == nullptr) {
        std::fprintf(stderr, "peq_lv2_pcm: %s: %s\n", path, sf_strerror(nullptr));
        return false;
    }
    if (f != nullptr) sf_command(sf, SFC_SET_NORM_FLOAT, nullptr, SF_FALSE);
    const sf_count_t put = f != nullptr ? sf_writef_float(sf, f, like.frames) : sf_writef_int(sf, i, like.frames);
    const bool ok = put == like.frames && sf_close(sf) == 0;
    if (!ok) std::fprintf(stderr, "peq_lv2_pcm: %s: write error\n", path);
    return ok;
}

int compare(const char *a_path, const char *b_path) {
    Audio a, b;
    if (!read(a_path, true, a) || !read(b_path, true, b)) return 2;
    if (a.info.channels != b.info.channels || a.info.samplerate != b.info.samplerate ||
        a.info.frames != b.info.frames) {
        std::fprintf(stderr, "%s: %d ch, %d Hz, %lld frames; %s: %d ch, %d Hz, %lld frames\n", a_path,
                     a.info.channels, a.info.samplerate, static_cast<long long>(a.info.frames), b_path,
                     b.info.channels, b.info.samplerate, static_cast<long long>(b.info.frames));
        return 1;
    }
    size_t diff = 0, first = 0;
    for (size_t k = 0; k < a.f.size(); ++k) {
        if (std::memcmp(&a.f[k], &b.f[k], sizeof(float)) != 0) {
            if (diff++ == 0) first = k;
        }
    }
    if (diff != 0) {
        const size_t ch = static_cast<size_t>(a.info.channels);
        std::fprintf(stderr, "%s and %s: %zu of %zu samples differ; first at frame %zu channel %zu: %.9g vs %.9g\n",
                     a_path, b_path, diff, a.f.size(), first / ch, first % ch,
                     static_cast<double>(a.f[first]), static_cast<double>(b.f[first]));
        return 1;
    }
    std::printf("%s == %s: %zu samples, %d ch\n", a_path, b_path, a.f.size(), a.info.channels);
    return 0;
}

// Index of the first frame with a non-zero sample, or frames.
size_t first_sound(const Audio &a) {
    const size_t ch = static_cast<size_t>(a.info.channels);
    for (size_t k = 0; k < a.f.size(); ++k) {
        if (a.f[k] != 0.0f) return k / ch;
    }
    return static_cast<size_t>(a.info.frames);
}

size_t last_sound(const Audio &a) {
    const size_t ch = static_cast<size_t>(a.info.channels);
    for (size_t k = a.f.size(); k-- > 0;) {
        if (a.f[k] != 0.0f) return k / ch + 1;
    }
    return 0;
}

int aligned(const char *rec_path, const char *ref_path) {
    Audio rec, ref;
    if (!read(rec_path, true, rec) || !read(ref_path, true, ref)) return 2;
    if (rec.info.channels != ref.info.channels) {
        std::fprintf(stderr, "%s: %d channels, %s: %d\n", rec_path, rec.info.channels, ref_path, ref.info.channels);
        return 1;
    }
    const size_t ch = static_cast<size_t>(ref.info.channels);
    const size_t r0 = first_sound(ref), r1 = last_sound(ref), s0 = first_sound(rec);
    if (r0 >= r1) {
        std::fprintf(stderr, "%s: silence\n", ref_path);
        return 2;
    }
    const size_t need = r1 - r0;
    if (s0 + need > static_cast<size_t>(rec.info.frames)) {
        std::fprintf(stderr, "%s: %lld frames from its first sound at %zu; %s has %zu\n", rec_path,
                     static_cast<long long>(rec.info.frames) - static_cast<long long>(s0), s0, ref_path, need);
        return 1;
    }
    size_t diff = 0, first = 0;
    for (size_t k = 0; k < need * ch; ++k) {
        if (std::memcmp(&rec.f[s0 * ch + k], &ref.f[r0 * ch + k], sizeof(float)) != 0) {
            if (diff++ == 0) first = k;
        }
    }
    if (diff != 0) {
        std::fprintf(stderr, "%s (from frame %zu) and %s (from frame %zu): %zu of %zu samples differ; first at "
                     "frame %zu: %.9g vs %.9g\n", rec_path, s0, ref_path, r0, diff, need * ch, first / ch,
                     static_cast<double>(rec.f[s0 * ch + first]), static_cast<double>(ref.f[r0 * ch + first]));
        return 1;
    }
    std::printf("%s holds %s: %zu frames from frame %zu, bit for bit\n", rec_path, ref_path, need, s0);
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: peq_lv2_pcm to-pcm32|to-float|compare|aligned A B\n");
        return 2;
    }
    const std::string cmd = argv[1];
    if (cmd == "compare") return compare(argv[2], argv[3]);
    if (cmd == "aligned") return aligned(argv[2], argv[3]);
    Audio a;
    if (cmd == "to-pcm32") {
        if (!read(argv[2], true, a)) return 2;
        std::vector<int32_t> out(a.f.size());
        for (size_t k = 0; k < out.size(); ++k) out[k] = peq_lv2::float_to_pcm32(a.f[k]);
        return write(argv[3], a.info, SF_FORMAT_PCM_32, nullptr, out.data()) ? 0 : 2;
    }
    if (cmd == "to-float") {
        if (!read(argv[2], false, a)) return 2;
        std::vector<float> out(a.i.size());
        for (size_t k = 0; k < out.size(); ++k) out[k] = peq_lv2::pcm32_to_float(a.i[k]);
        return write(argv[3], a.info, SF_FORMAT_FLOAT, out.data(), nullptr) ? 0 : 2;
    }
    std::fprintf(stderr, "peq_lv2_pcm: unknown command %s\n", argv[1]);
    return 2;
}
