// batch.cpp - the file list, output names, a pool of workers.
#include "batch.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>

namespace peq_tool {

namespace fs = std::filesystem;

namespace {

struct Job {
    std::string in;
    std::string out;
    std::string error;  // set when the job cannot even start
};

std::string with_extension(fs::path p, const std::string &format) {
    if (!format.empty()) p.replace_extension("." + format);
    return p.string();
}

void report(const std::string &message) {
    const std::string line = "peq: error: " + message + "\n";
    std::fputs(line.c_str(), stderr);
}

}  // namespace

int run_batch(const BatchOptions &b, const ProcessOptions &base, const peq_settings::Settings &settings) {
    std::error_code ec;
    if (!fs::is_directory(b.output_dir, ec)) {
        fs::create_directories(b.output_dir, ec);
        if (ec) throw std::runtime_error("--output-dir " + b.output_dir + ": " + ec.message());
    }
    std::vector<Job> jobs;
    size_t skipped = 0;  // files in a tree that are not audio by their name
    for (const std::string &in : b.inputs) {
        if (in == "-") {
            jobs.push_back({in, "", "standard input cannot be one of several inputs"});
            continue;
        }
        if (!fs::is_directory(in, ec)) {
            jobs.push_back({in, with_extension(fs::path(b.output_dir) / fs::path(in).filename(), base.format), ""});
            continue;
        }
        if (!b.recursive) {
            jobs.push_back({in, "", in + ": is a directory; give -r to equalise the audio files in it"});
            continue;
        }
        std::vector<fs::path> found;
        for (auto it = fs::recursive_directory_iterator(in, fs::directory_options::skip_permission_denied, ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
            if (!it->is_regular_file(ec)) continue;
            if (audio_extension(it->path().string())) {
                found.push_back(it->path());
            } else {
                ++skipped;
            }
        }
        if (ec) {
            jobs.push_back({in, "", in + ": cannot read the directory: " + ec.message()});
            continue;
        }
        std::sort(found.begin(), found.end());
        for (const fs::path &f : found) {
            const fs::path rel = f.lexically_relative(in);
            jobs.push_back({f.string(), with_extension(fs::path(b.output_dir) / rel, base.format), ""});
        }
    }
    // Two inputs must not write the same output.
    std::map<std::string, std::string> owner;
    for (Job &j : jobs) {
        if (!j.error.empty()) continue;
        const std::string key = fs::path(j.out).lexically_normal().string();
        const auto [it, fresh] = owner.emplace(key, j.in);
        if (!fresh) j.error = j.in + ": its output " + j.out + " is also that of " + it->second;
    }

    const auto t0 = std::chrono::steady_clock::now();
    std::atomic<size_t> next{0};
    std::atomic<size_t> failed{0};
    std::atomic<size_t> truncated{0};  // inputs shorter than their headers said
    std::mutex m;
    double audio = 0;
    auto work = [&] {
        for (size_t i = next++; i < jobs.size(); i = next++) {
            const Job &j = jobs[i];
            if (!j.error.empty()) {
                report(j.error);
                ++failed;
                continue;
            }
            try {
                std::error_code dir_ec;  // a failure shows when the output cannot be created
                fs::create_directories(fs::path(j.out).parent_path(), dir_ec);
                ProcessOptions opt = base;
                opt.in = j.in;
                opt.out = j.out;
                opt.batch = true;
                const ProcessResult r = run_process(opt, settings);
                std::lock_guard<std::mutex> lock(m);
                audio += r.seconds_of_audio;
                if (r.truncated) ++truncated;
            } catch (const std::exception &e) {
                report(e.what());
                ++failed;
            }
        }
    };
    // The cores this process may run on (taskset, cgroup cpusets), not all
    // of the machine's: more files at once than those only compete.
    unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    cpu_set_t allowed;
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
        cores = std::max(1u, std::min(cores, static_cast<unsigned>(CPU_COUNT(&allowed))));
    }
    const size_t workers = std::min<size_t>(jobs.size(), b.jobs > 0 ? static_cast<size_t>(b.jobs) : cores);
    std::vector<std::thread> pool;
    for (size_t w = 1; w < workers; ++w) pool.emplace_back(work);
    work();
    for (std::thread &t : pool) t.join();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();

    if (!base.quiet || failed) {
        char line[512];
        std::snprintf(line, sizeof line, "total: %zu of %zu files equalised, %zu failed%s; %.2f s of audio in %.3f s on %zu jobs%s\n",
                      jobs.size() - failed, jobs.size(), failed.load(),
                      truncated ? (", " + std::to_string(truncated) + " cut short").c_str() : "",
                      audio, seconds, workers,
                      skipped ? (", " + std::to_string(skipped) + " other files skipped (not audio by their name)").c_str() : "");
        std::fputs(line, base.quiet ? stderr : stdout);
    }
    // A failed file outweighs a short one: 1, else 3 for an input cut short.
    if (failed) return 1;
    return truncated ? kExitTruncatedInput : 0;
}

}  // namespace peq_tool
