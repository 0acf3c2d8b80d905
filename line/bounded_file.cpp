#include "line/bounded_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace zarnex::line {

bool ReadBoundedFile(const std::string &path, std::size_t limit, const std::string &kind, std::string &text,
                     std::string &problem) {
    // Without a writer a pipe's open would wait for one, and a terminal's
    // for its carrier: never wait, refuse what is no plain file instead.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        problem = std::strerror(errno);
        return false;
    }
    const std::string tooLarge = "larger than " + std::to_string(limit) + " bytes, not " + kind;
    struct stat info {};
    std::string read;
    problem.clear();
    if (fstat(fd, &info) != 0) {
        problem = std::strerror(errno);
    } else if (!S_ISREG(info.st_mode)) {
        problem = "not a regular file";
    } else if (static_cast<std::uintmax_t>(info.st_size) > limit) {
        problem = tooLarge;
    } else {
        // One byte more than the limit shows a file that grew meanwhile.
        char buffer[4096];
        while (read.size() <= limit) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n > 0) {
                read.append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0) {
                break;
            } else if (errno != EINTR) {
                problem = std::strerror(errno);
                break;
            }
        }
        if (problem.empty() && read.size() > limit) problem = tooLarge;
    }
    close(fd);
    if (!problem.empty()) return false;
    text = std::move(read);
    return true;
}

}  // namespace zarnex::line
