#include "tools/tap/line_tap.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace zarnex::tap {

namespace {

constexpr std::size_t kChunk = 4096;

std::string PortError(const char *what) { return std::string(what) + ": " + std::strerror(errno); }

}  // namespace

LineTap::LineTap(int port, line::PtyLine &line, TapTrace &trace)
    : port_(port), line_(line, "zarnex tap"), trace_(trace) {}

bool LineTap::Run(int stopFd, std::string &error) {
    for (;;) {
        TimePoint now = line::Clock::now();
        if (!program_ && line_.PeerArrived()) ProgramOpened(now);

        // A side whose queue is full is not read from until it drains, so
        // that a program that stops reading holds the instrument back instead
        // of filling the tap's memory.
        pollfd fds[3] = {
            {stopFd, POLLIN, 0},
            {port_, static_cast<short>((toLine_.empty() ? POLLIN : 0) | (toPort_.empty() ? 0 : POLLOUT)), 0},
            {-1, 0, 0},
        };
        if (program_) {
            fds[2] = {line_.Master(),
                      static_cast<short>((toPort_.empty() ? POLLIN : 0) | (toLine_.empty() ? 0 : POLLOUT)), 0};
        } else {
            // Woken by a program's open; whether one has the line is asked
            // of the line itself at the top.
            fds[2] = {line_.WatchFd(), POLLIN, 0};
        }
        const auto deadline = line::WaitDeadline(now, program_, line_.Watched(), trace_.EntryEnds());
        if (line::PollUntil(fds, 3, deadline) < 0 && errno != EINTR) {
            error = PortError("poll");
            return false;
        }
        now = line::Clock::now();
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
    // What the program left unread is gone before anyone can see it closed.
    line_.PeerGone();
    trace_.Note("the peer closed the line", now);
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
    const bool present = line_.ReadFromPeer([&](std::string_view bytes) {
        toPort_.append(bytes);
        std::string ignored;
        WritePort(ignored);  // a port that failed is seen on its own descriptor
        trace_.Bytes(Flow::kToInstrument, bytes, now);
    });
    if (!present) ProgramClosed(now);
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
    // What the program does not take now waits for poll to say it has room.
    if (!line_.WriteToPeer(toLine_)) ProgramClosed(now);
}

}  // namespace zarnex::tap
