/*
 * Turns a recorded trace into the steps a replay follows. ReadReplayScript loads the file and
 * BuildReplayScript walks its entries once: opens, closes and the application's bytes become
 * steps, and what the controller sent is attached to the latest step with its delay from it. The
 * walk also tracks whether a peer has the line, and refuses a trace whose entries contradict that.
 * The caller's script is filled only after the whole trace has passed.
 */
#include "sim/replay_script.h"

#include <algorithm>

#include "line/escape_bytes.h"
#include "line/trace.h"

namespace zarnex::sim {

using line::TraceEvent;

// True for exactly one query with a node number in front and a CR behind: "1GST\r" passes, while
// "GST\r" and "1GST\r\n" do not.
bool IsPollQuery(std::string_view bytes) {
    std::size_t digits = 0;
    while (digits < bytes.size() && bytes[digits] >= '0' && bytes[digits] <= '9') ++digits;
    if (digits == 0) return false;
    const std::string_view command = bytes.substr(digits);
    return command == "GST\r" || command == "GAST\r" || command == "POS\r";
}

// On failure `badLine` is the trace line at fault, or 0 when the trace as a whole is refused.
bool BuildReplayScript(const std::vector<line::TraceLine> &lines, ReplayScript &script, std::size_t &badLine,
                       std::string &error) {
    std::vector<ScriptStep> steps;
    bool open = false;
    bool hungUp = false;
    bool controllerSent = false;
    std::size_t lastLine = 0;
    // The queries asked so far in the current run of polls: a few at most.
    std::vector<std::string> polled;
    for (const line::TraceLine &entry : lines) {
        // Skipped before any check, so these may follow a hang-up and do not count towards
        // lastLine.
        if (entry.event == TraceEvent::kNote || entry.event == TraceEvent::kDropped) continue;
        badLine = entry.number;
        if (hungUp) {
            error = "an entry after the line was hung up, which ended the session";
            return false;
        }
        lastLine = entry.number;
        switch (entry.event) {
            case TraceEvent::kOpened:
                if (open) {
                    error = "the line opened again, with no close since it opened";
                    return false;
                }
                open = true;
                // A query asked before the line closed counts as new after it opens again.
                polled.clear();
                steps.push_back({ScriptStep::Kind::kOpen, entry.number, entry.time, {}, false, {}});
                break;
            case TraceEvent::kClosed:
                if (!open) {
                    error = "the line closed, with no open before";
                    return false;
                }
                open = false;
                steps.push_back({ScriptStep::Kind::kClose, entry.number, entry.time, {}, false, {}});
                break;
            case TraceEvent::kToController: {
                if (!open) {
                    error = "the application sends while no peer has the line (\"a peer opened the line\" first)";
                    return false;
                }
                bool repeat = false;
                // Controller entries in between do not end a run of polls, but any other command
                // does. "1GST\r", "1POS\r", "1GST\r" marks only the third as a repeat; after
                // "1M\r" the next "1GST\r" is new again.
                if (!IsPollQuery(entry.bytes)) {
                    polled.clear();
                } else if (std::find(polled.begin(), polled.end(), entry.bytes) != polled.end()) {
                    repeat = true;
                } else {
                    polled.push_back(entry.bytes);
                }
                steps.push_back({ScriptStep::Kind::kBytes, entry.number, entry.time, entry.bytes, repeat, {}});
                break;
            }
            case TraceEvent::kToApplication:
            case TraceEvent::kNoise:
                if (!open) {
                    error = "the controller sends while no peer has the line (remove the line)";
                    return false;
                }
                controllerSent = true;
                // An open line means a kOpen step was pushed, so back() is valid. Delays count
                // from the step, not from the send before: sends 200 and 500 ms after a command
                // keep 200 and 500.
                steps.back().sends.push_back({entry.event == TraceEvent::kNoise ? ScriptSend::Kind::kNoise
                                                                                 : ScriptSend::Kind::kBytes,
                                              entry.time - steps.back().time, entry.bytes, entry.number});
                break;
            case TraceEvent::kHungUp:
                // The session ends here; the application sees it only while
                // it has the line.
                hungUp = true;
                // With no peer on the line the hang-up adds no send, yet it still bars later
                // entries.
                if (open) {
                    steps.back().sends.push_back(
                        {ScriptSend::Kind::kHangUp, entry.time - steps.back().time, {}, entry.number});
                }
                break;
            case TraceEvent::kNote:
            case TraceEvent::kDropped:
                break;
        }
    }
    // A hang-up alone does not count as something to replay.
    if (!controllerSent) {
        badLine = 0;
        error = "no entry of the controller's (\"-> \" or \"~> \" while a peer has the line): nothing to replay";
        return false;
    }
    // The loop leaves the last entry's number here, which would otherwise look like a fault.
    badLine = 0;
    script.steps = std::move(steps);
    script.lastLine = lastLine;
    return true;
}

bool ReadReplayScript(const std::string &path, ReplayScript &script, std::string &error) {
    std::vector<line::TraceLine> lines;
    if (!line::ReadTraceFile(path, lines, error)) return false;
    std::size_t badLine = 0;
    std::string problem;
    const std::string shown = line::EscapeBytes(path);
    if (!BuildReplayScript(lines, script, badLine, problem)) {
        error = shown + (badLine > 0 ? ":" + std::to_string(badLine) : std::string()) + ": " + problem;
        return false;
    }
    script.name = shown;
    return true;
}

}  // namespace zarnex::sim
