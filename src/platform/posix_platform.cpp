// The platform services on POSIX systems: termios serial ports, nanosleep,
// standard error and /dev/tty for the modal message, standard output.
//
// Each function is the counterpart of the Windows call the library was made
// for; where POSIX behaves differently, the difference is handled here.
#include "platform/platform.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace zarnex::platform {

namespace {

// A port name with a slash is a path; any other name is a device under /dev/,
// the way Windows looks COM3 up in its device namespace. Answers false when
// the name does not fit a path.
bool ComposeDevicePath(const char *name, char (&path)[PATH_MAX]) {
    static constexpr char kDeviceDir[] = "/dev/";
    const size_t prefix = std::strchr(name, '/') != nullptr ? 0 : sizeof kDeviceDir - 1;
    const size_t length = std::strlen(name);
    if (prefix + length >= sizeof path) return false;
    std::memcpy(path, kDeviceDir, prefix);
    std::memcpy(path + prefix, name, length + 1);
    return true;
}

// Both of a port's records, line settings and time-outs, are its termios.
static_assert(sizeof(termios) <= kPortRecordBytes);
void Keep(const termios &tio, PortRecord &record) { std::memcpy(record.bytes, &tio, sizeof tio); }
termios Unpack(const PortRecord &record) {
    termios tio;
    std::memcpy(&tio, record.bytes, sizeof tio);
    return tio;
}

// The termios speed of a rate in bits per second; false for a rate that has
// none.
bool SpeedOf(uint32_t baudRate, speed_t &speed) {
    static constexpr struct {
        uint32_t rate;
        speed_t speed;
    } kSpeeds[] = {{1200, B1200},   {2400, B2400},   {4800, B4800},   {9600, B9600},
                   {19200, B19200}, {38400, B38400}, {57600, B57600}, {115200, B115200}};
    for (const auto &s : kSpeeds) {
        if (s.rate == baudRate) {
            speed = s.speed;
            return true;
        }
    }
    return false;
}

int64_t MonotonicMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

}  // namespace

Handle OpenDevice(const char *name) {
    if (name == nullptr) return kInvalidHandle;
    char path[PATH_MAX];
    if (!ComposeDevicePath(name, path)) return kInvalidHandle;

    // Non-blocking, so that neither the open (waiting for a carrier) nor any
    // later read or write can hang; reads and writes handle it themselves.
    const int fd = open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return kInvalidHandle;

    // Windows opens a COM port with share mode 0: nobody else may have it.
    // The lock refuses this library and every program that locks the same way,
    // root included; TIOCEXCL refuses further opens of the terminal (except by
    // root). The lock comes first: the exclusive flag belongs to the terminal,
    // not to this descriptor, so setting it on a port that another program
    // holds would refuse that program's own later opens.
    if (!isatty(fd) || flock(fd, LOCK_EX | LOCK_NB) != 0 || ioctl(fd, TIOCEXCL) != 0) {
        close(fd);
        return kInvalidHandle;
    }
    return fd;
}

bool ReadLineSettings(Handle port, PortRecord &line) {
    termios tio{};
    if (tcgetattr(port, &tio) != 0) return false;
    Keep(tio, line);
    return true;
}

bool WriteLineSettings(Handle port, const PortRecord &line, const LineSettings &settings) {
    termios tio = Unpack(line);
    speed_t speed{};
    if (!SpeedOf(settings.baudRate, speed) || settings.dataBits < 5 || settings.dataBits > 8) return false;
    if (cfsetispeed(&tio, speed) != 0 || cfsetospeed(&tio, speed) != 0) return false;
    static constexpr tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
    tio.c_cflag = (tio.c_cflag & ~CSIZE) | kSizes[settings.dataBits - 5];
    if (settings.parityCheck) {
        tio.c_iflag |= INPCK;
    } else {
        tio.c_iflag &= ~INPCK;
    }
    // abortOnError has no POSIX counterpart: a termios line error never blocks
    // later reads and writes, so there is nothing to switch.

    // The POSIX line discipline has no Windows counterpart: it would buffer
    // input by lines, echo the controller's replies back to it and turn its
    // carriage returns into line feeds. Switch all of it off, so bytes pass
    // through unchanged both ways. The receiver is on and the modem lines are
    // not waited for, as on a Windows port. Parity scheme, stop bits and flow
    // control stay as the port had them.
    tio.c_iflag &= ~(IGNBRK | BRKINT | IGNCR | ICRNL | INLCR | ISTRIP | PARMRK);
    tio.c_oflag &= ~OPOST;
    tio.c_lflag &= ~(ICANON | ECHO | ECHOE | ECHOK | ECHONL | ISIG | IEXTEN);
    tio.c_cflag |= CREAD | CLOCAL;
    return tcsetattr(port, TCSANOW, &tio) == 0;
}

