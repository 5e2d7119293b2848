// output_file.cpp - the output writer: temporary and rename for files, in
// place for other nodes, cleanup of temporaries on terminating signals.
#include "output_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cerrno>
#include <cstdio>
#include <climits>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace peq_tool {

namespace {

[[noreturn]] void fail(const std::string &message) { throw std::runtime_error(message); }

// ---- Signal cleanup ------------------------------------------------------
// The handler may run in any thread at any moment, so it touches only this
// fixed table (no allocation, no locks) and calls only async-signal-safe
// functions: unlink, write, sigaction, raise. Outputs may be written from
// several threads at once (a batch with --jobs): a slot is claimed with a
// compare-and-swap (free -> filling), its names are written, then it is
// published (-> listed) for the handler, which reads listed slots only.
// Lock-free atomics are async-signal-safe.
enum SlotState : int { kFree = 0, kFilling = 1, kListed = 2 };
constexpr int kSlots = 64;
struct TempSlot {
    std::atomic<int> state;
    char path[PATH_MAX];
    char shown[PATH_MAX];  // the name the user gave, for the message
};
static_assert(std::atomic<int>::is_always_lock_free, "the handler needs lock-free atomics");
TempSlot g_slots[kSlots];

// Signals whose default action ends the process without a fault in it. The
// synchronous fault signals (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS)
// are left to their default and to the sanitizers' reports.
struct NamedSignal {
    int number;
    const char *name;
};
constexpr NamedSignal kSignals[] = {
    {SIGHUP, "SIGHUP"},     {SIGINT, "SIGINT"},       {SIGQUIT, "SIGQUIT"},     {SIGABRT, "SIGABRT"},
    {SIGPIPE, "SIGPIPE"},   {SIGALRM, "SIGALRM"},     {SIGTERM, "SIGTERM"},     {SIGUSR1, "SIGUSR1"},
    {SIGUSR2, "SIGUSR2"},   {SIGPOLL, "SIGPOLL"},     {SIGPROF, "SIGPROF"},     {SIGVTALRM, "SIGVTALRM"},
    {SIGXCPU, "SIGXCPU"},   {SIGXFSZ, "SIGXFSZ"},
#ifdef SIGSTKFLT
    {SIGSTKFLT, "SIGSTKFLT"},
#endif
#ifdef SIGPWR
    {SIGPWR, "SIGPWR"},
#endif
};

void put(const char *text) {
    const size_t n = std::strlen(text);  // async-signal-safe in practice (glibc, musl)
    ssize_t rc = ::write(STDERR_FILENO, text, n);
    (void)rc;
}

void put_signal(int sig) {
    for (const NamedSignal &s : kSignals) {
        if (s.number == sig) {
            put(s.name);
            return;
        }
    }
    char digits[16];
    int i = sizeof digits - 1;
    digits[i] = '\0';
    unsigned v = static_cast<unsigned>(sig);
    do {
        digits[--i] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v && i > 0);
    put("signal ");
    put(digits + i);
}

extern "C" void remove_temporaries(int sig) {
    const int saved = errno;
    for (TempSlot &s : g_slots) {
        if (s.state.load(std::memory_order_acquire) != kListed) continue;
        // A temporary renamed into place a moment ago is gone: no message.
        if (::unlink(s.path) != 0) continue;
        put("peq: ");
        put_signal(sig);
        put(": ");
        put(s.shown);
        put(" was not written\n");
    }
    // End the process as the signal does by default: it is blocked while
    // this handler runs and is delivered again on return.
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    ::sigaction(sig, &dfl, nullptr);
    ::raise(sig);
    errno = saved;
}

void fill_set(sigset_t &set) {
    sigemptyset(&set);
    for (const NamedSignal &s : kSignals) sigaddset(&set, s.number);
    for (int r = SIGRTMIN; r <= SIGRTMAX; ++r) sigaddset(&set, r);
}

// Installs the handler once for each terminating signal not ignored at
// start (a signal ignored by the parent, as nohup does with SIGHUP, stays
// ignored). No SA_RESTART: nothing here waits for an interrupted call to go on.
// A batch opens outputs on several threads at once: the first call installs,
// the others wait for it (a function-local static's initialisation is
// thread-safe).
void install_handlers_once() {
    sigset_t all;
    fill_set(all);
    for (int sig = 1; sig < NSIG; ++sig) {
        if (!sigismember(&all, sig)) continue;
        struct sigaction old {};
        if (::sigaction(sig, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
        if (old.sa_handler != SIG_DFL) continue;  // someone else's handler
        struct sigaction sa {};
        sa.sa_handler = remove_temporaries;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = 0;
        ::sigaction(sig, &sa, nullptr);
    }
}

void install_handlers() {
    static const bool installed = (install_handlers_once(), true);
    (void)installed;
}

int take_slot(const std::string &temp, const std::string &shown) {
    if (temp.size() >= PATH_MAX) return -1;
    for (int i = 0; i < kSlots; ++i) {
        TempSlot &s = g_slots[i];
        int expected = kFree;
        if (!s.state.compare_exchange_strong(expected, kFilling, std::memory_order_acquire)) continue;
        std::memcpy(s.path, temp.c_str(), temp.size() + 1);
        const size_t n = std::min(shown.size(), sizeof s.shown - 1);
        std::memcpy(s.shown, shown.data(), n);
        s.shown[n] = '\0';
        s.state.store(kListed, std::memory_order_release);
        return i;
    }
    return -1;  // more outputs at once than slots: this one is not listed
}

void free_slot(int slot) {
    if (slot >= 0) g_slots[slot].state.store(kFree, std::memory_order_release);
}

// A name for a temporary beside `final`: ".NAME.XXXXXX", six characters
// from the process, a counter and the clock.
std::string temp_name(const std::string &dir, const std::string &base) {
    static std::atomic<uint64_t> counter{0};
    static const char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    uint64_t x = (static_cast<uint64_t>(::getpid()) << 40) ^ counter.fetch_add(1) * 0x9E3779B97F4A7C15ull ^
                 static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    std::string name = dir + "." + base + ".";
    for (int k = 0; k < 6; ++k) {
        x ^= x >> 29;
        x *= 0xBF58476D1CE4E5B9ull;
        name += kChars[(x >> 32) % 62];
    }
    return name;
}

// ---- Paths ---------------------------------------------------------------

std::string dir_of(const std::string &path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Follows symbolic links from `path` to the name of what they lead to (which
// need not exist: a dangling link's target is created). Relative link
// texts are taken from the link's own directory.
std::string resolve_links(const std::string &path, const std::string &shown) {
    std::string p = path;
    for (int hops = 0;; ++hops) {
        struct stat st {};
        if (::lstat(p.c_str(), &st) != 0) {
            if (errno == ENOENT) return p;
            fail(shown + ": " + std::strerror(errno));
        }
        if (!S_ISLNK(st.st_mode)) return p;
        if (hops == 40) fail(shown + ": " + std::strerror(ELOOP));
        std::vector<char> buf(PATH_MAX + 1);
        const ssize_t n = ::readlink(p.c_str(), buf.data(), buf.size() - 1);
        if (n < 0) fail(shown + ": " + std::strerror(errno));
        const std::string target(buf.data(), static_cast<size_t>(n));
        p = target[0] == '/' ? target : dir_of(p) + target;
    }
}

}  // namespace

OutputTarget::OutputTarget(const std::string &path) : path_(path) {
    // What the path names, as the kernel resolves it: that also follows the
    // descriptor links of /proc (/dev/stdout), whose text names no file.
    struct stat st {};
    const bool exists = ::stat(path.c_str(), &st) == 0;
    if (!exists && errno != ENOENT) fail(path + ": " + std::strerror(errno));
    if (exists && S_ISDIR(st.st_mode)) fail(path + ": is a directory");
    bool in_place = exists && !S_ISREG(st.st_mode);  // a device, FIFO or socket
    if (!in_place) {
        final_ = resolve_links(path, path);
        // A regular file the link texts do not lead to (a /proc link of a
        // deleted file) cannot be replaced by name: write it in place.
        struct stat fs {};
        in_place = exists && (::stat(final_.c_str(), &fs) != 0 || fs.st_dev != st.st_dev ||
                              fs.st_ino != st.st_ino);
    }
    if (in_place) {
        in_place_ = true;
        fd_ = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOCTTY);
        if (fd_ < 0) fail(path + ": cannot open for writing: " + std::strerror(errno));
        return;
    }
    install_handlers();
    // The temporary is listed for the signal handler before it exists, so
    // that no moment has it on disk unlisted, whatever thread a signal hits.
    const std::string base = final_.substr(dir_of(final_).size());
    for (int attempt = 0; fd_ < 0; ++attempt) {
        temp_ = temp_name(dir_of(final_), base);
        slot_ = take_slot(temp_, path_);
        // Read and write: encoders read back what they wrote (FLAC rewrites
        // its metadata at the end), as with mkstemp.
        fd_ = ::open(temp_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd_ >= 0) break;
        const int e = errno;
        free_slot(slot_);
        slot_ = -1;
        temp_.clear();
        if (e != EEXIST || attempt == 100) {
            fail(path + ": cannot create a file in its directory: " + std::strerror(e));
        }
    }
    if (exists) {
        // Replace the file as it was: its owner and group where the user may
        // set them (root any; others a group of their own), then its mode
        // (after chown, which may clear set-id bits).
        if (st.st_uid != ::geteuid() || st.st_gid != ::getegid()) {
            if (::fchown(fd_, st.st_uid, st.st_gid) != 0) {
                const int ignored = ::fchown(fd_, static_cast<uid_t>(-1), st.st_gid);
                (void)ignored;
            }
        }
        ::fchmod(fd_, st.st_mode & 07777);
    } else {
        // mkstemp makes the file private; give it what a new file gets.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        ::fchmod(fd_, 0666 & ~mask);
    }
}

OutputTarget::~OutputTarget() { discard(); }

void OutputTarget::discard() noexcept {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!temp_.empty()) {
        ::unlink(temp_.c_str());
        free_slot(slot_);
        slot_ = -1;
        temp_.clear();
    }
}

void OutputTarget::write_all(const void *data, size_t size) {
    const char *p = static_cast<const char *>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd_, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) fail(path_ + ": write error: " + std::strerror(n < 0 ? errno : EIO));
        p += n;
        size -= static_cast<size_t>(n);
    }
}

