#include "line/pty_line.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace zarnex::line {

namespace {

std::string SystemError(const char *what) { return std::string(what) + ": " + std::strerror(errno); }

}  // namespace

bool PtyLine::Open(std::string &error) {
    Close();
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (master_ < 0) {
        error = SystemError("posix_openpt");
        return false;
    }
    char name[128] = {};
    if (grantpt(master_) != 0 || unlockpt(master_) != 0 || ptsname_r(master_, name, sizeof name) != 0) {
        error = SystemError("preparing the pseudo-terminal");
        Close();
        return false;
    }
    slavePath_ = name;

    // A fresh slave echoes and collects lines; a peer that sets only the baud
    // rate would get its commands echoed back and the replies' carriage
    // returns turned into line feeds. The settings stay with the pair for as
    // long as the master is open, across every close and reopen of the slave.
    const int slave = open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    termios tio{};
    if (slave < 0 || tcgetattr(slave, &tio) != 0) {
        error = SystemError(slave < 0 ? "opening the slave" : "reading the slave's settings");
        if (slave >= 0) close(slave);
        Close();
        return false;
    }
    cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD;
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    cfsetispeed(&tio, B9600);
    cfsetospeed(&tio, B9600);
    const bool set = tcsetattr(slave, TCSANOW, &tio) == 0;
    if (!set) error = SystemError("setting the slave to raw mode");
    close(slave);
    if (!set) Close();
    return set;
}

void PtyLine::Close() {
    if (master_ >= 0) close(master_);
    master_ = -1;
}

bool PtyLine::DropUnreadOutput() const {
    const int slave = open(slavePath_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (slave < 0) return false;
    // Bytes written to the master reach the slave's queue a moment later.
    // Polling the slave moves any still on their way into the queue, so the
    // flush after it gets them all.
    for (int round = 0; round < 8; ++round) {
        pollfd input{slave, POLLIN, 0};
        if (poll(&input, 1, 0) <= 0 || (input.revents & POLLIN) == 0) break;
        tcflush(slave, TCIFLUSH);
    }
    close(slave);
    return true;
}

}  // namespace zarnex::line
