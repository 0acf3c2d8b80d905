// The trace reader and the replay's script of it: any bytes are read or
// refused at a line of theirs with a printable message; a trace read is
// written again and reads back the same; and a script built from it is
// followed to its end by the very session it holds, in its steps' pieces or
// in one piece a session.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "line/escape_bytes.h"
#include "line/trace.h"
#include "line/trace_reader.h"
#include "sim/replay_script.h"
#include "sim/trace_follower.h"

namespace {

using zarnex::line::TraceEvent;
using zarnex::line::TraceLine;

void Printable(const std::string &text) {
    if (text.empty()) std::abort();
    for (const char c : text) {
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F) std::abort();
    }
}

// The entry as a writer would put it, with its last byte in hex so that no
// byte can be read as the start of a remark.
std::string Written(const TraceLine &line) {
    char stamp[40];
    std::snprintf(stamp, sizeof stamp, "[%lld.%09lld] ", static_cast<long long>(line.time.count() / 1'000'000'000),
                  static_cast<long long>(line.time.count() % 1'000'000'000));
    std::string bytes;
    if (!line.bytes.empty()) {
        char last[5];
        std::snprintf(last, sizeof last, "\\x%02X", static_cast<unsigned char>(line.bytes.back()));
        bytes = zarnex::line::EscapeBytes(std::string_view(line.bytes).substr(0, line.bytes.size() - 1)) + last;
    }
    switch (line.event) {
        case TraceEvent::kToController: return stamp + std::string(zarnex::line::kToControllerArrow) + bytes;
        case TraceEvent::kToApplication: return stamp + std::string(zarnex::line::kToApplicationArrow) + bytes;
        case TraceEvent::kNoise:
            return stamp + std::string(zarnex::line::kNoiseArrow) + bytes + std::string(zarnex::line::kNoiseRemark);
        case TraceEvent::kDropped:
            return stamp + std::string(zarnex::line::kToApplicationArrow) + bytes +
                   std::string(zarnex::line::kDroppedRemark);
        case TraceEvent::kOpened: return stamp + std::string(zarnex::line::kPeerOpened);
        case TraceEvent::kClosed: return stamp + std::string(zarnex::line::kPeerClosed);
        case TraceEvent::kHungUp: return stamp + std::string("stopped");
        case TraceEvent::kNote: return stamp + std::string("serving node 1 on /dev/pts/1");
    }
    std::abort();
}

// The session that the script holds, lived again: each step's bytes as they
// were recorded, or all of an open's bytes in one write.
void Follow(const zarnex::sim::ReplayScript &script, bool joined) {
    using Kind = zarnex::sim::ScriptStep::Kind;
    zarnex::sim::TraceFollower follower(script);
    const zarnex::line::TimePoint start{};
    std::string written;
    bool open = false;
    for (std::size_t k = 0; k < script.steps.size(); ++k) {
        const auto now = start + script.steps[k].time;
        const auto &step = script.steps[k];
        if (step.kind == Kind::kBytes) {
            if (joined) {
                written += step.bytes;
            } else {
                follower.Received(step.bytes, now);
            }
            continue;
        }
        if (!written.empty()) follower.Received(written, now);
        written.clear();
        if (step.kind == Kind::kOpen) follower.Opened(now);
        if (step.kind == Kind::kClose) follower.Closed();
        open = step.kind == Kind::kOpen;
        follower.TakeSends();
    }
    if (!written.empty()) follower.Received(written, start);
    if (open) follower.Closed();
    if (follower.Departed() || !follower.Finished() || !follower.AtEnd()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string text(reinterpret_cast<const char *>(data), size);
    std::vector<TraceLine> lines;
    std::size_t badLine = 0;
    std::string error;
    if (!zarnex::line::ReadTrace(text, lines, badLine, error)) {
        Printable(error);
        std::size_t count = 0;
        for (const char c : text) count += c == '\n';
        if (badLine == 0 || badLine > count + 1 || !lines.empty()) std::abort();
        return 0;
    }
    std::string again;
    for (std::size_t k = 0; k < lines.size(); ++k) {
        if (k > 0 && (lines[k].number <= lines[k - 1].number || lines[k].time < lines[k - 1].time)) std::abort();
        again += Written(lines[k]) + "\n";
    }
    std::vector<TraceLine> reread;
    if (!zarnex::line::ReadTrace(again, reread, badLine, error) || reread.size() != lines.size()) std::abort();
    for (std::size_t k = 0; k < lines.size(); ++k) {
        if (reread[k].event != lines[k].event || reread[k].bytes != lines[k].bytes || reread[k].time != lines[k].time) {
            std::abort();
        }
    }

    zarnex::sim::ReplayScript script;
    if (!zarnex::sim::BuildReplayScript(lines, script, badLine, error)) {
        Printable(error);
        return 0;
    }
    Follow(script, false);
    Follow(script, true);
    return 0;
}
