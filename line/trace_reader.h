// A trace read back, as the simulator, the tap or the replay wrote it or as a
// person edited it afterwards: every line stamped, the entries' bytes
// unescaped, and the events on the line told apart from mere notes.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace zarnex::line {

enum class TraceEvent {
    kToController,   // "<- ": the application's bytes
    kToApplication,  // "-> ": the controller's bytes
    kNoise,          // "~> ... (noise)": an unasked byte breaking into the line
    kDropped,        // "-> ...  (no program has the line, dropped)"
    kOpened,         // "a peer opened the line"
    kClosed,         // "the peer closed the line"
    // The application's side hung up under it: "line hung up ..." (the
    // simulator's --hangup-after, or a replay of it), "the port failed: ..."
    // and "stopped" (the tap, which closes the application's side as it ends).
    kHungUp,
    kNote,  // "serving node ...", "tapping ...", "replaying ...", "departure: ..."
};

struct TraceLine {
    std::size_t number = 0;          // in the file, from 1
    std::chrono::nanoseconds time{};  // since the trace began
    TraceEvent event = TraceEvent::kNote;
    std::string bytes;  // the entry's bytes, for the first four events
};

// Far above any real trace (an hour of status polls is some 2 MB, the
// longest entry a listing of some 1.2 KB), and low enough that a wrong file
// is not read in whole.
inline constexpr std::size_t kTraceFileLimit = 64u << 20;
inline constexpr std::size_t kTraceLineLimit = 1u << 20;

// Reads the lines of a trace; blank lines are passed over. On failure
// answers false with the first bad line in `badLine` and what is wrong with
// it in `error`, leaving `lines` as it was.
bool ReadTrace(std::string_view text, std::vector<TraceLine> &lines, std::size_t &badLine, std::string &error);

// As ReadTrace, from a regular file; the message names it ("PATH:LINE: ...",
// or "PATH: ..." when the file cannot be read).
bool ReadTraceFile(const std::string &path, std::vector<TraceLine> &lines, std::string &error);

// A time of the trace as it writes it: "12.345".
std::string TraceSeconds(std::chrono::nanoseconds time);

}  // namespace zarnex::line
