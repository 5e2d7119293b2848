// The `peq` binary's input and output: every container and encoding keeps
// the level and the waveform (lossy ones within a tolerance, decoded, never
// compared by bytes), metadata travels, pipes and batches work.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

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

struct Audio {
    SF_INFO info{};
    std::vector<double> data;  // interleaved, +-1.0 full scale
};

Audio read_audio(const std::string &path) {
    Audio a;
    SNDFILE *f = sf_open(path.c_str(), SFM_READ, &a.info);
    EXPECT_NE(f, nullptr) << path << ": " << sf_strerror(nullptr);
    if (!f) return a;
    std::vector<double> buf(4096 * static_cast<size_t>(a.info.channels));
    sf_count_t n;
    while ((n = sf_readf_double(f, buf.data(), 4096)) > 0) {
        a.data.insert(a.data.end(), buf.begin(), buf.begin() + n * a.info.channels);
    }
    sf_close(f);
    return a;
}

// Level in dBFS of one channel over [from, from + count).
double level_db(const Audio &a, int ch, size_t from, size_t count) {
    double sum = 0;
    const size_t c = static_cast<size_t>(a.info.channels);
    for (size_t i = from; i < from + count; ++i) sum += a.data[i * c + static_cast<size_t>(ch)] * a.data[i * c + static_cast<size_t>(ch)];
    return 10.0 * std::log10(sum / static_cast<double>(count) + 1e-30);
}

// Normalised correlation of channel `ch` of y against x, at the best delay
// of y in 0..max_lag (lossy encoders may delay the signal).
double best_correlation(const Audio &x, const Audio &y, int ch, size_t from, size_t count, size_t max_lag) {
    const size_t cx = static_cast<size_t>(x.info.channels), cy = static_cast<size_t>(y.info.channels);
    double best = -1;
    for (size_t lag = 0; lag <= max_lag; ++lag) {
        if ((from + lag + count) * cy > y.data.size()) break;
        double xy = 0, xx = 0, yy = 0;
        for (size_t i = from; i < from + count; ++i) {
            const double a = x.data[i * cx + static_cast<size_t>(ch)];
            const double b = y.data[(i + lag) * cy + static_cast<size_t>(ch)];
            xy += a * b;
            xx += a * a;
            yy += b * b;
        }
        best = std::max(best, xy / std::sqrt(xx * yy + 1e-30));
    }
    return best;
}

class CliIo : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/peq_cli_io_test.XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override {
        if (!HasFailure()) std::system(("rm -rf '" + dir_ + "'").c_str());
    }

    std::string path(const std::string &name) const { return dir_ + "/" + name; }

    // Runs a bash command line in the test directory, a pipeline failing
    // when any of its commands fails; `peq` names the binary.
    Result sh(const std::string &line) const {
        std::ofstream(path("run.sh")) << "set -o pipefail\npeq() { '" PEQ_BINARY "' \"$@\"; }\n" << line << "\n";
        const std::string cmd = "cd '" + dir_ + "' && bash run.sh > stdout.txt 2> stderr.txt";
        const int status = std::system(cmd.c_str());
        Result r{WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(path("stdout.txt")), slurp(path("stderr.txt"))};
        ::unlink(path("stdout.txt").c_str());
        ::unlink(path("stderr.txt").c_str());
        ::unlink(path("run.sh").c_str());
        return r;
    }

    // Two partials per channel and a little noise at about -20 dBFS, the
    // level at which a scaling fault shows at once.
    void write_signal(const std::string &name, int format, int channels = 2, int rate = 48000,
                      sf_count_t frames = 48000, const std::function<void(SNDFILE *)> &prepare = {}) const {
        SF_INFO info{};
        info.channels = channels;
        info.samplerate = rate;
        info.format = format;
        SNDFILE *f = sf_open(path(name).c_str(), SFM_WRITE, &info);
        ASSERT_NE(f, nullptr) << name << ": " << sf_strerror(nullptr);
        std::vector<double> buf(static_cast<size_t>(frames * channels));
        unsigned seed = 12345;
        for (sf_count_t n = 0; n < frames; ++n) {
            const double t = static_cast<double>(n) / rate;
            for (int c = 0; c < channels; ++c) {
                seed = seed * 1103515245u + 12345u;
                const double noise = (static_cast<double>(seed >> 8) / 16777216.0 - 0.5) * 0.01;
                buf[static_cast<size_t>(n * channels + c)] =
                    0.09 * std::sin(2 * M_PI * (220.0 * (c + 1)) * t) + 0.05 * std::sin(2 * M_PI * 1700.0 * t + c) + noise;
            }
        }
        if (prepare) prepare(f);
        ASSERT_EQ(sf_writef_double(f, buf.data(), frames), frames);
        sf_close(f);
    }

    std::string dir_;
};

