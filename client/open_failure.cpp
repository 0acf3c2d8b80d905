#include "client/open_failure.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "client/fill.h"
#include "client/results.h"
#include "client/texts.h"

namespace zarnex::client {

namespace {

std::string PermissionDenied(const std::string &path) {
    struct stat info{};
    if (stat(path.c_str(), &info) != 0) return kPermissionDenied;
    const struct group *entry = getgrgid(info.st_gid);
    const std::string group = entry != nullptr ? entry->gr_name : std::to_string(info.st_gid);
    return Fill(kPermissionDeniedGroup, {{"group", group}});
}

}  // namespace

std::string DevicePath(const std::string &name) {
    return name.find('/') != std::string::npos ? name : "/dev/" + name;
}

std::string OpenFailureReason(const std::string &path) {
    // Opened without becoming the controlling terminal and without waiting
    // for a modem line; nothing is written and the settings stay untouched.
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        switch (errno) {
        case ENOENT:
        case ENXIO:
        case ENODEV: return kNoSuchDevice;
        case EACCES:
        case EPERM: return PermissionDenied(path);
        // A terminal held for exclusive use (TIOCEXCL) refuses with EBUSY.
        case EBUSY: return kInUse;
        case EISDIR: return kNotSerial;
        default: return std::strerror(errno);
        }
    }
    std::string reason;
    if (!isatty(fd)) {
        reason = kNotSerial;
    } else if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        reason = errno == EWOULDBLOCK ? kInUse : std::strerror(errno);
    }
    close(fd);
    return reason;
}

std::string OpenFailure(const std::string &name) {
    const std::string path = DevicePath(name);
    const std::string reason = OpenFailureReason(path);
    const std::string meaning =
        Fill(kCannotOpen, {{"path", path}, {"reason", reason.empty() ? Meaning("ZARN_OpenConnection", -1) : reason}});
    return Fill(kAnswered, {{"call", "ZARN_OpenConnection"}, {"result", "-1"}, {"meaning", meaning}});
}

}  // namespace zarnex::client
