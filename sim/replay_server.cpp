/*
 * Plays a recorded session back to the program that opens the pseudo-terminal. Run repeats one
 * short round: bytes from the peer go to the follower, which hands back timed sends; TakeScheduled
 * files those by due time, SendDue moves the due ones into the byte schedule and on to the
 * terminal, and NextEvent tells poll when to wake. Opening and closing are steps of the trace too.
 * A departure or a leaving peer throws away what was still to be sent.
 */
#include "sim/replay_server.h"

#include <poll.h>

#include <cstdio>

#include "sim/line_server.h"

namespace zarnex::sim {

using line::Clock;
using line::EscapeBytes;

ReplayServer::ReplayServer(const ReplayScript &script, line::PtyLine &line, const line::Trace &trace)
    : script_(script), line_(line, "zarnex-sim"), trace_(trace), follower_(script), schedule_(kByteTime9600) {}

ReplayServer::Outcome ReplayServer::Run(int wakeFd) {
    for (;;) {
        if (follower_.Finished()) return follower_.Departed() ? Outcome::kDeparted : Outcome::kFollowed;
        if (stop_) return Outcome::kStopped;
        // A hang-up that found nothing left to send gets the present time and is carried out in
        // this same pass; one that had to wait is timed from when the queues are seen empty.
        if (hangUpLine_ && !hangUpAt_ && schedule_.Empty() && unwritten_.empty()) {
            // Bytes sent just before a recorded hang-up reach the peer before
            // it: a hang-up that found some still to send waits for them, and
            // a little more, as the simulator's own hang-up does.
            hangUpAt_ = Clock::now() + (hangUpWaited_ ? kHangupGrace : std::chrono::milliseconds::zero());
        }
        if (hangUpAt_ && Clock::now() >= *hangUpAt_) {
            trace_.Log(Clock::now(), "line hung up, as at " + script_.name + ":" + std::to_string(*hangUpLine_));
            return Outcome::kFollowed;
        }
        if (peer_) {
            Serve(wakeFd);
        } else {
            WaitForPeer(wakeFd, Clock::now());
        }
    }
}

void ReplayServer::WaitForPeer(int wakeFd, TimePoint now) {
    if (line_.PeerArrived()) {
        peer_ = true;
        trace_.Log(now, line::kPeerOpened);
        follower_.Opened(now);
        TakeScheduled(now);
        SendDue(now);
        return;
    }
    pollfd fds[2] = {{wakeFd, POLLIN, 0}, {line_.WatchFd(), POLLIN, 0}};
    line::PollUntil(fds, 2, line::WaitDeadline(now, false, line_.Watched(), hangUpAt_));
    if ((fds[0].revents & POLLIN) != 0) stop_ = true;
}

void ReplayServer::Serve(int wakeFd) {
    // POLLOUT is asked for only while bytes are held back: a terminal with room stays writable,
    // and poll would return at once, round after round.
    pollfd fds[2] = {{wakeFd, POLLIN, 0},
                     {line_.Master(), static_cast<short>(POLLIN | (unwritten_.empty() ? 0 : POLLOUT)), 0}};
    line::PollUntil(fds, 2, line::WaitDeadline(Clock::now(), true, line_.Watched(), NextEvent()));
    if ((fds[0].revents & POLLIN) != 0) {
        stop_ = true;
        return;
    }
    const TimePoint now = Clock::now();
    // Input comes before the hang-up flag, since both can be set together and the peer's last
    // bytes still count as steps of the trace.
    if ((fds[1].revents & POLLIN) != 0) {
        ReadFromPeer(now);
    } else if ((fds[1].revents & (POLLHUP | POLLERR)) != 0) {
        PeerLeft(now);
    }
    if (peer_) SendDue(now);
}

void ReplayServer::ReadFromPeer(TimePoint now) {
    const bool present = line_.ReadFromPeer([&](std::string_view bytes) {
        trace_.Log(now, std::string(line::kToControllerArrow) + EscapeBytes(bytes));
        follower_.Received(bytes, now);
    });
    // Taken before PeerLeft, so that a departure caused by these bytes is traced ahead of the
    // close.
    TakeScheduled(now);
    if (!present) PeerLeft(now);
}

void ReplayServer::PeerLeft(TimePoint now) {
    peer_ = false;
    follower_.Closed();
    DropEverything();
    // What the peer left unread is gone before anyone can see it closed.
    line_.PeerGone();
    trace_.Log(now, line::kPeerClosed);
    // Closed has emptied the follower's sends, so this schedules nothing; it is here to report a
    // close that was itself a departure.
    TakeScheduled(now);
}

void ReplayServer::TakeScheduled(TimePoint now) {
    for (ReplaySend &send : follower_.TakeSends()) {
        if (send.kind == ScriptSend::Kind::kNoise) {
            // Each byte breaks in on its own, one byte time after the one
            // before, as the simulator's noise bytes do.
            for (std::size_t i = 0; i < send.bytes.size(); ++i) {
                // Three noise bytes due at T are filed at T, T plus one byte time and T plus two,
                // so other sends can fall between them.
                const TimePoint due = send.due + kByteTime9600 * static_cast<long long>(i);
                scheduled_.emplace(due, ReplaySend{due, send.kind, send.bytes.substr(i, 1), send.line});
            }
        } else {
            scheduled_.emplace(send.due, std::move(send));
        }
    }
    if (follower_.Departed() && !departureSaid_) {
        // Said once; from here on the controller has stopped listening.
        departureSaid_ = true;
        std::fprintf(stderr, "zarnex-sim: %s\n", follower_.Departure().c_str());
        trace_.Log(now, "departure: " + follower_.Departure());
        DropEverything();
    }
}

void ReplayServer::SendDue(TimePoint now) {
    while (!scheduled_.empty() && scheduled_.begin()->first <= now) {
        const ReplaySend send = std::move(scheduled_.begin()->second);
        scheduled_.erase(scheduled_.begin());
        switch (send.kind) {
            case ScriptSend::Kind::kHangUp:
                hangUpLine_ = send.line;
                // Judged before TakeDue below, so bytes queued earlier in this very loop count as
                // still to send.
                hangUpWaited_ = !schedule_.Empty() || !unwritten_.empty();
                break;
            case ScriptSend::Kind::kNoise:
                // TakeScheduled cut the noise into single bytes, so front() is the whole entry and
                // never meets an empty string.
                schedule_.Inject(send.bytes.front(), send.due);
                trace_.Log(now, std::string(line::kNoiseArrow) + EscapeBytes(send.bytes) +
                                    std::string(line::kNoiseRemark));
                break;
            case ScriptSend::Kind::kBytes: {
                const TimePoint first = schedule_.Queue(send.bytes, send.due);
                if (trace_.Enabled()) {
                    sendNotes_.emplace_back(first, std::string(line::kToApplicationArrow) + EscapeBytes(send.bytes));
                }
                break;
            }
        }
    }
    unwritten_ += schedule_.TakeDue(now);
    // Each entry is traced when its first byte goes out.
    while (!sendNotes_.empty() && sendNotes_.front().first <= now) {
        trace_.Log(now, sendNotes_.front().second);
        sendNotes_.pop_front();
    }
    if (!line_.WriteToPeer(unwritten_)) PeerLeft(now);
}

void ReplayServer::DropEverything() {
    scheduled_.clear();
    schedule_.Clear();
    unwritten_.clear();
    sendNotes_.clear();
}

// Bytes in unwritten_ have no time of their own; POLLOUT wakes the loop for them.
std::optional<TimePoint> ReplayServer::NextEvent() const {
    const std::optional<TimePoint> scheduled =
        scheduled_.empty() ? std::nullopt : std::optional<TimePoint>(scheduled_.begin()->first);
    return line::Earliest(line::Earliest(schedule_.NextDue(), scheduled), hangUpAt_);
}

}  // namespace zarnex::sim