bool ReadTimeouts(Handle port, PortRecord &timeouts) {
    termios tio{};
    if (tcgetattr(port, &tio) != 0) return false;
    Keep(tio, timeouts);
    return true;
}

bool WriteTimeouts(Handle port, const PortRecord &timeouts) {
    // Only the read time-out lives on a descriptor: no count to wait for and
    // no time to wait makes a read return at once. A descriptor has no write
    // time-out, so WriteBytes keeps the deadline itself.
    termios tio = Unpack(timeouts);
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    return tcsetattr(port, TCSANOW, &tio) == 0;
}

bool CloseDevice(Handle port) {
    // The exclusive use ends with the handle, as on Windows. A real serial
    // port forgets TIOCEXCL on its last close anyway, but a pseudo-terminal
    // (a simulated or forwarded line) keeps it for as long as its other side
    // lives, which would refuse every later open by anyone but root.
    if (isatty(port)) ioctl(port, TIOCNXCL);
    // A descriptor that is not open fails with EBADF, as CloseHandle fails on
    // a handle already closed. EINTR still released the descriptor on Linux.
    return close(port) == 0 || errno == EINTR;
}

uint32_t WriteBytes(Handle port, const char *data, uint32_t length) {
    const int64_t deadline = MonotonicMs() + kWriteDeadlineMs;
    uint32_t written = 0;
    while (written < length) {
        const ssize_t n = write(port, data + written, length - written);
        if (n > 0) {
            written += static_cast<uint32_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) break;
        const int64_t left = deadline - MonotonicMs();
        if (left <= 0) break;
        pollfd pfd{port, POLLOUT, 0};
        if (poll(&pfd, 1, static_cast<int>(left)) < 0 && errno != EINTR) break;
        if ((pfd.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) break;
    }
    return written;
}

uint32_t ReadBytes(Handle port, char *buffer, uint32_t length) {
    if (length == 0) return 0;
    ssize_t n;
    do {
        n = read(port, buffer, length);
    } while (n < 0 && errno == EINTR);
    return n > 0 ? static_cast<uint32_t>(n) : 0;
}

bool QueryInputCount(Handle port, uint32_t &waiting) {
    // FIONREAD is the counterpart of ClearCommError's cbInQue. Termios keeps
    // no sticky line-error state, so there is nothing to clear.
    int count = 0;
    if (ioctl(port, FIONREAD, &count) != 0 || count < 0) return false;
    waiting = static_cast<uint32_t>(count);
    return true;
}

void SleepMs(uint32_t milliseconds) {
    // An absolute deadline on the monotonic clock: a signal that interrupts
    // the sleep does not shorten it.
    timespec until{};
    clock_gettime(CLOCK_MONOTONIC, &until);
    until.tv_sec += static_cast<time_t>(milliseconds / 1000);
    until.tv_nsec += static_cast<long>(milliseconds % 1000) * 1000000L;
    if (until.tv_nsec >= 1000000000L) {
        until.tv_sec += 1;
        until.tv_nsec -= 1000000000L;
    }
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
}

void ShowMessage(const char *text, const char *caption) {
    std::fprintf(stderr, "%s: %s\n", caption, text);
    std::fflush(stderr);

    // The single OK button: with a terminal to answer on, wait for Enter;
    // a process without one (a service, a test runner) goes on at once.
    const int tty = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (tty < 0) return;
    // Only the terminal's foreground process group may read it: any other
    // process that tries is stopped by SIGTTIN, and nobody can answer it
    // there. Such a process has the message on standard error and goes on.
    if (tcgetpgrp(tty) != getpgrp()) {
        close(tty);
        return;
    }
    static constexpr char kPrompt[] = "Press Enter to continue. ";
    ssize_t ignored = write(tty, kPrompt, sizeof kPrompt - 1);
    (void)ignored;
    // Enter gives a line feed on a terminal in its usual mode, a carriage
    // return on one that its host holds in raw mode.
    char c = 0;
    ssize_t n;
    do {
        n = read(tty, &c, 1);
    } while ((n == 1 && c != '\n' && c != '\r') || (n < 0 && errno == EINTR));
    close(tty);
}

void WriteStandardOutput(const char *data, size_t length) {
    std::fwrite(data, 1, length, stdout);
    std::fflush(stdout);
}

}  // namespace zarnex::platform