void OutputTarget::commit() {
    const int rc = ::close(fd_);
    fd_ = -1;
    if (rc != 0) {
        const int e = errno;
        discard();
        fail(path_ + ": cannot finish the file: " + std::strerror(e));
    }
    if (temp_.empty()) return;
    {
        // A signal after the rename finds no temporary to remove and says
        // nothing (see remove_temporaries).
        if (std::rename(temp_.c_str(), final_.c_str()) == 0) {
            free_slot(slot_);
            slot_ = -1;
            temp_.clear();
            return;
        }
    }
    const int e = errno;
    discard();
    fail(path_ + ": cannot move the finished file into place: " + std::strerror(e));
}

void write_file_atomic(const std::string &path, const std::string &text) {
    OutputTarget out(path);
    out.write_all(text.data(), text.size());
    out.commit();
}

void guard_standard_descriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        const int got = ::open("/dev/null", fd == 0 ? O_WRONLY : O_RDONLY);
        if (got >= 0 && got != fd) {
            ::dup2(got, fd);
            ::close(got);
        }
    }
}

int finish_standard_output(int status) {
    errno = 0;
    bool failed = std::fflush(stdout) != 0;
    int e = errno;
    failed = std::ferror(stdout) || failed;
    if (std::fclose(stdout) != 0 && !failed) {
        failed = true;
        e = errno;
    }
    if (!failed) return status;
    std::fprintf(stderr, "peq: error: standard output: %s\n", e ? std::strerror(e) : "write error");
    return 1;
}

}  // namespace peq_tool
