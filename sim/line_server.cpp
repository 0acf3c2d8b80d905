#include "sim/line_server.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace zarnex::sim {

namespace {

// A closed slave shows on the master only as a hang-up that poll reports at
// once, again and again; so without a peer the line is looked at this often.
constexpr std::chrono::milliseconds kPeerPoll{10};

// Waits for `fds` until `deadline`, or without limit when there is none.
void PollUntil(pollfd *fds, nfds_t count, std::optional<TimePoint> deadline) {
    timespec timeout{};
    timespec *limit = nullptr;
    if (deadline) {
        const auto left = std::max(Clock::duration::zero(), *deadline - Clock::now());
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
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

LineServer::LineServer(const Options &options, PtyLine &line, const Trace &trace)
    : options_(options),
      line_(line),
      trace_(trace),
      controller_(options),
      schedule_(options.instant ? std::chrono::nanoseconds::zero() : kByteTime9600) {}

bool LineServer::Run(int wake_fd) {
    while (!stop_) {
        const TimePoint now = Clock::now();
        if (hangup_at_ && now >= *hangup_at_) {
            trace_.Log(now, "line hung up after " + std::to_string(commands_) + " command lines");
            return true;
        }
        if (peer_) {
            Serve(wake_fd);
        } else {
            WaitForPeer(wake_fd, now);
        }
        // The hang-up waits for the last reply to be out, and then a little.
        if (last_command_taken_ && !hangup_at_ && schedule_.Empty() && unwritten_.empty()) {
            hangup_at_ = Clock::now() + kHangupGrace;
        }
    }
    return false;
}

void LineServer::WaitForPeer(int wake_fd, TimePoint now) {
    pollfd master{line_.Master(), POLLIN, 0};
    poll(&master, 1, 0);
    if ((master.revents & POLLIN) != 0 || (master.revents & POLLHUP) == 0) {
        peer_ = true;
        trace_.Log(now, "a peer opened the line");
        if (options_.noise_ms > 0) next_noise_ = now + std::chrono::milliseconds(options_.noise_ms);
        return;
    }
    pollfd wake{wake_fd, POLLIN, 0};
    PollUntil(&wake, 1, Earliest(now + kPeerPoll, hangup_at_));
    if ((wake.revents & POLLIN) != 0) stop_ = true;
}

void LineServer::Serve(int wake_fd) {
    pollfd fds[2] = {{wake_fd, POLLIN, 0},
                     {line_.Master(), static_cast<short>(POLLIN | (unwritten_.empty() ? 0 : POLLOUT)), 0}};
    PollUntil(fds, 2, NextEvent());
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

    if (next_noise_ && now >= *next_noise_) {
        const char noise = NextNoiseByte();
        schedule_.Inject(noise, now);
        trace_.Log(now, "~> " + EscapeBytes(std::string_view(&noise, 1)) + " (noise)");
        const auto period = std::chrono::milliseconds(options_.noise_ms);
        while (*next_noise_ <= now) *next_noise_ += period;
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
            while (!bytes.empty() && !last_command_taken_) {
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
    if (options_.hangup_after > 0 && commands_ >= options_.hangup_after) last_command_taken_ = true;

    std::string note = "<- " + EscapeBytes(exchange.command) + "\\r";
    if (!exchange.addressed) {
        note += "  (not for node " + std::to_string(options_.node) + ", ignored)";
    } else if (options_.no_reply && !exchange.reply.empty()) {
        note += "  (reply withheld)";
    }
    trace_.Log(now, note);

    if (exchange.reply.empty() || options_.no_reply) return;
    const TimePoint first = schedule_.Queue(exchange.reply, now + std::chrono::milliseconds(options_.reply_delay_ms),
                                            std::chrono::milliseconds(options_.reply_pause_ms));
    if (trace_.Enabled()) reply_notes_.emplace_back(first, "-> " + EscapeBytes(exchange.reply));
}

void LineServer::SendDue(TimePoint now) {
    unwritten_ += schedule_.TakeDue(now);
    while (!reply_notes_.empty() && reply_notes_.front().first <= now) {
        trace_.Log(now, reply_notes_.front().second);
        reply_notes_.pop_front();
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
    reply_notes_.clear();
    next_noise_.reset();
    const bool dropped = line_.DropUnreadOutput();
    trace_.Log(now, "the peer closed the line");
    if (!dropped && !warned_exclusive_) {
        warned_exclusive_ = true;
        std::fprintf(stderr,
                     "zarnex-sim: %s cannot be opened again (%s): the program that closed it had made it "
                     "exclusive, which only root can override\n",
                     line_.SlavePath().c_str(), std::strerror(errno));
    }
}

std::optional<TimePoint> LineServer::NextEvent() const {
    return Earliest(Earliest(schedule_.NextDue(), next_noise_), hangup_at_);
}

char LineServer::NextNoiseByte() {
    // A fixed sequence, so that a run with noise can be repeated byte for byte.
    noise_state_ ^= noise_state_ << 13;
    noise_state_ ^= noise_state_ >> 17;
    noise_state_ ^= noise_state_ << 5;
    return static_cast<char>(noise_state_ & 0xFF);
}

}  // namespace zarnex::sim