struct RoundTrip {
    const char *in;        // file name; its extension and `in_format` give the source
    int in_format;
    const char *out;
    const char *args;
    int out_format;        // what OUT must be
    double level_tol_db;   // |level out - level in|
    double min_corr;
    size_t max_lag;        // encoder delay allowed, samples
};

// --scene flat passes the level through: every container and encoding must
// keep it, whatever the source's own peak.
TEST_F(CliIo, RoundTripsKeepLevelAndWaveform) {
    constexpr int W = SF_FORMAT_WAV;
    const RoundTrip cases[] = {
        {"s16.wav", W | SF_FORMAT_PCM_16, "o.wav", "", W | SF_FORMAT_PCM_16, 0.01, 0.9999, 0},
        {"s24.wav", W | SF_FORMAT_PCM_24, "o.flac", "", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 0.01, 0.9999, 0},
        {"s32.wav", W | SF_FORMAT_PCM_32, "o.wav", "", W | SF_FORMAT_PCM_32, 0.01, 0.9999, 0},
        {"f32.wav", W | SF_FORMAT_FLOAT, "o.wav", "", W | SF_FORMAT_FLOAT, 0.01, 0.9999, 0},
        {"f64.wav", W | SF_FORMAT_DOUBLE, "o.wav", "", W | SF_FORMAT_DOUBLE, 0.01, 0.9999, 0},
        {"s16.wav", W | SF_FORMAT_PCM_16, "o.wav", "--subtype float", W | SF_FORMAT_FLOAT, 0.01, 0.9999, 0},
        {"s16.wav", W | SF_FORMAT_PCM_16, "o.wav", "--subtype double", W | SF_FORMAT_DOUBLE, 0.01, 0.9999, 0},
        {"s16.wav", W | SF_FORMAT_PCM_16, "o.aiff", "", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 0.01, 0.9999, 0},
        {"f32.wav", W | SF_FORMAT_FLOAT, "o.flac", "", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 0.01, 0.9999, 0},
        {"s16.wav", W | SF_FORMAT_PCM_16, "o.ogg", "", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 0.3, 0.99, 0},
        {"v.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, "o.wav", "", W | SF_FORMAT_PCM_16, 0.3, 0.99, 0},
        {"s16.wav", W | SF_FORMAT_PCM_16, "o.opus", "", SF_FORMAT_OGG | SF_FORMAT_OPUS, 0.3, 0.99, 0},
        {"o.opus", SF_FORMAT_OGG | SF_FORMAT_OPUS, "o.flac", "", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 0.3, 0.99, 0},
        // Stereo 16-bit samples into MP3, and MP3 out into WAV (PCM, not MPEG in WAV).
        {"s16.wav", W | SF_FORMAT_PCM_16, "o.mp3", "", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 0.3, 0.98, 2400},
        {"m.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, "o.wav", "", W | SF_FORMAT_PCM_16, 0.3, 0.98, 2400},
        {"f32.wav", W | SF_FORMAT_FLOAT, "o.mp3", "--bits 32", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 0.3, 0.98, 2400},
    };
    for (const RoundTrip &c : cases) {
        SCOPED_TRACE(std::string(c.in) + " -> " + c.out + " " + c.args);
        write_signal(c.in, c.in_format);
        const Result r = sh(std::string("peq process ") + c.in + " " + c.out + " --scene flat " + c.args);
        ASSERT_EQ(r.code, 0) << r.err;
        const Audio x = read_audio(path(c.in));
        const Audio y = read_audio(path(c.out));
        ASSERT_EQ(y.info.format, c.out_format);
        ASSERT_EQ(y.info.channels, 2);
        // Exactly as long, MP3 too (its header records the encoder's delay
        // and padding, which the decoder drops).
        ASSERT_EQ(y.info.frames, x.info.frames);
        // After the design run's first frames, half a second in the middle.
        const size_t from = 12000, count = 24000;
        for (int ch = 0; ch < 2; ++ch) {
            // A delayed copy has the same level over the same span.
            const double lx = level_db(x, ch, from, count);
            const double ly = level_db(y, ch, from, count);
            const double corr = best_correlation(x, y, ch, from, count, c.max_lag);
            EXPECT_NEAR(ly, lx, c.level_tol_db) << "channel " << ch << ": level in " << lx << " dBFS";
            EXPECT_GT(corr, c.min_corr) << "channel " << ch;
        }
    }
}

// Tags and the speaker layout of a 5.1 file come through; where the output
// has no place for them the summary says what was left behind.
TEST_F(CliIo, TagsAndChannelMapSurvive) {
    write_signal("tagged.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 2, 44100, 20000, [](SNDFILE *f) {
        sf_set_string(f, SF_STR_TITLE, "Front centre");
        sf_set_string(f, SF_STR_ARTIST, "ALSA");
    });
    write_signal("info.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, 20000,
                 [](SNDFILE *f) { sf_set_string(f, SF_STR_TITLE, "LIST INFO title"); });
    const int map51[] = {SF_CHANNEL_MAP_LEFT, SF_CHANNEL_MAP_RIGHT, SF_CHANNEL_MAP_CENTER,
                         SF_CHANNEL_MAP_LFE, SF_CHANNEL_MAP_REAR_LEFT, SF_CHANNEL_MAP_REAR_RIGHT};
    write_signal("six.wav", SF_FORMAT_WAVEX | SF_FORMAT_PCM_16, 6, 48000, 20000, [&](SNDFILE *f) {
        int m[6];
        std::copy(std::begin(map51), std::end(map51), m);
        ASSERT_EQ(sf_command(f, SFC_SET_CHANNEL_MAP_INFO, m, sizeof m), SF_TRUE);
    });
    auto strings = [](const std::string &file) {
        SF_INFO info{};
        SNDFILE *f = sf_open(file.c_str(), SFM_READ, &info);
        EXPECT_NE(f, nullptr);
        std::string t;
        if (!f) return t;
        for (int k : {SF_STR_TITLE, SF_STR_ARTIST}) {
            const char *v = sf_get_string(f, k);
            t += std::string(v ? v : "") + ";";
        }
        sf_close(f);
        return t;
    };
    Result r = sh("peq process tagged.flac o.flac --scene rock && peq process tagged.flac o.ogg --scene rock");
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out.find("not carried"), std::string::npos) << r.out;
    EXPECT_EQ(strings(path("o.flac")), "Front centre;ALSA;");
    EXPECT_EQ(strings(path("o.ogg")), "Front centre;ALSA;");
    r = sh("peq process info.wav o.wav --scene rock");
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(strings(path("o.wav")), "LIST INFO title;;");

    r = sh("peq process six.wav o6.wav --scene rock");
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out.find("not carried"), std::string::npos) << r.out;
    SF_INFO info{};
    SNDFILE *f = sf_open(path("o6.wav").c_str(), SFM_READ, &info);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(info.format, SF_FORMAT_WAVEX | SF_FORMAT_PCM_16);
    int got[6] = {};
    EXPECT_EQ(sf_command(f, SFC_GET_CHANNEL_MAP_INFO, got, sizeof got), SF_TRUE);
    sf_close(f);
    EXPECT_TRUE(std::equal(std::begin(map51), std::end(map51), got));
    // Broadcast info and cue points: kept in WAV; FLAC has no place for them,
    // though libsndfile accepts the cue points there, so the file is read back.
    write_signal("bwf.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 2, 48000, 20000, [](SNDFILE *w) {
        SF_BROADCAST_INFO b{};
        std::strcpy(b.description, "take 3");
        ASSERT_EQ(sf_command(w, SFC_SET_BROADCAST_INFO, &b, sizeof b), SF_TRUE);
        SF_CUES c{};
        c.cue_count = 1;
        c.cue_points[0].indx = 1;
        c.cue_points[0].position = 1000;
        c.cue_points[0].sample_offset = 1000;
        c.cue_points[0].fcc_chunk = 0x61746164;  // "data"
        ASSERT_EQ(sf_command(w, SFC_SET_CUE, &c, sizeof c), SF_TRUE);
    });
    r = sh("peq process bwf.wav bwf_out.wav --scene rock");
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out.find("not carried"), std::string::npos) << r.out;
    SF_INFO bi{};
    SNDFILE *bf = sf_open(path("bwf_out.wav").c_str(), SFM_READ, &bi);
    ASSERT_NE(bf, nullptr);
    SF_BROADCAST_INFO b{};
    SF_CUES cues{};
    EXPECT_EQ(sf_command(bf, SFC_GET_BROADCAST_INFO, &b, sizeof b), SF_TRUE);
    EXPECT_STREQ(b.description, "take 3");
    EXPECT_EQ(sf_command(bf, SFC_GET_CUE, &cues, sizeof cues), SF_TRUE);
    EXPECT_EQ(cues.cue_count, 1u);
    EXPECT_EQ(cues.cue_points[0].position, 1000u);
    sf_close(bf);
    r = sh("peq process bwf.wav bwf_out.flac --scene rock");
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("; not carried: broadcast info, cue points\n"),
              std::string::npos) << r.out;

    r = sh("peq process six.wav o6.flac --scene rock");
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("; not carried: channel map\n"), std::string::npos)
        << r.out;
}

