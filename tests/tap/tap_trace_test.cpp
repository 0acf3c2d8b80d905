// The tap's trace on made-up time points: where one entry ends and the next
// begins, and the time stamp each carries.
#include <gtest/gtest.h>

#include <vector>

#include "tools/tap/tap_trace.h"

namespace {

using namespace std::chrono_literals;
using zarnex::tap::Flow;
using zarnex::tap::kEntryGap;
using zarnex::tap::TapTrace;
using zarnex::line::TimePoint;

// The clock's zero point: each stamp is the time since it, so a piece at 3ms carries 0.003.
const TimePoint kStart{};

// The trace's callback holds this object's address, so a Recorder has to stay where it was made
// and outlive any TapTrace built on its trace.
struct Recorder {
    std::vector<std::string> lines;
    zarnex::line::Trace trace{true, [this](std::string_view line) { lines.emplace_back(line); }, kStart};
};

struct Piece {
    Flow flow;
    const char *bytes;
    std::chrono::microseconds at;
};

// With the gap at 50 ms, the first case's reply arrives at 3, 52 and 101 ms. It spans more than
// one gap, yet no pause within it exceeds 49 ms, so it stays one entry stamped with its first
// byte. The second case pauses exactly 50 ms, from 10 to 60, and that is enough to split.
TEST(TapTrace, EntriesEndWhereTheOtherSideSpeaksOrTheLineIsQuiet) {
    const struct {
        const char *name;
        std::vector<Piece> pieces;
        std::vector<std::string> expected;
    } cases[] = {
        {"a reply in pieces, each within the gap of the last",
         {{Flow::kToInstrument, "1POS\r", 0ms},
          {Flow::kToApplication, "12", 3ms},
          {Flow::kToApplication, "00", 3ms + kEntryGap - 1ms},
          {Flow::kToApplication, "0\r\n", 3ms + 2 * kEntryGap - 2ms}},
         {"[     0.000] <- 1POS\\r", "[     0.003] -> 12000\\r\\n"}},
        {"a pause of the gap starts a new entry",
         {{Flow::kToApplication, "12", 10ms}, {Flow::kToApplication, "000\r\n", 10ms + kEntryGap}},
         {"[     0.010] -> 12", "[     0.060] -> 000\\r\\n"}},
        {"a command while a reply comes in cuts it",
         {{Flow::kToApplication, "OK", 1ms},
          {Flow::kToInstrument, "1GST\r", 2ms},
          {Flow::kToApplication, "\r\n", 3ms}},
         {"[     0.001] -> OK", "[     0.002] <- 1GST\\r", "[     0.003] -> \\r\\n"}},
        {"bytes nobody had the line for are marked, and apart from the reply",
         {{Flow::kDropped, "\x91", 5ms}, {Flow::kToApplication, "OK\r\n", 6ms}},
         {"[     0.005] -> \\x91  (no program has the line, dropped)", "[     0.006] -> OK\\r\\n"}},
    };
    for (const auto &c : cases) {
        Recorder recorder;
        {
            // The inner scope destroys the trace before the check, since the last entry has no
            // later bytes to end it and is written only then.
            TapTrace trace(recorder.trace);
            for (const Piece &piece : c.pieces) trace.Bytes(piece.flow, piece.bytes, kStart + piece.at);
        }
        EXPECT_EQ(recorder.lines, c.expected) << c.name;
    }
}

TEST(TapTrace, AnEntryIsLoggedOnceTheLineHasBeenQuietForTheGap) {
    Recorder recorder;
    TapTrace trace(recorder.trace);
    EXPECT_FALSE(trace.EntryEnds().has_value());
    trace.Bytes(Flow::kToApplication, "0000100\r\n", kStart + 20ms);
    EXPECT_EQ(trace.EntryEnds(), kStart + 20ms + kEntryGap);
    // One millisecond short of the end, at 69 ms, nothing is written; at 70 ms, the very time
    // EntryEnds gave, the entry goes out. It is checked while the trace still lives, so the
    // destructor cannot have written it.
    trace.FlushQuiet(kStart + 20ms + kEntryGap - 1ms);
    EXPECT_TRUE(recorder.lines.empty());
    trace.FlushQuiet(kStart + 20ms + kEntryGap);
    EXPECT_EQ(recorder.lines, std::vector<std::string>{"[     0.020] -> 0000100\\r\\n"});
    EXPECT_FALSE(trace.EntryEnds().has_value());
}

TEST(TapTrace, NotesComeAfterTheBytesBeforeThem) {
    Recorder recorder;
    {
        TapTrace trace(recorder.trace);
        trace.Bytes(Flow::kToInstrument, "1VER\r", kStart + 1ms);
        // Only 1 ms after the command, well within the gap: the note itself ends the open entry.
        trace.Note("the peer closed the line", kStart + 2ms);
    }
    EXPECT_EQ(recorder.lines, (std::vector<std::string>{"[     0.001] <- 1VER\\r", "[     0.002] the peer closed the line"}));
}

TEST(TapTrace, ADisabledTraceLogsNothing) {
    std::vector<std::string> lines;
    const zarnex::line::Trace off(false, [&](std::string_view line) { lines.emplace_back(line); }, kStart);
    {
        TapTrace trace(off);
        trace.Bytes(Flow::kToInstrument, "1POS\r", kStart);
        // Both ways to log are tried, and the scope's end adds the destructor's flush before the
        // check.
        trace.Note("a peer opened the line", kStart);
    }
    EXPECT_TRUE(lines.empty());
}

}  // namespace
