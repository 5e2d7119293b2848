// The `peq` binary end to end: argument errors, file handling, and output
// that is bit for bit what the entry points give for the same frames.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "peq_readout.h"
#include "peq_ppp_interface.h"
#include "peq_precise.h"

#ifndef PEQ_BINARY
#error "PEQ_BINARY must name the built peq executable"
#endif

namespace {

struct Result {
    int code;
    std::string out, err;
};

std::string slurp(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

class Cli : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/peq_cli_test.XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override {
        if (!HasFailure()) std::system(("rm -rf '" + dir_ + "'").c_str());
    }

    std::string path(const std::string &name) const { return dir_ + "/" + name; }

    // Runs peq in the test directory; arguments are split at spaces.
    Result peq(const std::string &args) const {
        const std::string cmd = "cd '" + dir_ + "' && '" PEQ_BINARY "' " + args + " > stdout.txt 2> stderr.txt";
        const int status = std::system(cmd.c_str());
        Result r{WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(path("stdout.txt")), slurp(path("stderr.txt"))};
        ::unlink(path("stdout.txt").c_str());
        ::unlink(path("stderr.txt").c_str());
        return r;
    }

    // Files in the test directory, for checking that nothing is left behind.
    std::vector<std::string> files() const {
        std::vector<std::string> names;
        DIR *d = ::opendir(dir_.c_str());
        while (dirent *e = ::readdir(d)) {
            if (e->d_name[0] != '.' || std::strlen(e->d_name) > 2) names.push_back(e->d_name);
        }
        ::closedir(d);
        std::vector<std::string> real;
        for (auto &n : names) {
            if (n != "." && n != "..") real.push_back(n);
        }
        return real;
    }

    // A music-like test signal: a few partials and noise, per channel
    // different, at about -6 dBFS; written with libsndfile.
    void write_signal(const std::string &name, int channels, int rate, sf_count_t frames, int format,
                      double level = 0.5) const {
        SF_INFO info{};
        info.channels = channels;
        info.samplerate = rate;
        info.format = format;
        SNDFILE *f = sf_open(path(name).c_str(), SFM_WRITE, &info);
        ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
        std::mt19937 rng(1234);
        std::uniform_real_distribution<double> noise(-1.0, 1.0);
        std::vector<double> buf(static_cast<size_t>(frames * channels));
        for (sf_count_t n = 0; n < frames; ++n) {
            const double t = static_cast<double>(n) / rate;
            for (int c = 0; c < channels; ++c) {
                const double v = 0.35 * std::sin(2 * M_PI * (55.0 * (c + 1)) * t) +
                                  0.25 * std::sin(2 * M_PI * 440.0 * t + c) +
                                  0.15 * std::sin(2 * M_PI * 3100.0 * t) + 0.25 * noise(rng);
                buf[static_cast<size_t>(n * channels + c)] = level * v;
            }
        }
        ASSERT_EQ(sf_writef_double(f, buf.data(), frames), frames);
        sf_close(f);
    }

    std::string dir_;
};

template <typename T>
std::vector<T> read_all(const std::string &path, SF_INFO &info) {
    info = SF_INFO{};
    SNDFILE *f = sf_open(path.c_str(), SFM_READ, &info);
    EXPECT_NE(f, nullptr) << path << ": " << sf_strerror(nullptr);
    if (!f) return {};
    std::vector<T> data(static_cast<size_t>(info.frames * info.channels));
    sf_count_t got;
    if constexpr (sizeof(T) == 2) {
        got = sf_readf_short(f, data.data(), info.frames);
    } else {
        got = sf_readf_int(f, data.data(), info.frames);
    }
    EXPECT_EQ(got, info.frames);
    sf_close(f);
    return data;
}

// How the reference host designs before the audio: frames of 0 samples
// until no run is pending (the hosts' rule, written out here on its own), or
// frames of silence, which leave the filter memories at zero.
enum class Prime { zero_frames, silence };

// The reference host: the entry points called directly, frame by frame.
template <typename T>
std::vector<T> direct_run(std::vector<T> data, int channels, int rate, int frame, bool block,
                          const PEQ_PL &settings, Prime prime = Prime::zero_frames, bool precise = false) {
    PEQ_PPP_Config cfg{};
    EXPECT_EQ(precise ? peq_precise_query_mem(&cfg) : peq_query_ppp_mem(&cfg), PEQ_OK);
    std::vector<int64_t> block_mem((static_cast<size_t>(cfg.peq_mem_info.mem_info_sub[0].peq_size) + 7) / 8);
    cfg.peq_mem_info.mem_info_sub[0].app_base_ptr = block_mem.data();
    EXPECT_EQ(peq_ppp_init(&cfg), PEQ_OK);
    if (precise) {
        EXPECT_EQ(peq_set_precision(&cfg, PEQ_PRECISION_PRECISE), PEQ_OK);
    }
    PEQ_PL list = settings;
    PEQ_INFO info{};
    list.ppp_inputpara.bitwidth = sizeof(T) == 2 ? 16 : 32;
    list.ppp_inputpara.blockmode = block ? PPP_BLOCK : PPP_INTERLEAVE;
    list.ppp_inputpara.samplerate = rate;
    std::vector<T> in, out;
    if (prime == Prime::zero_frames) {
        T none[1] = {0};
        list.ppp_inputpara.iptr = none;
        list.ppp_inputpara.optr = none;
        list.ppp_inputpara.inputsamples = 0;
        int sent = 0;
        do {
            EXPECT_EQ(peq_ppp_frame(&cfg, &list, &info), PEQ_OK);
        } while (++sent < 100 && peq_inspect_run_pending(&cfg));
        EXPECT_FALSE(peq_inspect_run_pending(&cfg));
    } else {
        // 30 frames of 64 samples of silence: more than any run takes here.
        in.assign(static_cast<size_t>(64 * channels), 0);
        out.assign(in.size(), 0);
        for (int k = 0; k < 30; ++k) {
            list.ppp_inputpara.iptr = in.data();
            list.ppp_inputpara.optr = out.data();
            list.ppp_inputpara.inputsamples = 64;
            EXPECT_EQ(peq_ppp_frame(&cfg, &list, &info), PEQ_OK);
        }
        EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](T v) { return v == 0; }));
        EXPECT_FALSE(peq_inspect_run_pending(&cfg));
    }
    const size_t total = data.size() / static_cast<size_t>(channels);
    for (size_t start = 0; start < total; start += static_cast<size_t>(frame)) {
        const size_t n = std::min(static_cast<size_t>(frame), total - start);
        in.assign(n * channels, 0);
        out.assign(n * channels, 0);
        for (size_t i = 0; i < n; ++i) {
            for (int c = 0; c < channels; ++c) {
                const size_t at = block ? c * n + i : i * channels + c;
                in[at] = data[(start + i) * channels + c];
            }
        }
        list.ppp_inputpara.iptr = in.data();
        list.ppp_inputpara.optr = out.data();
        list.ppp_inputpara.inputsamples = static_cast<int32_t>(n);
        EXPECT_EQ(peq_ppp_frame(&cfg, &list, &info), PEQ_OK);
        for (size_t i = 0; i < n; ++i) {
            for (int c = 0; c < channels; ++c) {
                const size_t at = block ? c * n + i : i * channels + c;
                data[(start + i) * channels + c] = out[at];
            }
        }
    }
    return data;
}

