/*
 * Explains why a port could not be opened by trying the device once more and looking at what the
 * system answers. OpenFailure turns the name into a path, asks OpenFailureReason for the cause,
 * and falls back on the library's own meaning when the second try finds nothing wrong.
 */
#include "open_failure.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "results.h"

namespace zarnex::tool {

namespace {

std::string PermissionDenied(const std::string &path) {
    struct stat info{};
    std::string group;
    // If stat fails the group stays empty and only the general hint is given; a group id without
    // an entry, say 20, is shown as "20".
    if (stat(path.c_str(), &info) == 0) {
        const struct group *entry = getgrgid(info.st_gid);
        group = entry != nullptr ? entry->gr_name : std::to_string(info.st_gid);
    }
    std::string text = "permission denied";
    if (!group.empty()) {
        text += ": the device belongs to the group '" + group + "'; add your user to it (sudo adduser $USER " +
                group + ") and log in again";
    }
    return text + " (on Debian, serial ports belong to the group 'dialout')";
}

}  // namespace

// "ttyS0" becomes "/dev/ttyS0", while a name with a slash, such as "./port", is kept as it is.
std::string DevicePath(const std::string &name) {
    return name.find('/') != std::string::npos ? name : "/dev/" + name;
}

// An empty answer means that this try met no obstacle.
std::string OpenFailureReason(const std::string &path) {
    // Opened without becoming the controlling terminal and without waiting
    // for a modem line; nothing is written and the settings stay untouched.
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        switch (errno) {
        case ENOENT:
        case ENXIO:
        case ENODEV: return "no such device";
        case EACCES:
        case EPERM: return PermissionDenied(path);
        // A terminal held for exclusive use (TIOCEXCL) refuses with EBUSY.
        case EBUSY: return "in use by another program";
        case EISDIR: return "not a serial device";
        default: return std::strerror(errno);
        }
    }
    std::string reason;
    if (!isatty(fd)) {
        reason = "not a serial device";
    } else if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // With LOCK_NB a lock held elsewhere fails at once with EWOULDBLOCK instead of waiting for
        // its holder.
        reason = errno == EWOULDBLOCK ? "in use by another program" : std::strerror(errno);
    }
    // Closing also releases the lock just taken, so the probe does not keep the port busy.
    close(fd);
    return reason;
}

std::string OpenFailure(const std::string &name) {
    const std::string path = DevicePath(name);
    const std::string reason = OpenFailureReason(path);
    return "ZARN_OpenConnection answered -1: cannot open " + path + ": " +
           (reason.empty() ? Meaning("ZARN_OpenConnection", -1) : reason);
}

}  // namespace zarnex::tool
