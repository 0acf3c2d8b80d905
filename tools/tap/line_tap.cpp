#include "tools/tap/line_tap.h"

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace zarnex::tap {

namespace {

constexpr std::size_t kChunk = 4096;

std::string PortError(const char *what) { return std::string(what) + ": " + std::strerror(errno); }

// Milliseconds until `deadline`, rounded up, for poll; -1 waits without limit.
int TimeoutMs(std::optional<TimePoint> deadline, TimePoint now) {
    if (!deadline) return -1;
    if (*deadline <= now) return 0;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - now);
    return static_cast<int>(std::min<long long>(left.count(), 60'000));
}

std::optional<TimePoint> Earliest(std::optional<TimePoint> a, std::optional<TimePoint> b) {
    if (!a) return b;
    if (!b) return a;
    return std::min(*a, *b);
}

}  // namespace

LineTap::LineTap(int port, sim::PtyLine &line, TapTrace &trace) : port_(port), line_(line), trace_(trace) {
    WatchForProgram();
}

LineTap::~LineTap() {
    if (opens_ >= 0) close(opens_);
}

void LineTap::WatchForProgram() {
    opens_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (opens_ >= 0 && inotify_add_watch(opens_, line_.SlavePath().c_str(), IN_OPEN) < 0) {
        close(opens_);
        opens_ = -1;
    }
}

bool LineTap::ProgramHasLine() const {
    // Bytes waiting come from a program that has the line, or had it; the
    // hang-up shows that none has it now.
    pollfd master{line_.Master(), POLLIN, 0};
    poll(&master, 1, 0);
    return (master.revents & POLLIN) != 0 || (master.revents & POLLHUP) == 0;
}

bool LineTap::Run(int stopFd, std::string &error) {
    for (;;) {
        TimePoint now = sim::Clock::now();
        if (!program_ && ProgramHasLine()) ProgramOpened(now);

        // A side whose queue is full is not read from until it drains, so
        // that a program that stops reading holds the instrument back instead
        // of filling the tap's memory.
        pollfd fds[3] = {
            {stopFd, POLLIN, 0},
            {port_, static_cast<short>((toLine_.empty() ? POLLIN : 0) | (toPort_.empty() ? 0 : POLLOUT)), 0},
            {-1, 0, 0},
        };
        std::optional<TimePoint> deadline = trace_.EntryEnds();
        if (program_) {
            fds[2] = {line_.Master(),
                      static_cast<short>((toPort_.empty() ? POLLIN : 0) | (toLine_.empty() ? 0 : POLLOUT)), 0};
        } else if (opens_ >= 0) {
            fds[2] = {opens_, POLLIN, 0};
        } else {
            deadline = Earliest(deadline, now + kProgramPoll);
        }
        if (poll(fds, 3, TimeoutMs(deadline, now)) < 0 && errno != EINTR) {
            error = PortError("poll");
            return false;
        }
        now = sim::Clock::now();
        if ((fds[0].revents & POLLIN) != 0) return true;

        // Each read is forwarded before anything else is looked at.
        if ((fds[1].revents & POLLIN) != 0 && !ReadPort(now, error)) return false;
        if ((fds[1].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
            // A serial adapter unplugged, or the line hung up: a hung-up port
            // keeps reporting input that reads as nothing.
            error = "the port hung up";
            return false;
        }
        if ((fds[1].revents & POLLOUT) != 0 && !WritePort(error)) return false;

        if (program_) {
            if ((fds[2].revents & (POLLIN | POLLHUP | POLLERR)) != 0) ReadLine(now);
            if (program_ && (fds[2].revents & POLLOUT) != 0) WriteLine(now);
        } else if (opens_ >= 0 && (fds[2].revents & POLLIN) != 0) {
            // The events only wake the loop; whether a program has the line
            // is asked of the line itself at the top.
            char events[4096];
            while (read(opens_, events, sizeof events) > 0) {
            }
        }
        trace_.FlushQuiet(now);
    }
}

void LineTap::ProgramOpened(TimePoint now) {
    program_ = true;
    trace_.Note("a peer opened the line", now);
}

void LineTap::ProgramClosed(TimePoint now) {
    program_ = false;
    toLine_.clear();
    const bool dropped = line_.DropUnreadOutput();
    trace_.Note("the peer closed the line", now);
    if (!dropped && !warnedExclusive_) {
        warnedExclusive_ = true;
        std::fprintf(stderr,
                     "zarnex tap: %s cannot be opened again (%s): the program that closed it had made it "
                     "exclusive, which only root can override\n",
                     line_.SlavePath().c_str(), std::strerror(errno));
    }
}

bool LineTap::ReadPort(TimePoint now, std::string &error) {
    char buffer[kChunk];
    for (;;) {
        const ssize_t count = read(port_, buffer, sizeof buffer);
        if (count > 0) {
            const std::string_view bytes(buffer, static_cast<std::size_t>(count));
            if (program_) {
                toLine_.append(bytes);
                WriteLine(now);
                trace_.Bytes(Flow::kToApplication, bytes, now);
            } else {
                // Nobody would read them, and the next program must start
                // with an empty input queue, as on the instrument's own port.
                trace_.Bytes(Flow::kDropped, bytes, now);
            }
            if (!toLine_.empty()) return true;
            continue;
        }
        // 0 or EAGAIN: all read (a serial port set to return at once answers
        // 0 when empty).
        if (count == 0 || errno == EAGAIN || errno == EWOULDBLOCK) return true;
        if (errno == EINTR) continue;
        error = PortError("reading the port");
        return false;
    }
}

void LineTap::ReadLine(TimePoint now) {
    char buffer[kChunk];
    for (;;) {
        const ssize_t count = read(line_.Master(), buffer, sizeof buffer);
        if (count > 0) {
            const std::string_view bytes(buffer, static_cast<std::size_t>(count));
            toPort_.append(bytes);
            std::string ignored;
            WritePort(ignored);  // a port that failed is seen on its own descriptor
            trace_.Bytes(Flow::kToInstrument, bytes, now);
            continue;
        }
        if (count < 0 && errno == EINTR) continue;
        // EIO: the program closed the line, after whatever it wrote.
        if (count < 0 && errno == EIO) ProgramClosed(now);
        return;
    }
}

bool LineTap::WritePort(std::string &error) {
    while (!toPort_.empty()) {
        const ssize_t count = write(port_, toPort_.data(), toPort_.size());
        if (count > 0) {
            toPort_.erase(0, static_cast<std::size_t>(count));
            continue;
        }
        if (count < 0 && errno == EINTR) continue;
        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;  // poll says when
        error = PortError("writing to the port");
        return false;
    }
    return true;
}

void LineTap::WriteLine(TimePoint now) {
    while (!toLine_.empty()) {
        const ssize_t count = write(line_.Master(), toLine_.data(), toLine_.size());
        if (count > 0) {
            toLine_.erase(0, static_cast<std::size_t>(count));
            continue;
        }
        if (count < 0 && errno == EINTR) continue;
        if (count < 0 && errno == EIO) ProgramClosed(now);
        return;  // EAGAIN: the program is not reading; poll says when it has room
    }
}

}  // namespace zarnex::tap