struct ExactCase {
    const char *name;
    const char *args;
    PEQ_PL (*list)();
};

PEQ_PL rock_list() {
    PEQ_PL l{};
    l.channelnumber = 2;
    l.peqenablemask = 3;
    l.premode = 16;
    l.calbandsperfrm = 4;
    return l;
}

// --band peak:1000:6:2 --group 2 --band lowshelf:120:-4 --route 2,0 --attenuation -3 --budget 1
PEQ_PL manual_list() {
    PEQ_PL l{};
    l.channelnumber = 2;
    l.peqenablemask = 3;
    l.calbandsperfrm = 1;
    l.bandspergroup[0] = 1;
    l.bandspergroup[1] = 1;
    l.group_band[0][0] = FILTER_PARA{10000, 60, 20, 0};
    l.group_band[1][0] = FILTER_PARA{1200, -40, 7, 1};
    l.chennelfilterselect = 1;  // channel 0 -> group 1 (the user's 2), channel 1 -> group 0
    l.attenuation = -30;
    return l;
}

TEST_F(Cli, OutputIsBitExactWithTheEntryPoints) {
    const ExactCase cases[] = {
        {"rock", "--scene rock", rock_list},
        {"manual", "--band peak:1000:6:2 --group 2 --band lowshelf:120:-4 --route 2,0 --attenuation -3 --budget 1",
         manual_list},
    };
    const sf_count_t frames = 48000 + 37;  // not a multiple of the frame length
    write_signal("in16.wav", 2, 48000, frames, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    write_signal("in32.wav", 2, 48000, frames, SF_FORMAT_WAV | SF_FORMAT_PCM_32, 0.9);
    for (const ExactCase &c : cases) {
        for (int bits : {16, 32}) {
            for (const char *layout : {"interleaved", "block"}) {
                SCOPED_TRACE(std::string(c.name) + " " + std::to_string(bits) + "-bit " + layout);
                const std::string in = "in" + std::to_string(bits) + ".wav";
                const Result r = peq("process " + in + " out.wav --frame 500 --layout " + layout + " " + c.args);
                ASSERT_EQ(r.code, 0) << r.err;
                EXPECT_NE(r.out.find("97 frames of 500"), std::string::npos) << r.out;
                SF_INFO ii, oi;
                if (bits == 16) {
                    const auto x = read_all<int16_t>(path(in), ii);
                    const auto y = read_all<int16_t>(path("out.wav"), oi);
                    ASSERT_EQ(oi.frames, ii.frames);
                    EXPECT_EQ(oi.format, ii.format);
                    const auto want = direct_run(x, 2, 48000, 500, std::string(layout) == "block", c.list());
                    EXPECT_TRUE(y == want);
                    EXPECT_FALSE(y == x) << "the settings changed the signal";
                } else {
                    const auto x = read_all<int32_t>(path(in), ii);
                    const auto y = read_all<int32_t>(path("out.wav"), oi);
                    ASSERT_EQ(oi.frames, ii.frames);
                    EXPECT_EQ(oi.format, ii.format);
                    const auto want = direct_run(x, 2, 48000, 500, std::string(layout) == "block", c.list());
                    EXPECT_TRUE(y == want);
                    EXPECT_FALSE(y == x);
                }
            }
        }
    }
}

// Every band is designed before the first sample: the first frame is
// equalised, whatever the frame length (one frame for the whole file too),
// as a host that designs on silence first would give it.
TEST_F(Cli, FirstFrameIsEqualised) {
    const sf_count_t frames = 72000;
    write_signal("in.wav", 2, 48000, frames, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    SF_INFO ii, oi;
    const auto x = read_all<int16_t>(path("in.wav"), ii);
    const auto silence_primed = direct_run(x, 2, 48000, 1024, false, rock_list(), Prime::silence);
    for (int frame : {1024, 65536, 1048576}) {
        SCOPED_TRACE(frame);
        const Result r = peq("process in.wav out.wav --scene rock --frame " + std::to_string(frame));
        ASSERT_EQ(r.code, 0) << r.err;
        const auto y = read_all<int16_t>(path("out.wav"), oi);
        ASSERT_EQ(y.size(), x.size());
        EXPECT_TRUE(y == direct_run(x, 2, 48000, frame, false, rock_list()));
        EXPECT_TRUE(y == silence_primed) << "the output depends on the frame length";
        // The first 64 samples of each channel are changed, not passed through.
        size_t changed = 0;
        for (size_t i = 0; i < 128; ++i) changed += y[i] != x[i];
        EXPECT_GT(changed, 100u);
    }
}

TEST_F(Cli, ProfilesAreTheirBandsInOurDefinitions) {
    // Each format, converted for the file's rate, gives the same bytes as
    // the bands it converts to, given in our own definitions.
    write_signal("in.wav", 2, 44100, 22050, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    std::ofstream(path("apo.txt")) << "# Equalizer APO\nPreamp: -3 dB\nChannel: L\n"
                                      "Filter: ON PK Fc 1000 Hz Gain 6 dB Q 1\n"
                                      "Channel: R\nFilter 1: ON PK Fc 63.5 Hz Gain -10 dB Q 5\n"
                                      "Filter 2: OFF PK Fc 100 Hz Gain 3 dB Q 1\n";
    std::ofstream(path("rew.txt")) << "Filter Settings file\n\nRoom EQ V5.20\nDated: 23-Dec-2026\n\n"
                                      "Equaliser: Generic\nFilter  1: ON  PK       Fc   63.50 Hz  Gain -10.00 dB  Q  5.000\n"
                                      "Filter  2: ON  None\n";
    std::ofstream(path("pw.conf")) << "filters = [\n { type = bq_highshelf freq = 0 gain = -3 q = 1 }\n"
                                      " { type = bq_peaking freq = 1000 gain = 6 q = 1 } ]\n";
    const std::pair<const char *, const char *> cases[] = {
        // cookbook Q 1 at +6 dB is our 1.41; Q 5 at -10 dB our 8.89
        {"--bands apo.txt", "--band peak:1000:6:1.4 --group 1 --band peak:63.5:-10:8.9 --route 0,1 --attenuation -3"},
        {"--bands rew.txt", "--band peak:63.5:-10:8.9"},
        {"--bands pw.conf", "--band peak:1000:6:1.4 --attenuation -3"},
        {"--q cookbook --band peak:1000:6:1 --band lowshelf:100:6", "--band peak:1000:6:1.4 --band lowshelf:84.1:6"},
        {"--band peak:1000:6:1:cookbook", "--band peak:1000:6:1.4"},
    };
    for (const auto &[profile, ours] : cases) {
        SCOPED_TRACE(profile);
        Result r = peq(std::string("process in.wav a.wav ") + profile);
        ASSERT_EQ(r.code, 0) << r.err;
        r = peq(std::string("process in.wav b.wav ") + ours);
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_TRUE(slurp(path("a.wav")) == slurp(path("b.wav")));
    }
    std::ofstream(path("pre.txt")) << "Preamp: -4.2 dB\n";
    Result r = peq("process in.wav c.wav --bands pre.txt");
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.err.find("peq: warning: pre.txt: no filters, only a preamp: no bands, attenuation -4.5 dB\n"),
              std::string::npos) << r.err;
    std::ofstream(path("steep.txt")) << "Filter 1: ON LSC Fc 100 Hz Gain 6 dB Q 2\n";
    r = peq("process in.wav d.wav --bands steep.txt");
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.err.find("peq: warning: steep.txt line 1: LSC Q 2 cannot be honoured"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("at 44100 Hz\n"), std::string::npos) << "converted for the file's rate: " << r.err;
}

TEST_F(Cli, SampleCountsWidthsAndFormats) {
    // One sample fewer than two frames, a single sample, and nothing at all
    // (libsndfile writes no FLAC stream without samples, so that one is WAV).
    for (sf_count_t frames : {sf_count_t{2047}, sf_count_t{1}, sf_count_t{0}}) {
        SCOPED_TRACE(frames);
        const std::string out = frames ? "short.flac" : "short.wav";
        write_signal("in.wav", 3, 44100, frames, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
        const Result r = peq("process in.wav " + out + " --scene jazz");
        ASSERT_EQ(r.code, 0) << r.err;
        SF_INFO oi;
        read_all<int16_t>(path(out), oi);
        EXPECT_EQ(oi.frames, frames);
        EXPECT_EQ(oi.channels, 3);
        EXPECT_EQ(oi.format, (frames ? SF_FORMAT_FLAC : SF_FORMAT_WAV) | SF_FORMAT_PCM_16);
    }
    // The source's depth picks the width fed to the equaliser; the output keeps the depth.
    write_signal("deep.aiff", 1, 96000, 4000, SF_FORMAT_AIFF | SF_FORMAT_PCM_24);
    Result r = peq("process deep.aiff deep.wav --band highshelf:8000:3");
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("32-bit interleaved"), std::string::npos) << r.out;
    SF_INFO oi;
    read_all<int32_t>(path("deep.wav"), oi);
    EXPECT_EQ(oi.format, SF_FORMAT_WAV | SF_FORMAT_PCM_24);
    r = peq("process deep.aiff deep16.wav --bits 16 --subtype pcm_16 --scene flat");
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("16-bit interleaved"), std::string::npos) << r.out;
    read_all<int16_t>(path("deep16.wav"), oi);
    EXPECT_EQ(oi.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
}

TEST_F(Cli, SummaryWarningsAndClipping) {
    write_signal("in.wav", 2, 48000, 9600, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 0.9);
    Result r = peq("process in.wav out.wav --band peak:21.05:6:1.41 --band lowshelf:60:12 --attenuation 6.2");
    ASSERT_EQ(r.code, 0) << r.err;
    // One short warning line: how many values were rounded and the worst error.
    EXPECT_EQ(r.err, "peq: warning: rounded 2 values to the library's steps: response off by up to 0.04 dB, "
                     "level by 0.20 dB (worst: attenuation 6.2 dB -> 6 dB)\n");
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_NE(r.out.find("in.wav -> out.wav: 10 frames of 1024, 0.20 s of audio (2 ch, 48000 Hz"),
              std::string::npos) << r.out;
    EXPECT_NE(r.out.find("x real time; peak 0.0 dBFS"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("hint: the output clips; lower the level with --attenuation"), std::string::npos) << r.out;

    r = peq("process in.wav quiet.wav --scene flat --attenuation -20");
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find(" 0 samples at full scale\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("hint"), std::string::npos) << r.out;
    EXPECT_EQ(r.err, "") << "not a terminal: no progress bar";

    // A 16 kHz band at 32 kHz passes unchanged: say so.
    write_signal("low.wav", 1, 32000, 3200, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    r = peq("process low.wav low_out.wav --scene acoustic -q");
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.err.find("bands at or above half the rate (16000 Hz) pass unchanged: 16000 Hz"), std::string::npos)
        << r.err;
    EXPECT_EQ(r.out, "") << "--quiet prints no summary";
}

// The exact arithmetic's DC shift is reported and points to --precise, which
// gives the precise mode's bits and no such shift.
TEST_F(Cli, ExactShiftNoteAndPrecise) {
    write_signal("hi.wav", 1, 192000, 96000, SF_FORMAT_WAV | SF_FORMAT_PCM_24, 0.1);
    Result r = peq("process hi.wav exact.wav --band lowshelf:32:6");
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("note: the output's DC moved by -0.06"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("--precise removes it"), std::string::npos) << r.out;
    r = peq("process hi.wav precise.wav --band lowshelf:32:6 --precise");
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out.find("note:"), std::string::npos) << r.out;
    SF_INFO ii, oi;
    const auto x = read_all<int32_t>(path("hi.wav"), ii);
    const auto y = read_all<int32_t>(path("precise.wav"), oi);
    PEQ_PL l{};
    l.channelnumber = 1;
    l.peqenablemask = 1;
    l.calbandsperfrm = 4;
    l.bandspergroup[0] = 1;
    l.group_band[0][0] = FILTER_PARA{320, 60, 7, 1};
    // The 24-bit file keeps the top 24 bits of the precise 32-bit output.
    auto want = direct_run(x, 1, 192000, 1024, false, l, Prime::zero_frames, true);
    for (auto &v : want) v = static_cast<int32_t>(static_cast<uint32_t>(v) & 0xFFFFFF00u);
    std::vector<int32_t> got = y;
    for (auto &v : got) v = static_cast<int32_t>(static_cast<uint32_t>(v) & 0xFFFFFF00u);
    size_t differ = 0;
    for (size_t i = 0; i < got.size() && i < want.size(); ++i) differ += got[i] != want[i];
    EXPECT_EQ(got.size(), want.size());
    EXPECT_EQ(differ, 0u);
}

struct ErrorCase {
    const char *args;
    int code;
    const char *message;  // in stderr
};

TEST_F(Cli, ErrorsNameTheInputAndLeaveNoOutput) {
    write_signal("in.wav", 2, 48000, 4800, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    write_signal("nine.wav", 9, 48000, 100, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    std::ofstream(path("notes.txt")) << "not audio\n";
    std::ofstream(path("bad.txt")) << "Preamp: -3 dB\nFilter 1: ON LP Fc 100 Hz Q 0.7\n";
    std::ofstream(path("preamp.txt")) << "Preamp: -3 dB\n";
    std::ofstream(path("big.txt")) << [] {
        std::string t;
        for (int i = 1; i <= 11; ++i) t += "Filter " + std::to_string(i) + ": ON PK Fc 100 Hz Gain 1 dB Q 1\n";
        return t;
    }();
    ASSERT_EQ(::symlink("in.wav", path("link.wav").c_str()), 0);
    std::string eleven = "process in.wav out.wav";
    for (int i = 0; i < 11; ++i) eleven += " --band peak:1000:1";

    const ErrorCase cases[] = {
        {"", 2, "A subcommand is required"},
        {"process in.wav", 2, "OUT is required"},
        {"process missing.wav out.wav", 1, "missing.wav: No such file or directory"},
        {"process notes.txt out.wav", 1, "notes.txt: cannot read as audio"},
        {"process . out.wav", 1, ".: is a directory"},
        {"process nine.wav out.wav", 1, "nine.wav: 9 channels; the equaliser takes 1 to 8"},
        {"process in.wav in.wav", 1, "in.wav: is the input file itself"},
        {"process in.wav ./link.wav", 1, "./link.wav: is the input file itself"},
        {"process in.wav out.xyz", 1, "out.xyz: unknown output format '.xyz'"},
        {"process in.wav out", 1, "out: the name has no extension to choose the output format by; use one of wav, flac"},
        {"process in.wav out.wav --subtype pcm_12", 1, "--subtype pcm_12: unknown subtype"},
        {"process in.wav out.flac --subtype float", 1, "out.flac: the container cannot hold subtype float"},
        {"process in.wav out.wav --band peak:abc:3", 1, "--band: band 'peak:abc:3': frequency 'abc' is not a number"},
        {"process in.wav out.wav --band notch:1000:3", 1, "unknown type 'notch'"},
        {"process in.wav out.wav --band peak:1000", 1, "expected TYPE:FREQ:GAIN[:Q[:ours|cookbook]]"},
        {"process in.wav out.wav --band peak:1000:40", 1, "gain 40 dB is outside -30..+30 dB"},
        {eleven.c_str(), 1, "group 0 already has 10 bands"},
        {"process in.wav out.wav --bands big.txt", 1, "big.txt: 11 active filters, more than the 10 bands one channel's group holds"},
        {"process in.wav out.wav --bands bad.txt", 1, "--bands bad.txt: line 2: filter type 'LP' is not supported"},
        {"process in.wav out.wav --bands nothere.txt", 1, "--bands nothere.txt: cannot open"},
        {"process in.wav out.wav --scene metal", 1, "unknown scene 'metal'"},
        {"process in.wav out.wav --scene 23", 1, "unknown scene '23'"},
        {"process in.wav out.wav --scene rock --band peak:100:1", 1, "exclude each other"},
        {"process in.wav out.wav --attenuation 25", 1, "attenuation 25 dB is outside -20..+20 dB"},
        {"process in.wav out.wav --attenuation loud", 1, "--attenuation loud: not a number"},
        {"process in.wav out.wav --budget 0", 1, "budget 0 is outside 1..80"},
        {"process in.wav out.wav --group 8 --band peak:100:1", 1, "--group 8: not a group 0..7"},
        {"process in.wav out.wav --enable 0,2", 1, "in.wav: enable names channel 2"},
        {"process in.wav out.wav --route 0,1,1 --band peak:100:1", 1, "in.wav: route names 3 channels"},
        {"process in.wav out.wav --route 0,9", 1, "--route '0,9': '9' is not a number 0..7"},
        {"process in.wav out.wav --bits 24", 1, "--bits 24: the equaliser takes 16 or 32"},
        {"process in.wav out.wav --frame 0", 1, "--frame 0: samples per channel must be"},
        {"process in.wav out.wav --layout diagonal", 2, "--layout"},
        {"process in.wav nodir/out.wav", 1, "nodir/out.wav: cannot create a file in its directory"},
        {"scenes metal", 1, "unknown scene 'metal'"},
        {"response", 1, "no bands: give --scene, --band or --bands"},
        {"response --bands preamp.txt", 1, "--bands preamp.txt: no filter is ON (a Preamp alone only sets the level)"},
        {"response --scene rock --rate 10", 1, "--rate 10: sample rate must be"},
        {"design notch 1000 3", 1, "unknown type 'notch'"},
        {"design peak 0 3 1", 1, "frequency 0 Hz is outside"},
        {"design peak 1000", 2, "GAIN is required"},
    };
    for (const ErrorCase &c : cases) {
        SCOPED_TRACE(c.args);
        std::ofstream(path("out.wav")) << "keep";  // an existing OUT must survive a failure
        const Result r = peq(c.args);
        EXPECT_EQ(r.code, c.code) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(slurp(path("out.wav")), "keep");
        for (const std::string &f : files()) {
            EXPECT_EQ(f.find(".out"), std::string::npos) << "temporary file left: " << f;
            EXPECT_NE(f, "out.flac");
        }
    }
}

TEST_F(Cli, InspectionCommands) {
    Result r = peq("--version");
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, "peq " PEQ_PACKAGE_VERSION " (library " + std::string(peq_get_version_info()) + ")\n");

    r = peq("scenes");
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find(" 1  acoustic (10 bands)"), std::string::npos);
    EXPECT_NE(r.out.find("22  flat (10 bands)"), std::string::npos);
    r = peq("scenes 2");
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find(" 2  bass_booster (5 bands)"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("+5.0  +4.3  +1.5  +1.0  +1.8"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("LS    PK    PK    PK    PK"), std::string::npos) << r.out;

    r = peq("design peak 1000 -3 1.4 --rate 48000");
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("scalefactor             4"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("response: -3.000 dB at 1000 Hz"), std::string::npos) << r.out;
    r = peq("design highshelf 30000 3 --rate 48000");
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("pass-through"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("b0              536870912"), std::string::npos) << r.out;

    // The table, the measured column beside the designed one, and the files.
    r = peq("response --band peak:1000:6:2 --measure");
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("      1k  +6.00  +6.00  +6.0"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("      Hz     b1  total  meas.\n"), std::string::npos) << r.out;
    r = peq("response --scene rock --plot r.svg --csv r.csv --measure --points 50");
    ASSERT_EQ(r.code, 0) << r.err;
    const std::string svg = slurp(path("r.svg"));
    EXPECT_EQ(svg.rfind("<?xml", 0), 0u);
    EXPECT_NE(svg.find("frequency (Hz)"), std::string::npos);
    EXPECT_NE(svg.find("level (dB)"), std::string::npos);
    EXPECT_NE(svg.find(">total<"), std::string::npos);
    EXPECT_NE(svg.find("peq response: scene rock at 48000 Hz"), std::string::npos);
    EXPECT_NE(svg.find("measured"), std::string::npos);
    EXPECT_NE(svg.find("</svg>"), std::string::npos);
    const std::string csv = slurp(path("r.csv"));
    EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 51);
    EXPECT_EQ(csv.rfind("frequency_hz,\"b1: peak 32 Hz +5.0 dB Q 0.5 (dB)\"", 0), 0u) << csv.substr(0, 80);
}

// Columns of a CSV written by `peq response --csv`, by header.
std::vector<std::vector<double>> csv_columns(const std::string &csv, std::vector<std::string> &heads) {
    std::istringstream in(csv);
    std::string line;
    std::getline(in, line);
    heads.clear();
    for (size_t i = 0; i < line.size();) {
        const size_t comma = line.find(',', line[i] == '"' ? line.find('"', i + 1) : i);
        std::string h = line.substr(i, comma == std::string::npos ? std::string::npos : comma - i);
        if (!h.empty() && h.front() == '"') h = h.substr(1, h.size() - 2);
        heads.push_back(h);
        if (comma == std::string::npos) break;
        i = comma + 1;
    }
    std::vector<std::vector<double>> cols(heads.size());
    while (std::getline(in, line)) {
        std::istringstream row(line);
        std::string cell;
        for (size_t c = 0; c < heads.size() && std::getline(row, cell, ','); ++c) cols[c].push_back(std::stod(cell));
    }
    return cols;
}

size_t column(const std::vector<std::string> &heads, const std::string &name) {
    for (size_t i = 0; i < heads.size(); ++i) {
        if (heads[i] == name) return i;
    }
    ADD_FAILURE() << "no column " << name;
    return 0;
}

// The cookbook's peak and shelves, written out from its formulas.
double cookbook_db(char type, double f0, double gain, double q, double f, double fs) {
    const double A = std::pow(10, gain / 40), w0 = 2 * M_PI * f0 / fs, c = std::cos(w0);
    const double al = std::sin(w0) / (2 * q), sa = 2 * std::sqrt(A) * al;
    double b[3], a[3];
    if (type == 'P') {
        b[0] = 1 + al * A, b[1] = -2 * c, b[2] = 1 - al * A, a[0] = 1 + al / A, a[1] = -2 * c, a[2] = 1 - al / A;
    } else if (type == 'L') {
        b[0] = A * ((A + 1) - (A - 1) * c + sa), b[1] = 2 * A * ((A - 1) - (A + 1) * c), b[2] = A * ((A + 1) - (A - 1) * c - sa);
        a[0] = (A + 1) + (A - 1) * c + sa, a[1] = -2 * ((A - 1) + (A + 1) * c), a[2] = (A + 1) + (A - 1) * c - sa;
    } else {
        b[0] = A * ((A + 1) + (A - 1) * c + sa), b[1] = -2 * A * ((A - 1) + (A + 1) * c), b[2] = A * ((A + 1) + (A - 1) * c - sa);
        a[0] = (A + 1) - (A - 1) * c + sa, a[1] = 2 * ((A - 1) - (A + 1) * c), a[2] = (A + 1) - (A - 1) * c - sa;
    }
    const std::complex<double> z1 = std::polar(1.0, -2 * M_PI * f / fs), z2 = z1 * z1;
    return 20 * std::log10(std::abs(b[0] + b[1] * z1 + b[2] * z2) / std::abs(a[0] + a[1] * z1 + a[2] * z2));
}

TEST_F(Cli, ResponsesOfAProfile) {
    struct Filter {
        char type;
        double f, g, q;
    };
    const Filter filters[] = {{'L', 105, 6.5, 0.7},  {'P', 203, -2.3, 0.58}, {'P', 1288, 1.6, 1.64},
                              {'P', 2577, -3.5, 2.12}, {'P', 3587, 4.4, 3.07}, {'P', 5396, -2.4, 4.73},
                              {'P', 6463, 3.0, 4.96},  {'P', 8236, -2.6, 3.78}, {'P', 19.5, 1.9, 0.82},
                              {'H', 10000, -1.5, 0.7}};
    std::ofstream hp(path("hp.txt"));
    hp << "Preamp: -6.4 dB\n";
    for (const Filter &f : filters) {
        hp << "Filter: ON " << (f.type == 'P' ? "PK" : f.type == 'L' ? "LSC" : "HSC") << " Fc " << f.f
           << " Hz Gain " << f.g << " dB Q " << f.q << "\n";
    }
    hp.close();
    for (int rate : {44100, 48000, 192000}) {
        SCOPED_TRACE(rate);
        const Result r = peq("response --bands hp.txt --measure --points 120 --csv hp.csv --rate " + std::to_string(rate));
        ASSERT_EQ(r.code, 0) << r.err;
        std::vector<std::string> heads;
        const auto cols = csv_columns(slurp(path("hp.csv")), heads);
        ASSERT_EQ(heads.size(), 1u + 1u + 10u + 2u);  // frequency, attenuation, bands, total, measured
        EXPECT_EQ(heads[1], "attenuation -6.5 dB (dB)");
        const auto &f = cols[0], &total = cols[column(heads, "total (with the attenuation) (dB)")],
                   &measured = cols[column(heads, "measured (dB)")];
        double worst_cookbook = 0, worst_measured = 0;
        for (size_t k = 0; k < f.size(); ++k) {
            if (f[k] < 20 || f[k] > 20000) continue;
            double cb = -6.5;
            for (const Filter &x : filters) cb += cookbook_db(x.type, x.f, x.g, x.q, f[k], rate);
            worst_cookbook = std::max(worst_cookbook, std::fabs(total[k] - cb));
            worst_measured = std::max(worst_measured, std::fabs(measured[k] - total[k]));
        }
        // The rounding line states the deviation from the profile; the
        // designed records hold it to within a few thousandths more.
        const size_t at = r.err.find("response off by up to ");
        ASSERT_NE(at, std::string::npos) << r.err;
        const double stated = std::stod(r.err.substr(at + 22));
        EXPECT_LE(worst_cookbook, stated + 0.01) << r.err;
        EXPECT_LT(stated, 0.15);
        // Sines measure what the records design, to 0.01 dB, at every rate.
        EXPECT_LT(worst_measured, 0.01);
        // The 19.5 Hz peak is below the records' limit at 192 kHz only.
        EXPECT_EQ(r.err.find("peq: note: at 192000 Hz the fixed-point records may depart") != std::string::npos,
                  rate == 192000) << r.err;
    }
}

TEST_F(Cli, ResponseNamesAgreeAndThePlotCarriesTheLevelAndEveryGroup) {
    std::ofstream(path("hp.txt")) << "Preamp: -3 dB\nChannel: L\nFilter: ON PK Fc 1000 Hz Gain 6 dB Q 1\n"
                                     "Channel: R\nFilter: ON PK Fc 200 Hz Gain -4 dB Q 2\n"
                                     "Filter: ON PK Fc 2000 Hz Gain 2 dB Q 1\n";
    Result r = peq("response --bands hp.txt --group 2 --band highshelf:30000:3");
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("Response of hp.txt at 48000 Hz (dB)\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("  g0.b1   peak 1000 Hz +6.0 dB Q 1.4  [cookbook PK Q 1 (hp.txt line 3)]\n"),
              std::string::npos) << r.out;
    EXPECT_NE(r.out.find("  g1.b2   peak 2000 Hz +2.0 dB Q 1.1  [cookbook PK Q 1 (hp.txt line 6)]\n"),
              std::string::npos) << r.out;
    EXPECT_NE(r.out.find("  g2.b1   highshelf 30000 Hz +3.0 dB (above half the rate: passes unchanged)  [ours]\n"),
              std::string::npos) << r.out;
    EXPECT_NE(r.out.find("  atten   -3.0 dB, in every total\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("      Hz     atten     g0.b1  g0 total     g1.b1     g1.b2  g1 total     g2.b1  g2 total\n"),
              std::string::npos) << r.out;
    // At 1 kHz: -3 dB of attenuation is in each total.
    EXPECT_NE(r.out.find("      1k     -3.00     +6.00     +3.00"), std::string::npos) << r.out;

    r = peq("response --bands hp.txt --group 2 --band highshelf:30000:3 --plot p.svg --measure --points 60");
    ASSERT_EQ(r.code, 0) << r.err;
    const std::string svg = slurp(path("p.svg"));
    EXPECT_NE(svg.find(">peq response: hp.txt at 48000 Hz<"), std::string::npos);
    EXPECT_NE(svg.find(">attenuation -3.0 dB<"), std::string::npos);
    for (const char *name : {">g0 total (with the attenuation)<", ">g1 total (with the attenuation)<",
                             ">g2 total (with the attenuation)<", ">g0 measured<", ">g1 measured<",
                             "(above half the rate: passes unchanged)"}) {
        EXPECT_NE(svg.find(name), std::string::npos) << name;
    }
    // Each group's total in its own colour: the legend line before its name.
    std::vector<std::string> colours;
    for (const char *name : {">g0 total", ">g1 total", ">g2 total"}) {
        const size_t at = svg.find(name);
        ASSERT_NE(at, std::string::npos);
        const size_t stroke = svg.rfind("stroke=\"", at);
        colours.push_back(svg.substr(stroke, 16));
    }
    EXPECT_NE(colours[0], colours[1]);
    EXPECT_NE(colours[1], colours[2]);
    EXPECT_NE(colours[0], colours[2]);
}

}  // namespace