// Standard input and output: a WAV stream through pipes (no seeking back)
// and headerless PCM give the samples that files give.
TEST_F(CliIo, PipesCarryTheSameSamples) {
    write_signal("in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    Result r = sh("peq process in.wav ref.wav --scene rock -q && peq process in.wav ref.raw --scene rock -q");
    ASSERT_EQ(r.code, 0) << r.err;
    r = sh("cat in.wav | peq process - - --scene rock | cat > piped.wav");
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("standard input -> standard output: 47 frames of 1024"), std::string::npos) << r.err;
    // The stream's header leaves the lengths open; the samples follow it.
    const std::string ref = slurp(path("ref.raw")), piped = slurp(path("piped.wav"));
    ASSERT_EQ(piped.size(), 44 + ref.size());
    EXPECT_EQ(piped.substr(0, 4), "RIFF");
    EXPECT_TRUE(piped.compare(44, std::string::npos, ref) == 0);
    const Audio y = read_audio(path("piped.wav"));
    EXPECT_EQ(y.info.channels, 2);
    EXPECT_EQ(y.info.samplerate, 48000);

    r = sh("cat ref.raw > /dev/null; peq process in.wav - --format raw --scene rock -q | cat > piped.raw && "
           "cat in.wav | peq process - - --format flac --scene rock -q | cat > piped.flac && "
           "tail -c +45 in.wav | peq process - - --raw-in 48000:2:pcm_16 --scene rock -q | cat > raw_in.raw");
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_TRUE(slurp(path("piped.raw")) == ref);
    EXPECT_TRUE(slurp(path("raw_in.raw")) == ref);
    EXPECT_TRUE(read_audio(path("piped.flac")).data == read_audio(path("ref.wav")).data);

    r = sh("cat in.wav | peq process - - --format caf | cat > /dev/null");
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("standard output: cannot write caf here"), std::string::npos) << r.err;
    r = sh("echo not audio | peq process - o.wav");
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("standard input: cannot read as audio"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("--raw-in RATE:CHANNELS"), std::string::npos) << r.err;
}

