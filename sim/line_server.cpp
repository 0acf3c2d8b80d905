#include "sim/line_server.h"

#include <poll.h>

#include <algorithm>

namespace zarnex::sim {

using line::Clock;
using line::EscapeBytes;
using line::PollUntil;
using line::WaitDeadline;

LineServer::LineServer(const Options &options, line::PtyLine &line, const line::Trace &trace)
    : options_(options),
      line_(line, "zarnex-sim"),
      trace_(trace),
      controller_(options),
      schedule_(options.instant ? std::chrono::nanoseconds::zero() : kByteTime9600) {}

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
    if (line_.PeerArrived()) {
        peer_ = true;
        trace_.Log(now, line::kPeerOpened);
        if (options_.noiseMs > 0) nextNoise_ = now + std::chrono::milliseconds(options_.noiseMs);
        return;
    }
    // Until a program opens the device (or closes it: the simulator's own
    // flush opens it too, which costs one look), a stop, or the hang-up.
    pollfd fds[2] = {{wakeFd, POLLIN, 0}, {line_.WatchFd(), POLLIN, 0}};
    PollUntil(fds, 2, WaitDeadline(now, false, line_.Watched(), NextEvent()));
    if ((fds[0].revents & POLLIN) != 0) stop_ = true;
}

void LineServer::Serve(int wakeFd) {
    pollfd fds[2] = {{wakeFd, POLLIN, 0},
                     {line_.Master(), static_cast<short>(POLLIN | (unwritten_.empty() ? 0 : POLLOUT)), 0}};
    PollUntil(fds, 2, WaitDeadline(Clock::now(), true, line_.Watched(), NextEvent()));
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
        trace_.Log(now, std::string(line::kNoiseArrow) + EscapeBytes(std::string_view(&noise, 1)) +
                            std::string(line::kNoiseRemark));
        const auto period = std::chrono::milliseconds(options_.noiseMs);
        while (*nextNoise_ <= now) *nextNoise_ += period;
    }
    SendDue(now);
}

void LineServer::ReadCommands(TimePoint now) {
    const bool present = line_.ReadFromPeer([&](std::string_view bytes) {
        // One line at a time, so that a hang-up comes after exactly the set
        // number of commands, wherever they fall in the writes.
        while (!bytes.empty() && !lastCommandTaken_) {
            const std::size_t end = std::min(bytes.find('\r'), bytes.size() - 1) + 1;
            for (const Exchange &exchange : controller_.Receive(bytes.substr(0, end), now)) {
                TakeCommand(exchange, now);
            }
            bytes.remove_prefix(end);
        }
        // What comes after the last command crossed the line all the same.
        if (!bytes.empty()) {
            trace_.Log(now, std::string(line::kToControllerArrow) + EscapeBytes(bytes) +
                                std::string(line::kAfterLastRemark));
        }
    });
    if (!present) PeerLeft(now);
}

void LineServer::TakeCommand(const Exchange &exchange, TimePoint now) {
    ++commands_;
    if (options_.hangupAfter > 0 && commands_ >= options_.hangupAfter) lastCommandTaken_ = true;

    std::string note = std::string(line::kToControllerArrow) + EscapeBytes(exchange.command) + "\\r";
    if (!exchange.addressed) {
        note += "  (not for node " + std::to_string(options_.node) + ", ignored)";
    } else if (options_.noReply && !exchange.reply.empty()) {
        note += line::kWithheldRemark;
    }
    trace_.Log(now, note);

    if (exchange.reply.empty() || options_.noReply) return;
    const auto pause = std::chrono::milliseconds(options_.replyPauseMs);
    const TimePoint first =
        schedule_.Queue(exchange.reply, now + std::chrono::milliseconds(options_.replyDelayMs), pause);
    if (!trace_.Enabled()) return;
    // A reply that pauses half-way stands in the trace as its two halves,
    // each at its first byte, as a tap between sees it and a replay sends it.
    const std::string_view reply = exchange.reply;
    const std::size_t half = pause.count() > 0 ? reply.size() / 2 : 0;
    const auto arrow = std::string(line::kToApplicationArrow);
    if (half > 0) replyNotes_.emplace_back(first, arrow + EscapeBytes(reply.substr(0, half)));
    std::chrono::nanoseconds secondHalf{};
    if (half > 0) secondHalf = schedule_.ByteTime() * static_cast<long long>(half) + pause;
    replyNotes_.emplace_back(first + secondHalf, arrow + EscapeBytes(reply.substr(half)));
}

void LineServer::SendDue(TimePoint now) {
    unwritten_ += schedule_.TakeDue(now);
    while (!replyNotes_.empty() && replyNotes_.front().first <= now) {
        trace_.Log(now, replyNotes_.front().second);
        replyNotes_.pop_front();
    }
    // What the peer's queue does not take now waits for poll to say it has
    // room again.
    if (!line_.WriteToPeer(unwritten_)) PeerLeft(now);
}

void LineServer::PeerLeft(TimePoint now) {
    peer_ = false;
    controller_.DropPartialLine();
    schedule_.Clear();
    unwritten_.clear();
    replyNotes_.clear();
    nextNoise_.reset();
    // What the peer left unread is gone before anyone can see it closed.
    line_.PeerGone();
    trace_.Log(now, line::kPeerClosed);
}

std::optional<TimePoint> LineServer::NextEvent() const {
    return line::Earliest(line::Earliest(schedule_.NextDue(), nextNoise_), hangupAt_);
}

char LineServer::NextNoiseByte() {
    // A fixed sequence, so that a run with noise can be repeated byte for byte.
    noiseState_ ^= noiseState_ << 13;
    noiseState_ ^= noiseState_ >> 17;
    noiseState_ ^= noiseState_ << 5;
    return static_cast<char>(noiseState_ & 0xFF);
}

}  // namespace zarnex::sim
