/*
 * Moves bytes between the master side of a pseudo-terminal and its peer, and works out how long
 * the serving loop may sleep. WaitDeadline turns the line's state into a deadline, and PollUntil
 * waits for it. PeerArrived tells whether a peer is there; ReadFromPeer and WriteToPeer then carry
 * bytes until either answers false, after which PeerGone readies the line for the next peer.
 */
#include "line/served_line.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace zarnex::line {

std::optional<TimePoint> Earliest(std::optional<TimePoint> a, std::optional<TimePoint> b) {
    if (!a) return b;
    if (!b) return a;
    return std::min(*a, *b);
}

std::optional<TimePoint> WaitDeadline(TimePoint now, bool peer, bool peerWatched,
                                      std::optional<TimePoint> nextEvent) {
    // With a next event 4 ms away the wait ends there; with one 50 ms away, or none, it ends after
    // the 10 ms of kPeerPoll.
    if (!peer && !peerWatched) return Earliest(now + kPeerPoll, nextEvent);
    return nextEvent;
}

std::optional<std::chrono::nanoseconds> TimeLeft(TimePoint now, std::optional<TimePoint> deadline) {
    if (!deadline) return std::nullopt;
    // A deadline already past would give a negative time, which ppoll refuses with EINVAL instead
    // of returning at once.
    return std::max(std::chrono::nanoseconds::zero(),
                    std::chrono::duration_cast<std::chrono::nanoseconds>(*deadline - now));
}

int PollUntil(pollfd *fds, nfds_t count, std::optional<TimePoint> deadline) {
    timespec timeout{};
    timespec *limit = nullptr;
    if (const auto left = TimeLeft(Clock::now(), deadline)) {
        const auto ns = left->count();
        timeout.tv_sec = static_cast<time_t>(ns / 1'000'000'000);
        timeout.tv_nsec = static_cast<long>(ns % 1'000'000'000);
        limit = &timeout;
    }
    return ppoll(fds, count, limit, nullptr);
}

ServedLine::ServedLine(PtyLine &line, std::string server) : line_(line), server_(std::move(server)) {
    // The path is read here, so the line has to be open already.
    watch_.Watch(line.SlavePath());
}

bool ServedLine::PeerArrived() const {
    watch_.Drain();
    // Bytes waiting come from a peer that has the line, or had it; the
    // hang-up shows that none has it now.
    pollfd master{line_.Master(), POLLIN, 0};
    poll(&master, 1, 0);
    return (master.revents & POLLIN) != 0 || (master.revents & POLLHUP) == 0;
}

bool ServedLine::ReadFromPeer(const std::function<void(std::string_view)> &take) const {
    char buffer[4096];
    for (;;) {
        const ssize_t count = read(line_.Master(), buffer, sizeof buffer);
        if (count > 0) {
            // The view points into `buffer`, which the next read overwrites, so `take` has to copy
            // what it keeps.
            take(std::string_view(buffer, static_cast<std::size_t>(count)));
            continue;
        }
        if (count < 0 && errno == EINTR) continue;
        // EIO: the last peer closed the slave. EAGAIN: all read.
        return !(count < 0 && errno == EIO);
    }
}

bool ServedLine::WriteToPeer(std::string &pending) const {
    while (!pending.empty()) {
        const ssize_t count = write(line_.Master(), pending.data(), pending.size());
        if (count > 0) {
            pending.erase(0, static_cast<std::size_t>(count));
            continue;
        }
        if (count < 0 && errno == EINTR) continue;
        // EAGAIN: the peer is not reading and its queue is full.
        return !(count < 0 && errno == EIO);
    }
    return true;
}

void ServedLine::PeerGone() {
    // The drop is tried after every peer; the flag silences only the warning.
    if (line_.DropUnreadOutput() || warnedExclusive_) return;
    warnedExclusive_ = true;
    std::fprintf(stderr,
                 "%s: %s cannot be opened again (%s): the program that closed it had made it exclusive, which only "
                 "root can override\n",
                 server_.c_str(), line_.SlavePath().c_str(), std::strerror(errno));
}

}  // namespace zarnex::line