// Many files into a directory in parallel: names and layout kept, the bad
// file reported without stopping the others, the exit code says so.
TEST_F(CliIo, BatchGoesOnPastABadFile) {
    ASSERT_EQ(::mkdir(path("music").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(path("music/album").c_str(), 0755), 0);
    write_signal("music/one.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 44100, 9000);
    write_signal("music/album/two.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 2, 48000, 9000);
    write_signal("music/album/three.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 2, 48000, 9000);
    std::ofstream(path("music/album/broken.wav")) << "not a wave file\n";
    std::ofstream(path("music/album/cover.jpg")) << "jpeg\n";

    Result r = sh("peq process -r music --output-dir eq --format flac --scene rock --jobs 3");
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_NE(r.err.find("music/album/broken.wav: cannot read as audio"), std::string::npos) << r.err;
    for (const char *line : {"music/one.wav -> eq/one.flac: ", "music/album/two.flac -> eq/album/two.flac: ",
                             "music/album/three.ogg -> eq/album/three.flac: ",
                             "total: 3 of 4 files equalised, 1 failed; "}) {
        EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
    }
    EXPECT_NE(r.out.find("on 3 jobs, 1 other files skipped"), std::string::npos) << r.out;
    EXPECT_EQ(read_audio(path("eq/album/two.flac")).info.format, SF_FORMAT_FLAC | SF_FORMAT_PCM_24);
    EXPECT_EQ(read_audio(path("eq/one.flac")).info.frames, 9000);
    EXPECT_NE(::access(path("eq/album/three.flac").c_str(), F_OK), -1);
    EXPECT_EQ(::access(path("eq/album/broken.flac").c_str(), F_OK), -1);

    // Plain files keep their names and extensions; a directory needs -r.
    r = sh("peq process music/one.wav music/album/two.flac music --output-dir flat --scene rock -q");
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("music: is a directory; give -r"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("total: 2 of 3 files equalised, 1 failed"), std::string::npos) << r.err;
    EXPECT_EQ(read_audio(path("flat/two.flac")).info.frames, 9000);
    r = sh("peq process music/one.wav music/album/two.flac --output-dir flat2 --scene rock -q");
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out + r.err, "");
    // Without --jobs, as many jobs as cores the tool may run on: one here.
    r = sh("taskset -cp \"$(taskset -pc $$ | sed 's/.*: //; s/[,-].*//')\" $$ > /dev/null && "
           "peq process music/one.wav music/album/two.flac --output-dir flat3 --scene rock");
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("total: 2 of 2 files equalised, 0 failed; "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(" on 1 jobs"), std::string::npos) << r.out;
    r = sh("peq process music/one.wav music/album/two.flac x.wav --scene rock");
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find("several inputs need --output-dir DIR"), std::string::npos) << r.err;
}

}  // namespace
