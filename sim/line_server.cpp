#include "sim/line_server.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace zarnex::sim {

namespace {

// Waits for `fds` until `deadline`, or without limit when there is none.
void PollUntil(pollfd *fds, nfds_t count, std::optional<TimePoint> deadline) {
    timespec timeout{};
    timespec *limit = nullptr;
    if (const auto left = TimeLeft(Clock::now(), deadline)) {
        const auto ns = left->count();
        timeout.tv_sec = static_cast<time_t>(ns / 1'000'000'000);
        timeout.tv_nsec = static_cast<long>(ns % 1'000'000'000);
        limit = &timeout;
    }
    ppoll(fds, count, limit, nullptr);
}

std::optional<TimePoint> Earliest(std::optional<TimePoint> a, std::optional<TimePoint> b) {
    if (!a) return b;
    if (!b) return a;
    return std::min(*a, *b);
}

}  // namespace

std::optional<TimePoint> WaitDeadline(TimePoint now, bool peer, bool peerWatched,
                                      std::optional<TimePoint> nextEvent) {
    if (!peer && !peerWatched) return Earliest(now + kPeerPoll, nextEvent);
    return nextEvent;
}

std::optional<std::chrono::nanoseconds> TimeLeft(TimePoint now, std::optional<TimePoint> deadline) {
    if (!deadline) return std::nullopt;
    return std::max(std::chrono::nanoseconds::zero(),
                    std::chrono::duration_cast<std::chrono::nanoseconds>(*deadline - now));
}

LineServer::LineServer(const Options &options, PtyLine &line, const Trace &trace)
    : options_(options),
      line_(line),
      trace_(trace),
      controller_(options),
      schedule_(options.instant ? std::chrono::nanoseconds::zero() : kByteTime9600) {
    peerWatch_.Watch(line.SlavePath());
}

bool LineServer::Run(int wakeFd) {
    while (!stop_) {
        const TimePoint now = Clock::now();
        if (hangupAt_ && now >= *hangupAt_) {
            trace_.Log(now, "line hung up after " + std::to_string(commands_) + " command lines");
            return true;
        }
        if (peer_) {
            Serve(wakeFd);
        } else {
            WaitForPeer(wakeFd, now);
        }
        // The hang-up waits for the last reply to be out, and then a little.
        if (lastCommandTaken_ && !hangupAt_ && schedule_.Empty() && unwritten_.empty()) {
            hangupAt_ = Clock::now() + kHangupGrace;
        }
    }
    return false;
}

void LineServer::WaitForPeer(int wakeFd, TimePoint now) {
    peerWatch_.Drain();
    pollfd master{line_.Master(), POLLIN, 0};
    poll(&master, 1, 0);
    if ((master.revents & POLLIN) != 0 || (master.revents & POLLHUP) == 0) {
        peer_ = true;
        trace_.Log(now, "a peer opened the line");
        if (options_.noiseMs > 0) nextNoise_ = now + std::chrono::milliseconds(options_.noiseMs);
        return;
    }
    // Until a program opens the device (or closes it: the simulator's own
    // flush opens it too, which costs one look), a stop, or the hang-up.
    pollfd fds[2] = {{wakeFd, POLLIN, 0}, {peerWatch_.Fd(), POLLIN, 0}};
    PollUntil(fds, 2, WaitDeadline(now, false, peerWatch_.Watching(), NextEvent()));
    if ((fds[0].revents & POLLIN) != 0) stop_ = true;
}

void LineServer::Serve(int wakeFd) {
    pollfd fds[2] = {{wakeFd, POLLIN, 0},
                     {line_.Master(), static_cast<short>(POLLIN | (unwritten_.empty() ? 0 : POLLOUT)), 0}};
    PollUntil(fds, 2, WaitDeadline(Clock::now(), true, peerWatch_.Watching(), NextEvent()));
    if ((fds[0].revents & POLLIN) != 0) {
        stop_ = true;
        return;
    }
    const TimePoint now = Clock::now();
    if ((fds[1].revents & POLLIN) != 0) {
        ReadCommands(now);
    } else if ((fds[1].revents & (POLLHUP | POLLERR)) != 0) {
        PeerLeft(now);
    }
    if (!peer_) return;

    if (nextNoise_ && now >= *nextNoise_) {
        const char noise = NextNoiseByte();
        schedule_.Inject(noise, now);
        trace_.Log(now, "~> " + EscapeBytes(std::string_view(&noise, 1)) + " (noise)");
        const auto period = std::chrono::milliseconds(options_.noiseMs);
        while (*nextNoise_ <= now) *nextNoise_ += period;
    }
    SendDue(now);
}

void LineServer::ReadCommands(TimePoint now) {
    char buffer[512];
    for (;;) {
        const ssize_t count = read(line_.Master(), buffer, sizeof buffer);
        if (count > 0) {
            std::string_view bytes(buffer, static_cast<std::size_t>(count));
            // One line at a time, so that a hang-up comes after exactly the
            // set number of commands, wherever they fall in the writes.
            while (!bytes.empty() && !lastCommandTaken_) {
                const std::size_t end = std::min(bytes.find('\r'), bytes.size() - 1) + 1;
                for (const Exchange &exchange : controller_.Receive(bytes.substr(0, end), now)) {
                    TakeCommand(exchange, now);
                }
                bytes.remove_prefix(end);
            }
            continue;
        }
        if (count < 0 && errno == EINTR) continue;
        // EIO: the last peer closed the slave, after whatever it wrote.
        if (count < 0 && errno == EIO) PeerLeft(now);
        return;
    }
}

void LineServer::TakeCommand(const Exchange &exchange, TimePoint now) {
    ++commands_;
    if (options_.hangupAfter > 0 && commands_ >= options_.hangupAfter) lastCommandTaken_ = true;

    std::string note = "<- " + EscapeBytes(exchange.command) + "\\r";
    if (!exchange.addressed) {
        note += "  (not for node " + std::to_string(options_.node) + ", ignored)";
    } else if (options_.noReply && !exchange.reply.empty()) {
        note += "  (reply withheld)";
    }
    trace_.Log(now, note);

    if (exchange.reply.empty() || options_.noReply) return;
    const TimePoint first = schedule_.Queue(exchange.reply, now + std::chrono::milliseconds(options_.replyDelayMs),
                                            std::chrono::milliseconds(options_.replyPauseMs));
    if (trace_.Enabled()) replyNotes_.emplace_back(first, "-> " + EscapeBytes(exchange.reply));
}

void LineServer::SendDue(TimePoint now) {
    unwritten_ += schedule_.TakeDue(now);
    while (!replyNotes_.empty() && replyNotes_.front().first <= now) {
        trace_.Log(now, replyNotes_.front().second);
        replyNotes_.pop_front();
    }
    while (!unwritten_.empty()) {
        const ssize_t count = write(line_.Master(), unwritten_.data(), unwritten_.size());
        if (count > 0) {
            unwritten_.erase(0, static_cast<std::size_t>(count));
            continue;
        }
        if (count < 0 && errno == EINTR) continue;
        // EAGAIN: the peer is not reading and its queue is full; poll says
        // when it has room again.
        if (count < 0 && errno == EIO) PeerLeft(now);
        return;
    }
}

void LineServer::PeerLeft(TimePoint now) {
    peer_ = false;
    controller_.DropPartialLine();
    schedule_.Clear();
    unwritten_.clear();
    replyNotes_.clear();
    nextNoise_.reset();
    const bool dropped = line_.DropUnreadOutput();
    trace_.Log(now, "the peer closed the line");
    if (!dropped && !warnedExclusive_) {
        warnedExclusive_ = true;
        std::fprintf(stderr,
                     "zarnex-sim: %s cannot be opened again (%s): the program that closed it had made it "
                     "exclusive, which only root can override\n",
                     line_.SlavePath().c_str(), std::strerror(errno));
    }
}

std::optional<TimePoint> LineServer::NextEvent() const {
    return Earliest(Earliest(schedule_.NextDue(), nextNoise_), hangupAt_);
}

char LineServer::NextNoiseByte() {
    // A fixed sequence, so that a run with noise can be repeated byte for byte.
    noiseState_ ^= noiseState_ << 13;
    noiseState_ ^= noiseState_ >> 17;
    noiseState_ ^= noiseState_ << 5;
    return static_cast<char>(noiseState_ & 0xFF);
}

}  // namespace zarnex::sim
