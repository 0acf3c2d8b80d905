#include "sim/trace_follower.h"

#include <algorithm>

#include "line/escape_bytes.h"
#include "line/trace.h"
#include "sim/controller.h"

namespace zarnex::sim {

namespace {

using Kind = ScriptStep::Kind;

// Either holds the other at its start: what came so far may still become
// the whole of what is expected.
bool Agree(std::string_view came, std::string_view expected) {
    return came.starts_with(expected) || expected.starts_with(came);
}

// A departure shows this much of what came; the rest is elided.
constexpr std::size_t kShownBytes = 200;

std::string Shown(std::string_view bytes) {
    const std::string text = line::EscapeBytes(bytes.substr(0, kShownBytes));
    return std::string(line::kToControllerArrow) + text + (bytes.size() > kShownBytes ? "..." : "");
}

}  // namespace

TraceFollower::TraceFollower(const ReplayScript &script) : script_(script) {}

void TraceFollower::Opened(TimePoint now) {
    if (finished_ || Departed()) return;
    received_.clear();
    arrivals_.clear();
    runAnswers_.clear();
    if (next_ < script_.steps.size() && script_.steps[next_].kind == Kind::kOpen) {
        Follow(next_, now);
    } else {
        Depart(std::string(line::kPeerOpened));
    }
}

void TraceFollower::Received(std::string_view bytes, TimePoint now) {
    if (finished_ || Departed()) return;
    if (bytes.empty()) return;
    received_.append(bytes);
    arrivals_.emplace_back(received_.size(), now);
    const auto &steps = script_.steps;
    while (!received_.empty()) {
        const ScriptStep *expected =
            next_ < steps.size() && steps[next_].kind == Kind::kBytes ? &steps[next_] : nullptr;
        if (expected != nullptr) {
            if (received_.starts_with(expected->bytes)) {
                Follow(next_, Consume(expected->bytes.size()));
                continue;
            }
            if (expected->bytes.starts_with(received_)) return;  // the rest is on its way
        }
        // The drift rules look at whole command lines; a line too long to
        // be one departs at once.
        const std::size_t end = received_.find('\r');
        if (end == std::string::npos) {
            if (received_.size() >= kCommandLineLimit) Depart(Shown(received_));
            return;
        }
        const std::string_view line = std::string_view(received_).substr(0, end + 1);
        // Recorded repeats left out: passed over, when what follows them is
        // what came.
        if (expected != nullptr && expected->repeat) {
            const std::size_t after = PastRepeats(next_);
            if (after < steps.size() && steps[after].kind == Kind::kBytes && Agree(received_, steps[after].bytes)) {
                while (next_ < after) PassOver(next_++);
                continue;
            }
        }
        // A query of the run asked more often than recorded: answered as it
        // was the last time.
        const auto answer = std::find_if(runAnswers_.begin(), runAnswers_.end(),
                                         [&](const auto &asked) { return asked.first == line; });
        if (answer != runAnswers_.end()) {
            Schedule(steps[answer->second], Consume(line.size()), true);
            continue;
        }
        Depart(Shown(received_));
        return;
    }
}

void TraceFollower::Closed() {
    sends_.clear();
    if (finished_) return;
    finished_ = true;
    runAnswers_.clear();
    if (Departed()) return;
    if (!received_.empty()) {
        Depart(Shown(received_) + ", then " + std::string(line::kPeerClosed));
        return;
    }
    const std::size_t at = PastRepeats(next_);
    if (at < script_.steps.size() && script_.steps[at].kind == Kind::kClose) {
        next_ = at + 1;
        // The next open is the next session's, unless the trace ends here.
        finished_ = next_ == script_.steps.size();
    } else if (at == script_.steps.size()) {
        // The trace ended with the line still open: closing it is the end.
        next_ = at;
    } else {
        Depart(std::string(line::kPeerClosed));
    }
}

std::vector<ReplaySend> TraceFollower::TakeSends() {
    std::vector<ReplaySend> taken;
    taken.swap(sends_);
    return taken;
}

bool TraceFollower::AtEnd() const { return !Departed() && PastRepeats(next_) == script_.steps.size(); }

std::string TraceFollower::Expected() const {
    return script_.name + ":" + std::to_string(ExpectedLine()) + ": " + ExpectedText();
}

void TraceFollower::Follow(std::size_t step, TimePoint from) {
    Schedule(script_.steps[step], from, false);
    PassOver(step);
    next_ = step + 1;
}

void TraceFollower::PassOver(std::size_t step) {
    const ScriptStep &passed = script_.steps[step];
    if (passed.kind != Kind::kBytes || !IsPollQuery(passed.bytes)) {
        runAnswers_.clear();
        return;
    }
    for (auto &asked : runAnswers_) {
        if (asked.first == passed.bytes) {
            asked.second = step;
            return;
        }
    }
    runAnswers_.emplace_back(passed.bytes, step);
}

TimePoint TraceFollower::Consume(std::size_t count) {
    const TimePoint first = arrivals_.front().second;
    received_.erase(0, count);
    std::size_t gone = 0;
    while (gone < arrivals_.size() && arrivals_[gone].first <= count) ++gone;
    arrivals_.erase(arrivals_.begin(), arrivals_.begin() + static_cast<std::ptrdiff_t>(gone));
    for (auto &arrival : arrivals_) arrival.first -= count;
    return first;
}

void TraceFollower::Schedule(const ScriptStep &step, TimePoint from, bool repliesOnly) {
    for (const ScriptSend &send : step.sends) {
        // A query asked again gets the reply again, not the noise that
        // happened to follow it, nor the end of the session.
        if (repliesOnly && send.kind != ScriptSend::Kind::kBytes) continue;
        sends_.push_back({from + send.after, send.kind, send.bytes, send.line});
    }
}

std::size_t TraceFollower::PastRepeats(std::size_t step) const {
    const auto &steps = script_.steps;
    if (step >= steps.size() || !steps[step].repeat) return step;
    std::size_t after = step;
    while (after < steps.size() && steps[after].repeat) ++after;
    return after;
}

void TraceFollower::Depart(const std::string &came) {
    departure_ = script_.name + ":" + std::to_string(ExpectedLine()) + ": departure: expected " + ExpectedText() +
                 ", came " + came;
    sends_.clear();
    received_.clear();
    arrivals_.clear();
}

std::string TraceFollower::ExpectedText() const {
    if (next_ >= script_.steps.size()) return "the end of the trace";
    const ScriptStep &step = script_.steps[next_];
    switch (step.kind) {
        case Kind::kOpen: return std::string(line::kPeerOpened);
        case Kind::kClose: return std::string(line::kPeerClosed);
        case Kind::kBytes: break;
    }
    return std::string(line::kToControllerArrow) + line::EscapeBytes(step.bytes);
}

std::size_t TraceFollower::ExpectedLine() const {
    return next_ < script_.steps.size() ? script_.steps[next_].line : script_.lastLine;
}

}  // namespace zarnex::sim
