// process.cpp - the streaming host loop: read a block, one frame call, write
// it, with reading and writing on their own threads; constant memory
// whatever the file's length.
#include "process.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "audio_file.h"
#include "host.h"
#include "metadata.h"
#include "peq_readout.h"
#include "sample_stats.h"

namespace peq_tool {

namespace {

struct Stats {
    sf_count_t frames = 0;    // frame calls
    sf_count_t samples = 0;   // samples per channel
    Level level;              // of the output
    std::vector<double> in_sum, out_sum;  // per channel, for the DC shift
};

// Shows progress on a terminal only, at most ten times a second.
class Progress {
public:
    Progress(bool enabled, sf_count_t total) : enabled_(enabled), total_(total) {}
    void update(sf_count_t done) {
        if (!enabled_) return;
        const auto now = std::chrono::steady_clock::now();
        if (now - last_ < std::chrono::milliseconds(100)) return;
        last_ = now;
        const double f = total_ > 0 ? static_cast<double>(done) / static_cast<double>(total_) : 0.0;
        const int width = 40;
        const int fill = static_cast<int>(f * width);
        std::fprintf(stderr, "\r[%.*s%*s] %3d%%", fill, "########################################",
                     width - fill, "", static_cast<int>(f * 100.0));
        std::fflush(stderr);
        shown_ = true;
    }
    void finish() {
        if (shown_) std::fprintf(stderr, "\r%*s\r", 48, "");
    }

private:
    bool enabled_;
    sf_count_t total_;
    bool shown_ = false;
    std::chrono::steady_clock::time_point last_{};
};

// Interleaved <-> block layout of one frame.
template <typename T>
void to_block(const T *in, T *out, int channels, sf_count_t n) {
    for (int c = 0; c < channels; ++c) {
        T *dst = out + static_cast<sf_count_t>(c) * n;
        for (sf_count_t i = 0; i < n; ++i) dst[i] = in[i * channels + c];
    }
}
template <typename T>
void to_interleaved(const T *in, T *out, int channels, sf_count_t n) {
    for (int c = 0; c < channels; ++c) {
        const T *src = in + static_cast<sf_count_t>(c) * n;
        for (sf_count_t i = 0; i < n; ++i) out[i * channels + c] = src[i];
    }
}

// A blocking queue of slot numbers between two threads; close() wakes every
// waiter and makes pop() return false once the queue is empty.
class SlotQueue {
public:
    void push(int slot) {
        {
            std::lock_guard<std::mutex> lock(m_);
            q_.push_back(slot);
        }
        cv_.notify_one();
    }
    bool pop(int &slot) {
        std::unique_lock<std::mutex> lock(m_);
        cv_.wait(lock, [&] { return !q_.empty() || closed_; });
        if (q_.empty()) return false;
        slot = q_.front();
        q_.pop_front();
        return true;
    }
    void close() {
        {
            std::lock_guard<std::mutex> lock(m_);
            closed_ = true;
        }
        cv_.notify_all();
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    std::deque<int> q_;
    bool closed_ = false;
};

// One buffer of the ring: whole frames of interleaved samples, filled by
// libsndfile directly.
template <typename T>
struct Slot {
    std::vector<T> data;
    sf_count_t got = 0;  // frames read into it
};

// Reading, filtering and writing overlap: a reader thread fills slots from
// the file, this thread runs the equaliser over them frame by frame, and a
// writer thread scans and writes them, in order. A slot holds several
// frames so that the threads meet rarely. The frames the equaliser sees are
// those of a sequential loop: n samples each, the last one shorter.
template <typename T>
Stats stream(InputFile &in, OutputFile &out, Equaliser &eq, const ProcessOptions &opt,
             Progress &progress) {
    const int ch = in.info().channels;
    const sf_count_t n = opt.frame;
    constexpr int kSlots = 3;
    // The file is written in calls of `per_write` frames, the last one
    // shorter: libsndfile's float WAV PEAK chunk (which channel a peak is
    // counted in, with 3, 5, 6 or 7 channels) and its lossy encoders depend
    // on where the calls split the stream, and that split keeps the files
    // of earlier versions. A slot holds whole calls, about 256 KiB, so the
    // threads meet once every few hundred microseconds of filtering and
    // three slots still sit in a last-level cache.
    const sf_count_t per_write = std::max<sf_count_t>(1, 16384 / n) * n;
    constexpr sf_count_t kSlotBytes = 256 * 1024;
    const sf_count_t per_slot =
        std::max<sf_count_t>(1, kSlotBytes / static_cast<sf_count_t>(sizeof(T) * ch) / per_write) * per_write;
    // The sums and the level feed the summary only: a quiet run skips them.
    const bool measure = !opt.quiet;
    std::vector<Slot<T>> slots(kSlots);
    for (auto &s : slots) s.data.resize(static_cast<size_t>(per_slot * ch));
    // In the block layout a slot holds each frame's channels one after the
    // other; the reader and the writer turn them from and into the file's
    // interleaved order through a buffer of their own, off this thread.
    const size_t stage_size = opt.block ? static_cast<size_t>(per_slot * ch) : 0;
    std::vector<T> read_stage(stage_size), write_stage(stage_size);

    SlotQueue free_q, read_q, done_q;
    for (int i = 0; i < kSlots; ++i) free_q.push(i);
    std::exception_ptr failure;  // the first error of any of the three threads
    std::mutex failure_m;
    auto fail_with = [&](std::exception_ptr e) {
        {
            std::lock_guard<std::mutex> lock(failure_m);
            if (!failure) failure = e;
        }
        free_q.close();
        read_q.close();
        done_q.close();
    };

    Stats st;
    sf_count_t frames = 0, samples = 0;
    {
        // Joins the threads on every way out of this block, after closing the
        // queues: the writer drains what it holds, the reader stops.
        struct Crew {
            std::function<void()> stop;
            std::thread reader, writer;
            ~Crew() {
                stop();
                if (writer.joinable()) writer.join();
                if (reader.joinable()) reader.join();
            }
        } crew;
        crew.stop = [&] {
            done_q.close();
            free_q.close();
            read_q.close();
        };
        crew.reader = std::thread([&] {
            try {
                int i;
                while (free_q.pop(i)) {
                    Slot<T> &s = slots[static_cast<size_t>(i)];
                    T *file_order = opt.block ? read_stage.data() : s.data.data();
                    s.got = in.read(file_order, per_slot);
                    if (measure) add_channel_sums(file_order, s.got, ch, st.in_sum);
                    if (opt.block) {
                        for (sf_count_t at = 0; at < s.got; at += n) {
                            to_block(file_order + at * ch, s.data.data() + at * ch, ch, std::min(n, s.got - at));
                        }
                    }
                    read_q.push(i);
                    if (s.got < per_slot) break;
                }
                read_q.close();
            } catch (...) {
                fail_with(std::current_exception());
            }
        });
        crew.writer = std::thread([&] {
            try {
                int i;
                while (done_q.pop(i)) {
                    Slot<T> &s = slots[static_cast<size_t>(i)];
                    T *file_order = s.data.data();
                    if (opt.block) {
                        file_order = write_stage.data();
                        for (sf_count_t at = 0; at < s.got; at += n) {
                            to_interleaved(s.data.data() + at * ch, file_order + at * ch, ch, std::min(n, s.got - at));
                        }
                    }
                    if (measure) {
                        scan_level(file_order, static_cast<size_t>(s.got * ch), st.level);
                        add_channel_sums(file_order, s.got, ch, st.out_sum);
                    }
                    for (sf_count_t at = 0; at < s.got; at += per_write) {
                        out.write(file_order + at * ch, std::min(per_write, s.got - at));
                    }
                    free_q.push(i);
                }
            } catch (...) {
                fail_with(std::current_exception());
            }
        });

        try {
            int i;
            bool last = false;
            while (!last && read_q.pop(i)) {
                Slot<T> &s = slots[static_cast<size_t>(i)];
                last = s.got < per_slot;
                for (sf_count_t at = 0; at < s.got; at += n) {
                    const sf_count_t got = std::min(n, s.got - at);
                    const PEQ_RET_TYPE rc = eq.frame(s.data.data() + at * ch, static_cast<int32_t>(got));
                    if (rc != PEQ_OK) {
                        throw std::runtime_error(in.path() + ": the equaliser refused frame " +
                                                 std::to_string(frames + 1) + " (code " + std::to_string(rc) + ")");
                    }
                    ++frames;
                    samples += got;
                    progress.update(samples);
                }
                done_q.push(i);
            }
        } catch (...) {
            fail_with(std::current_exception());
        }
    }
    if (failure) std::rethrow_exception(failure);
    st.frames = frames;
    st.samples = samples;
    return st;
}

std::string fixed(double v, int decimals) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    return buf;
}

// The exact arithmetic floors every product, a bias that each section's gain
// near DC amplifies: above -60 dBFS the summary says so and names the cure.
std::string dc_shift_note(const Stats &st, double full, bool precise) {
    if (precise || st.samples <= 0 || st.in_sum.size() != st.out_sum.size()) return "";
    double worst = 0;
    size_t at = 0;
    for (size_t c = 0; c < st.in_sum.size(); ++c) {
        const double shift = (st.out_sum[c] - st.in_sum[c]) / static_cast<double>(st.samples) / full;
        if (std::fabs(shift) > std::fabs(worst)) worst = shift, at = c;
    }
    if (std::fabs(worst) <= std::pow(10.0, -60.0 / 20.0)) return "";
    return "note: the output's DC moved by " + fixed(worst, 6) + " FS (" +
           fixed(20.0 * std::log10(std::fabs(worst)), 1) + " dBFS, channel " + std::to_string(at + 1) +
           "): the bias of the exact arithmetic; --precise removes it (exact: reference vectors, "
           "precise: listening)\n";
}

}  // namespace

void warn_settings(const peq_settings::Settings &s, int samplerate) {
    for (const peq_settings::Note &n : s.notes) std::fprintf(stderr, "peq: warning: %s\n", n.text.c_str());
    const std::string r = peq_settings::rounding_warning(s);
    if (!r.empty()) std::fprintf(stderr, "peq: warning: %s\n", r.c_str());
    std::vector<int32_t> high;  // 0.1 Hz
    if (s.scene != 0) {
        for (int b = 0; b < peq_inspect_scene_bands(s.scene); ++b) {
            FILTER_PARA p{};
            peq_inspect_scene_band(s.scene, b, &p);
            high.push_back(p.Fc);
        }
    } else {
        for (const auto &g : s.groups) {
            for (const auto &b : g) high.push_back(b.fc);
        }
    }
    std::string list;
    for (int32_t fc : high) {
        if (static_cast<int64_t>(fc) < 5 * static_cast<int64_t>(samplerate)) continue;
        if (!list.empty()) list += ", ";
        list += fixed(fc / 10.0, fc % 10 ? 1 : 0) + " Hz";
    }
    if (!list.empty()) {
        std::fprintf(stderr,
                     "peq: warning: bands at or above half the rate (%d Hz) pass unchanged: %s\n",
                     samplerate / 2, list.c_str());
    }
}

ProcessResult run_process(const ProcessOptions &opt, const peq_settings::Settings &given) {
    if (opt.frame < 1 || opt.frame > 1048576) {
        throw std::runtime_error("--frame " + std::to_string(opt.frame) + ": samples per channel must be 1..1048576");
    }
    if (opt.bits != 0 && opt.bits != 16 && opt.bits != 32) {
        throw std::runtime_error("--bits " + std::to_string(opt.bits) + ": the equaliser takes 16 or 32");
    }
    if (opt.in != "-" && opt.out != "-" && same_file(opt.in, opt.out)) {
        throw std::runtime_error(opt.out + ": is the input file itself; write the output to another name");
    }
    InputFile in(opt.in, opt.raw);
    const SF_INFO info = in.info();
    const std::string in_name = in.path();
    const std::string out_name = opt.out == "-" ? "standard output" : opt.out;
    // Profiles' shelves and bandwidths are converted for the file's rate.
    peq_settings::Settings settings = given;
    peq_settings::Status st = peq_settings::set_samplerate(settings, info.samplerate);
    if (!st.ok()) throw std::runtime_error(in_name + ": " + st.error);
    Equaliser eq(opt.precise);
    st = peq_settings::fill_list(settings, info.channels, eq.list());
    if (!st.ok()) throw std::runtime_error(in_name + ": " + st.error);
    const int bits = opt.bits ? opt.bits : (in.source_bits() <= 16 ? 16 : 32);
    eq.set_stream(info.samplerate, bits, opt.block);
    // Every band is designed before the first sample, so the whole file is
    // equalised, from sample 0, whatever the frame length.
    const PEQ_HOST_PRIME_RESULT primed = eq.prime();
    if (primed.ret != PEQ_OK) {
        throw std::runtime_error(in_name + ": the equaliser refused the settings (code " +
                                 std::to_string(primed.ret) + ")");
    }
    if (primed.pending) {
        std::fprintf(stderr, "peq: warning: %s: the coefficients are still being designed after %d frames; "
                             "the first frames pass unfiltered\n", in_name.c_str(), primed.frames);
    }
    int format;
    if (!opt.format.empty()) {
        format = output_format_named(opt.format, out_name, info, opt.subtype);
    } else if (opt.out == "-") {
        // Standard output without --format: the input's container.
        format = output_format_named(extension_for(info.format), out_name, info, opt.subtype);
    } else {
        format = output_format(opt.out, info, opt.subtype);
    }
    const Metadata meta = read_metadata(in.handle());
    format = format_for_metadata(format, meta, info.channels, info.samplerate);
    warn_settings(settings, info.samplerate);

    OutputFile out(opt.out, format, info.channels, info.samplerate);
    std::vector<std::string> lost = write_metadata(out.handle(), meta);
    const double duration = info.samplerate > 0 ? static_cast<double>(info.frames) / info.samplerate : 0.0;
    // A stream from standard input has no known length: no bar.
    Progress progress(!opt.quiet && !opt.batch && opt.in != "-" && ::isatty(STDERR_FILENO) && duration > 5.0,
                      info.frames);

    const auto t0 = std::chrono::steady_clock::now();
    Stats stats;
    try {
        stats = bits == 16 ? stream<int16_t>(in, out, eq, opt, progress)
                           : stream<int32_t>(in, out, eq, opt, progress);
        out.commit();
        // What the file really holds: libsndfile accepts some items for
        // containers that do not store them.
        // (A device or FIFO cannot be read back.)
        if (!out.in_place()) lost = missing_metadata(opt.out, meta);
    } catch (...) {
        progress.finish();
        throw;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    progress.finish();
    const double audio = info.samplerate > 0 ? static_cast<double>(stats.samples) / info.samplerate : 0.0;
    ProcessResult result;
    result.seconds_of_audio = audio;
    // A cut input: what was read is written, and the exit status says so.
    const sf_count_t promised = in.promised_frames();
    if (promised >= 0 && stats.samples < promised) {
        result.truncated = true;
        std::fprintf(stderr, "peq: warning: %s: truncated: its header promises %lld frames, it holds %lld; "
                     "%s has those %lld\n", in_name.c_str(), static_cast<long long>(promised),
                     static_cast<long long>(stats.samples), out_name.c_str(), static_cast<long long>(stats.samples));
    }
    if (opt.quiet) return result;

    const double full = bits == 16 ? 32768.0 : 2147483648.0;
    const std::string peak = stats.level.peak > 0 ? fixed(20.0 * std::log10(static_cast<double>(stats.level.peak) / full), 1) + " dBFS" : "silence";
    std::string speed = seconds > 0 ? fixed(audio / seconds, 0) + "x real time" : "instant";
    char line[1024];
    std::snprintf(line, sizeof line,
                  "%s -> %s: %lld frames of %d, %s s of audio (%d ch, %d Hz, %d-bit %s) in %s s, %s; "
                  "peak %s, %lld samples at full scale",
                  in_name.c_str(), out_name.c_str(), static_cast<long long>(stats.frames), opt.frame,
                  fixed(audio, 2).c_str(), info.channels, info.samplerate, bits,
                  opt.block ? "block" : "interleaved", fixed(seconds, 3).c_str(), speed.c_str(),
                  peak.c_str(), static_cast<long long>(stats.level.at_full_scale));
    std::string text = line;
    if (!lost.empty()) {
        text += "; not carried: ";
        for (size_t i = 0; i < lost.size(); ++i) text += (i ? ", " : "") + lost[i];
    }
    text += "\n";
    text += dc_shift_note(stats, full, opt.precise);
    if (stats.level.at_full_scale > 0) {
        text += "hint: the output clips; lower the level with --attenuation (now " +
                fixed(settings.attenuation / 10.0, 1) + " dB), e.g. --attenuation " +
                fixed(std::max(-20.0, settings.attenuation / 10.0 - 3.0), 1) + "\n";
    }
    // One write per summary, so that parallel files do not mix their lines;
    // with the audio on standard output the summary goes to stderr.
    std::fputs(text.c_str(), opt.out == "-" ? stderr : stdout);
    std::fflush(opt.out == "-" ? stderr : stdout);
    return result;
}

}  // namespace peq_tool
