#include "client/port_terminal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>

#include "client/fill.h"
#include "client/texts.h"

namespace zarnex::client {

namespace {

bool SameTerminal(const struct stat &a, const struct stat &b) {
    return S_ISCHR(a.st_mode) && S_ISCHR(b.st_mode) && a.st_rdev == b.st_rdev;
}

// A device that a serial driver serves has a device of its own in sysfs;
// pseudo-terminals and consoles have none.
bool SerialLine(const struct stat &device) {
    const std::string path = "/sys/dev/char/" + std::to_string(major(device.st_rdev)) + ":" +
                             std::to_string(minor(device.st_rdev)) + "/device";
    struct stat info{};
    return stat(path.c_str(), &info) == 0;
}

}  // namespace

bool IsOwnTerminal(const std::string &path) {
    struct stat port{};
    if (stat(path.c_str(), &port) != 0 || !S_ISCHR(port.st_mode)) return false;
    struct stat own{};
    if (stat("/dev/tty", &own) == 0 && SameTerminal(port, own)) return true;
    for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        if (isatty(fd) != 0 && fstat(fd, &own) == 0 && SameTerminal(port, own)) return true;
    }
    return false;
}

std::string OwnTerminalRefusal(const std::string &path) {
    return Fill(kCannotOpen, {{"path", path}, {"reason", kOwnTerminal}});
}

KeptSettings::KeptSettings(const std::string &path) {
    struct stat device{};
    if (stat(path.c_str(), &device) != 0 || !S_ISCHR(device.st_mode) || SerialLine(device)) return;
    // As the library opens it: without becoming the controlling terminal and
    // without waiting for a modem line; only read.
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return;
    termios settings{};
    if (isatty(fd) != 0 && tcgetattr(fd, &settings) == 0) {
        settings_.resize(sizeof settings);
        std::memcpy(settings_.data(), &settings, sizeof settings);
    }
    close(fd);
}

void KeptSettings::GiveBack(int32_t port) const {
    if (settings_.size() != sizeof(termios) || port < 0) return;
    termios settings{};
    std::memcpy(&settings, settings_.data(), sizeof settings);
    tcsetattr(port, TCSANOW, &settings);
}

}  // namespace zarnex::client
