// The `peq` binary's outputs and inputs under hostile conditions: outputs
// that are links, devices and FIFOs; signals while the input blocks; inputs
// cut short; standard output full or closed; profile files that never end.
// Device nodes are made with mknod under a temporary directory (root only;
// skipped otherwise); the real /dev is only ever read or written as
// /dev/zero and /dev/full.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#ifndef PEQ_BINARY
#error "PEQ_BINARY must name the built peq executable"
#endif

namespace {

std::string slurp(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

struct Result {
    int code;  // exit status, or 128 + signal
    std::string out, err;
};

class Output : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/peq_output_test.XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override {
        if (!HasFailure()) std::system(("rm -rf '" + dir_ + "'").c_str());
    }
    std::string path(const std::string &name) const { return dir_ + "/" + name; }

    // Runs peq through sh in the test directory; `redirect` may replace the
    // capture of stdout (e.g. ">/dev/full", ">&-").
    Result peq(const std::string &args, const std::string &redirect = "> stdout.txt") const {
        const std::string cmd =
            "cd '" + dir_ + "' && '" PEQ_BINARY "' " + args + " " + redirect + " 2> stderr.txt";
        const int status = std::system(cmd.c_str());
        Result r{WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(path("stdout.txt")),
                 slurp(path("stderr.txt"))};
        ::unlink(path("stdout.txt").c_str());
        ::unlink(path("stderr.txt").c_str());
        return r;
    }

    // Starts peq with every signal at its default action and unblocked (a
    // shell would ignore SIGINT in a background job), without core dumps.
    pid_t spawn(const std::vector<std::string> &args) const {
        const pid_t pid = ::fork();
        if (pid != 0) return pid;
        if (::chdir(dir_.c_str()) != 0) ::_exit(126);
        const int out = ::open("stdout.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = ::open("stderr.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(out, 1);
        ::dup2(err, 2);
        for (int sig = 1; sig < NSIG; ++sig) ::signal(sig, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        const rlimit no_core{0, 0};
        ::setrlimit(RLIMIT_CORE, &no_core);
        std::vector<char *> argv{const_cast<char *>(PEQ_BINARY)};
        for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(PEQ_BINARY, argv.data());
        ::_exit(127);
    }

    // Waits for `pid`, at most `seconds` (then kills it: a hang is a failure).
    Result wait_for(pid_t pid, int seconds = 20) const {
        int status = 0;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (::waitpid(pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > end) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, &status, 0);
                ADD_FAILURE() << "peq did not end within " << seconds << " s";
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return Result{code, slurp(path("stdout.txt")), slurp(path("stderr.txt"))};
    }

    // Hidden temporaries (".NAME.XXXXXX") anywhere in the test directory.
    std::vector<std::string> temporaries(const std::string &sub = "") const {
        std::vector<std::string> found;
        DIR *d = ::opendir((dir_ + "/" + sub).c_str());
        while (dirent *e = d ? ::readdir(d) : nullptr) {
            const std::string n = e->d_name;
            if (n.size() > 8 && n[0] == '.' && n[1] != '.') found.push_back(sub + n);
        }
        if (d) ::closedir(d);
        return found;
    }

    void write_wav(const std::string &name, sf_count_t frames, int format = SF_FORMAT_WAV | SF_FORMAT_PCM_16) const {
        SF_INFO info{};
        info.channels = 1;
        info.samplerate = 48000;
        info.format = format;
        SNDFILE *f = sf_open(path(name).c_str(), SFM_WRITE, &info);
        ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
        std::vector<short> x(static_cast<size_t>(frames));
        for (size_t i = 0; i < x.size(); ++i) x[i] = static_cast<short>(8000 * std::sin(0.05 * static_cast<double>(i)));
        ASSERT_EQ(sf_writef_short(f, x.data(), frames), frames);
        sf_close(f);
    }

    sf_count_t frames_of(const std::string &name) const {
        SF_INFO info{};
        SNDFILE *f = sf_open(path(name).c_str(), SFM_READ, &info);
        if (!f) return -1;
        sf_close(f);
        return info.frames;
    }

    std::string dir_;
};

bool is_root() { return ::geteuid() == 0; }

// Reads a FIFO to its end on a thread; bytes() after join.
class FifoReader {
public:
    explicit FifoReader(const std::string &path)
        : thread_([this, path] {
              const int fd = ::open(path.c_str(), O_RDONLY);
              char buf[4096];
              ssize_t n;
              while (fd >= 0 && (n = ::read(fd, buf, sizeof buf)) > 0) bytes_ += static_cast<size_t>(n);
              if (fd >= 0) ::close(fd);
          }) {}
    size_t join() {
        thread_.join();
        return bytes_;
    }

private:
    size_t bytes_ = 0;
    std::thread thread_;
};

TEST_F(Output, LinksModesAndOwnersOfReplacedFiles) {
    write_wav("in.wav", 4800);
    ASSERT_EQ(::mkdir(path("sub").c_str(), 0755), 0);
    // A replaced file keeps its mode and (as root) its owner and group.
    std::ofstream(path("private.wav")) << "old";
    ASSERT_EQ(::chmod(path("private.wav").c_str(), 0600), 0);
    if (is_root()) {
        ASSERT_EQ(::chown(path("private.wav").c_str(), 4242, 4343), 0);
    }
    // A relative link into another directory, to a file with mode 640.
    std::ofstream(path("sub/target.wav")) << "old";
    ASSERT_EQ(::chmod(path("sub/target.wav").c_str(), 0640), 0);
    ASSERT_EQ(::symlink("sub/target.wav", path("link.wav").c_str()), 0);
    // A chain of two links ending at an absolute name that does not exist yet.
    ASSERT_EQ(::symlink(path("sub/new.wav").c_str(), path("sub/hop").c_str()), 0);
    ASSERT_EQ(::symlink("sub/hop", path("chain.wav").c_str()), 0);

    struct Case {
        const char *out;   // as given on the command line
        const char *file;  // where the audio must land
        mode_t mode;
    } cases[] = {{"private.wav", "private.wav", 0600},
                 {"link.wav", "sub/target.wav", 0640},
                 {"chain.wav", "sub/new.wav", 0644}};
    ::umask(022);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.out);
        const Result r = peq(std::string("process -q in.wav ") + c.out + " --scene rock");
        ASSERT_EQ(r.code, 0) << r.err;
        struct stat st {};
        ASSERT_EQ(::lstat(path(c.file).c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_mode & 07777, c.mode);
        EXPECT_EQ(frames_of(c.file), 4800);
        if (is_root() && std::string(c.out) == "private.wav") {
            EXPECT_EQ(st.st_uid, 4242u);
            EXPECT_EQ(st.st_gid, 4343u);
        }
    }
    char text[256] = {};
    ASSERT_GT(::readlink(path("link.wav").c_str(), text, sizeof text - 1), 0);
    EXPECT_STREQ(text, "sub/target.wav") << "the link stays a link to the same name";
    std::memset(text, 0, sizeof text);
    ASSERT_GT(::readlink(path("chain.wav").c_str(), text, sizeof text - 1), 0);
    EXPECT_STREQ(text, "sub/hop");

    // The text writer takes the same way: the CSV lands at the link's target.
    Result r = peq("response --scene rock --csv link.wav");
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(slurp(path("sub/target.wav")).rfind("frequency_hz,", 0), 0u);
    struct stat st {};
    ASSERT_EQ(::lstat(path("link.wav").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_TRUE(temporaries().empty());
    EXPECT_TRUE(temporaries("sub/").empty());

    // A directory is no output.
    r = peq("process -q in.wav sub --scene rock");
    EXPECT_EQ(r.code, 1);
    r = peq("response --scene rock --csv sub");
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("sub: is a directory"), std::string::npos) << r.err;
}

TEST_F(Output, DevicesAndFifosAreWrittenInPlace) {
    write_wav("in.wav", 4800);
    // A character device like /dev/null (1, 3), made here, not the real one.
    if (is_root()) {
        for (const char *name : {"null.wav", "null.csv"}) {
            ASSERT_EQ(::mknod(path(name).c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
        }
        Result r = peq("process -q in.wav null.wav --scene rock");
        EXPECT_EQ(r.code, 0) << r.err;
        r = peq("response --scene rock --csv null.csv --plot null.wav");
        EXPECT_EQ(r.code, 0) << r.err;
        for (const char *name : {"null.wav", "null.csv"}) {
            struct stat st {};
            ASSERT_EQ(::lstat(path(name).c_str(), &st), 0);
            EXPECT_TRUE(S_ISCHR(st.st_mode)) << name << " was replaced";
            EXPECT_EQ(st.st_rdev, makedev(1, 3));
        }
    } else {
        std::printf("not root: no device nodes made; FIFOs only\n");
    }
    // FIFOs: FLAC streams into one, WAV too with a header of open lengths
    // (libsndfile's WAV header is rewritten at the end). The FIFO stays one.
    ASSERT_EQ(::mkfifo(path("pipe.flac").c_str(), 0644), 0);
    ASSERT_EQ(::mkfifo(path("pipe.wav").c_str(), 0644), 0);
    ASSERT_EQ(::mkfifo(path("pipe.csv").c_str(), 0644), 0);
    {
        FifoReader reader(path("pipe.flac"));
        const Result r = peq("process -q in.wav pipe.flac --scene rock");
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_GT(reader.join(), 1000u);
    }
    {
        FifoReader reader(path("pipe.csv"));
        const Result r = peq("response --scene rock --csv pipe.csv --points 10");
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_GT(reader.join(), 100u);
    }
    {
        FifoReader reader(path("pipe.wav"));
        const Result r = peq("process -q in.wav pipe.wav --scene rock");
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(reader.join(), 44u + 2 * 4800) << "a header and the samples";
    }
    // Standard output through its /dev link: the pipe gets the table.
    {
        const Result r = peq("response --scene rock --csv /dev/stdout --points 10", "| cat > piped.txt");
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(slurp(path("piped.txt")).rfind("frequency_hz,", 0), 0u) << slurp(path("piped.txt"));
    }
    for (const char *name : {"pipe.flac", "pipe.wav", "pipe.csv"}) {
        struct stat st {};
        ASSERT_EQ(::lstat(path(name).c_str(), &st), 0);
        EXPECT_TRUE(S_ISFIFO(st.st_mode)) << name << " was replaced";
    }
    EXPECT_TRUE(temporaries().empty());
}

// Each signal whose default ends the process, sent while peq waits for more
// input from a FIFO: it ends at once (the test's writer still holds the
// FIFO open), removes its temporary, keeps the existing output, says so, and
// reports the signal in its exit status.
TEST_F(Output, EveryTerminatingSignalRemovesTheTemporary) {
    write_wav("long.wav", 480000);  // 10 s: the header promises all of it
    const std::string wav = slurp(path("long.wav"));
    ASSERT_EQ(::mkfifo(path("in.fifo").c_str(), 0644), 0);
    const struct {
        int sig;
        const char *name;
    } cases[] = {{SIGINT, "SIGINT"},   {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"},
                 {SIGPIPE, "SIGPIPE"}, {SIGUSR1, "SIGUSR1"}, {SIGUSR2, "SIGUSR2"},
                 {SIGQUIT, "SIGQUIT"}, {SIGALRM, "SIGALRM"}, {SIGXCPU, "SIGXCPU"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(path("out.wav")) << "keep";
        const pid_t pid = spawn({"process", "-q", "in.fifo", "out.wav", "--scene", "rock"});
        const int fd = ::open(path("in.fifo").c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        // The header and a second of audio, then nothing more for now.
        ASSERT_EQ(::write(fd, wav.data(), 96044), 96044);
        for (int i = 0; i < 2000 && temporaries().empty(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_EQ(temporaries().size(), 1u) << "peq made no temporary";
        std::this_thread::sleep_for(std::chrono::milliseconds(50));  // into the blocking read
        ASSERT_EQ(::kill(pid, c.sig), 0);
        const Result r = wait_for(pid);
        ::close(fd);
        EXPECT_EQ(r.code, 128 + c.sig) << r.err;
        EXPECT_EQ(r.err, std::string("peq: ") + c.name + ": out.wav was not written\n");
        EXPECT_EQ(slurp(path("out.wav")), "keep");
        EXPECT_TRUE(temporaries().empty());
    }
}

TEST_F(Output, TruncatedInputsWriteWhatWasReadAndExit3) {
    write_wav("full.wav", 48000);
    const std::string wav = slurp(path("full.wav"));
    std::ofstream(path("cut.wav"), std::ios::binary) << wav.substr(0, 44 + 500);  // 250 frames
    Result r = peq("process -q cut.wav out.wav --scene rock");
    EXPECT_EQ(r.code, 3);
    EXPECT_EQ(r.err,
              "peq: warning: cut.wav: truncated: its header promises 48000 frames, it holds 250; out.wav has those 250\n");
    EXPECT_EQ(frames_of("out.wav"), 250);

    // In a batch a short input gives 3 as well, unless another file failed.
    ASSERT_EQ(::mkdir(path("many").c_str(), 0755), 0);
    r = peq("process -q full.wav cut.wav --output-dir many --scene rock");
    EXPECT_EQ(r.code, 3) << r.err;
    EXPECT_EQ(frames_of("many/cut.wav"), 250);
    r = peq("process -q full.wav cut.wav nosuch.wav --output-dir many --scene rock");
    EXPECT_EQ(r.code, 1) << r.err;

    // Cut while being read: a FIFO whose writer stops early.
    ASSERT_EQ(::mkfifo(path("in.fifo").c_str(), 0644), 0);
    const pid_t pid = spawn({"process", "-q", "in.fifo", "out2.wav", "--scene", "rock"});
    {
        const int fd = ::open(path("in.fifo").c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, wav.data(), 44 + 2 * 30000), 44 + 2 * 30000);
        ::close(fd);
    }
    r = wait_for(pid);
    EXPECT_EQ(r.code, 3) << r.err;
    EXPECT_NE(r.err.find("in.fifo: truncated: its header promises 48000 frames, it holds 30000"), std::string::npos)
        << r.err;
    EXPECT_EQ(frames_of("out2.wav"), 30000);

    // Complete files, and a stream whose header gives no length (ffmpeg's
    // 0xFFFFFFFF placeholder), are no shortfall.
    write_wav("full.flac", 48000, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
    std::string streamed = wav;
    for (size_t at : {size_t{4}, size_t{40}}) std::memset(&streamed[at], 0xFF, 4);
    std::ofstream(path("streamed.wav"), std::ios::binary) << streamed;
    for (const char *in : {"full.wav", "full.flac", "streamed.wav"}) {
        SCOPED_TRACE(in);
        r = peq(std::string("process -q ") + in + " ok.wav --scene rock");
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(frames_of("ok.wav"), 48000);
    }
}

TEST_F(Output, StandardOutputErrorsAreReported) {
    for (const char *args : {"scenes", "scenes rock", "design peak 1000 -3 1.4 --c", "design lowshelf 100 6",
                             "response --scene rock", "--help"}) {
        for (const char *redirect : {">/dev/full", ">&-"}) {
            SCOPED_TRACE(std::string(args) + " " + redirect);
            const Result r = peq(args, redirect);
            EXPECT_EQ(r.code, 1);
            EXPECT_EQ(r.err.rfind("peq: error: standard output: ", 0), 0u) << r.err;
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        }
    }
    // With stdout closed, an output file opened later is not fd 1: the table
    // printed after it never lands in the file.
    const Result r = peq("response --scene rock --csv r.csv", ">&-");
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(slurp(path("r.csv")).find("response table"), std::string::npos);
}

TEST_F(Output, ProfileFilesHaveALimit) {
    std::ofstream(path("big.txt")) << std::string((1 << 20) + 1, '#');
    std::ofstream(path("ok.txt")) << std::string(1 << 19, '#') << "\nFilter 1: ON PK Fc 100 Hz Gain 3 dB Q 1\n";
    const struct {
        const char *args;
        const char *message;
    } cases[] = {
        {"response --bands /dev/zero", "--bands /dev/zero: not a regular file and gives more than 1 MiB"},
        {"response --bands big.txt", "--bands big.txt: 1048577 bytes; a profile is at most 1 MiB"},
        {"response --bands .", "--bands .: is a directory"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args);
        const Result r = peq(c.args);
        EXPECT_EQ(r.code, 1);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    const Result r = peq("response --bands ok.txt");
    EXPECT_EQ(r.code, 0) << r.err;
}

}  // namespace
