// A trace turned into what a replay follows: the application's side of the
// line as a list of steps (an open, bytes it sends, a close), each with what
// the controller sent after it and how long after. Read from the traces of
// zarnex-sim --trace, zarnex tap --trace and of a replay itself, which share
// one format (line/trace_reader.h).
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "line/trace_reader.h"

namespace zarnex::sim {

// What the controller did after a step, at its recorded delay from it.
struct ScriptSend {
    enum class Kind {
        kBytes,   // sent in turn, at the line's pace
        kNoise,   // breaks into whatever the line is carrying, as the simulator's noise does
        kHangUp,  // the line hung up under the application
    };
    Kind kind = Kind::kBytes;
    std::chrono::nanoseconds after{};
    std::string bytes;
    std::size_t line = 0;  // in the trace
};

struct ScriptStep {
    enum class Kind { kOpen, kBytes, kClose };
    Kind kind = Kind::kBytes;
    std::size_t line = 0;
    std::chrono::nanoseconds time{};
    std::string bytes;  // kBytes: what the application sent
    // A status or position query asked already in its run of such queries
    // (the steps since the last other command, or the open): an application
    // that polls less often may leave it out.
    bool repeat = false;
    std::vector<ScriptSend> sends;  // until the next step
};

struct ReplayScript {
    std::string name;  // the trace file, as messages show it
    std::vector<ScriptStep> steps;
    std::size_t lastLine = 0;  // the trace's last entry or event
};

// The status and position queries ("1GST\r", "1GAST\r", "1POS\r", any node):
// the ones an application repeats as often as it likes while it waits. A run
// of them, with no other command between, is a run of polls.
bool IsPollQuery(std::string_view bytes);

// Builds the script. A trace whose events do not make a session (bytes
// while no peer has the line, an open on an open line, anything after the
// line was hung up) is refused with the first such line in `badLine`, and
// so is one without a single byte from the controller (`badLine` 0).
bool BuildReplayScript(const std::vector<line::TraceLine> &lines, ReplayScript &script, std::size_t &badLine,
                       std::string &error);

// Reads and builds the script of the trace file at `path`; the message
// names the file and the line ("PATH:LINE: ...").
bool ReadReplayScript(const std::string &path, ReplayScript &script, std::string &error);

}  // namespace zarnex::sim
