#include "client/open_failure.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "client/fill.h"
#include "client/results.h"
#include "client/texts.h"

namespace zarnex::client {

namespace {

std::string Mode(mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

// Joining the device's group is advice only where it helps and is safe: the
// group may read and write the device, and is not root's (whose members
// would be root's peers in everything else the group owns).
std::string PermissionDenied(const std::string &path) {
    struct stat info{};
    if (stat(path.c_str(), &info) != 0) return kPermissionDenied;
    const struct group *groupEntry = getgrgid(info.st_gid);
    const std::string group = groupEntry != nullptr ? groupEntry->gr_name : std::to_string(info.st_gid);
    const bool groupMayUse = (info.st_mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP);
    if (groupMayUse && info.st_gid != 0) return Fill(kPermissionDeniedGroup, {{"group", group}});
    const bool othersMayUse = (info.st_mode & (S_IROTH | S_IWOTH)) == (S_IROTH | S_IWOTH);
    if (info.st_uid == 0 && !othersMayUse) return Fill(kPermissionDeniedRoot, {{"mode", Mode(info.st_mode)}});
    const struct passwd *ownerEntry = getpwuid(info.st_uid);
    const std::string owner = ownerEntry != nullptr ? ownerEntry->pw_name : std::to_string(info.st_uid);
    return Fill(kPermissionDeniedOwner, {{"owner", owner}, {"group", group}, {"mode", Mode(info.st_mode)}});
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
