// profile_file.cpp - a bounded read of a profile file.
#include "profile_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace peq_settings {

Status read_profile_file(const std::string &path, std::string &text) {
    text.clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return Status::fail(path + ": cannot open the file: " + std::strerror(errno));
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0) return Status::fail(path + ": " + std::strerror(errno));
    if (S_ISDIR(st.st_mode)) return Status::fail(path + ": is a directory, not a profile");
    const std::string limit = "1 MiB";
    if (S_ISREG(st.st_mode) && static_cast<unsigned long long>(st.st_size) > kMaxProfileBytes) {
        return Status::fail(path + ": " + std::to_string(st.st_size) + " bytes; a profile is at most " +
                            limit);
    }
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return Status::fail(path + ": read error: " + std::strerror(errno));
        if (n == 0) return {};
        if (text.size() + static_cast<size_t>(n) > kMaxProfileBytes) {
            text.clear();
            return Status::fail(path + (S_ISREG(st.st_mode) ? ": grew past " : ": not a regular file and gives more than ") +
                                limit + "; a profile is at most " + limit);
        }
        text.append(buf, static_cast<size_t>(n));
    }
}

}  // namespace peq_settings
