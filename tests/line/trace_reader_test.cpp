// A trace read back: what the writers wrote comes back byte for byte and to
// the millisecond, each writer's remarks and notes are told apart, and a
// file that is no trace (or an edit that broke one) is refused at its first
// bad line, saying what is wrong there.
#include "line/trace_reader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "line/escape_bytes.h"
#include "line/trace.h"

namespace zarnex::line {
namespace {

using std::chrono::milliseconds;

// Feeds trace text to ReadTrace and compares the event, bytes, time and number of the lines that
// come back. The text comes from the Trace writer in the first test and is written by hand in the
// others. Texts that must be accepted go through Read, which records a refusal but still returns,
// so its callers assert the line count before they index. The refusal tests call ReadTrace or
// ReadTraceFile directly, because they need the error and the place it names.
std::vector<TraceLine> Read(const std::string &text) {
    std::vector<TraceLine> lines;
    std::size_t badLine = 0;
    std::string error;
    EXPECT_TRUE(ReadTrace(text, lines, badLine, error)) << error;
    return lines;
}

// The times are offsets from a zero start, so each can be compared directly with the time read
// back.
TEST(TraceReaderTest, WhatTheWriterWroteReadsBackByteForByte) {
    // Every byte value, in entries of every arrow, at times the writer
    // rounds to the millisecond.
    std::string every;
    // The counter is an int because a char could not reach 256 and the loop would not end.
    for (int code = 0; code < 256; ++code) every.push_back(static_cast<char>(code));
    std::string text;
    const TimePoint start{};
    // The writer hands over each entry without a line end, so the sink adds the one that ReadTrace
    // splits at.
    const Trace trace(true, [&text](std::string_view line) { (text += line) += '\n'; }, start);
    trace.Log(start + milliseconds(3), kPeerOpened);
    trace.Log(start + milliseconds(1500), std::string(kToControllerArrow) + EscapeBytes(every));
    // This entry shares its time with the one before: equal times are accepted, only a step back
    // is refused.
    trace.Log(start + milliseconds(1500), std::string(kToApplicationArrow) + EscapeBytes("OK\r\n \\ "));
    // 1,600,400 microseconds are 1600.4 ms, which the trace holds as 1600. The blank that is the
    // noise byte stands right before the remark, so stripping the remark must not take it too.
    trace.Log(start + std::chrono::microseconds(1'600'400), std::string(kNoiseArrow) + EscapeBytes(" ") +
                                                                std::string(kNoiseRemark));
    trace.Log(start + milliseconds(123456789), kPeerClosed);

    const std::vector<TraceLine> lines = Read(text);
    ASSERT_EQ(lines.size(), 5u) << text;
    EXPECT_EQ(lines[0].event, TraceEvent::kOpened);
    EXPECT_EQ(lines[0].time, milliseconds(3));
    EXPECT_EQ(lines[1].event, TraceEvent::kToController);
    // The expected string holds a zero byte at its start, so this comparison must go by length and
    // not stop there.
    EXPECT_EQ(lines[1].bytes, every);
    EXPECT_EQ(lines[1].time, milliseconds(1500));
    EXPECT_EQ(lines[2].event, TraceEvent::kToApplication);
    EXPECT_EQ(lines[2].bytes, "OK\r\n \\ ");  // a blank at the end is a byte, not a separator
    EXPECT_EQ(lines[3].event, TraceEvent::kNoise);
    EXPECT_EQ(lines[3].bytes, " ");  // a noise byte that is itself a blank
    EXPECT_EQ(lines[3].time, milliseconds(1600));
    EXPECT_EQ(lines[4].event, TraceEvent::kClosed);
    EXPECT_EQ(lines[4].time, milliseconds(123456789));
    for (std::size_t k = 0; k < lines.size(); ++k) EXPECT_EQ(lines[k].number, k + 1);
}

// The line holds escapes as a trace file does, a backslash and a letter, while bytes holds the
// decoded characters. As a C string, bytes cannot express a case with a zero byte in it.
struct DialectCase {
    const char *line;
    TraceEvent event;
    const char *bytes;
};

// A remark is taken off only behind the arrow it belongs to: "(reply withheld)" goes from a "<- "
// entry but stays as bytes in a "-> " one, and " (noise)" goes only after "~> ". The dropped
// remark changes the event itself, to kDropped. A hang-up, a failed port and a stop all read as
// kHungUp, and lines that are not entries carry no bytes.
TEST(TraceReaderTest, EachWritersRemarksAndNotesAreToldApart) {
    const DialectCase cases[] = {
        // zarnex-sim --trace
        {"[     0.000] serving node 1 on /dev/pts/3", TraceEvent::kNote, ""},
        {"[     0.305] <- 1POS\\r", TraceEvent::kToController, "1POS\r"},
        {"[     0.305] <- 2POS\\r  (not for node 1, ignored)", TraceEvent::kToController, "2POS\r"},
        {"[     0.305] <- 1POS\\r  (reply withheld)", TraceEvent::kToController, "1POS\r"},
        {"[     0.306] -> 0000100\\r\\n", TraceEvent::kToApplication, "0000100\r\n"},
        {"[     1.500] ~> \\xA7 (noise)", TraceEvent::kNoise, "\xA7"},
        {"[     8.000] <- 1GAST\\r  (after the last command, ignored)", TraceEvent::kToController, "1GAST\r"},
        {"[     9.000] line hung up after 3 command lines", TraceEvent::kHungUp, ""},
        // zarnex tap --trace
        {"[     0.000] tapping /dev/ttyUSB0 on /dev/pts/4", TraceEvent::kNote, ""},
        {"[     2.000] -> 0\\r\\n  (no program has the line, dropped)", TraceEvent::kDropped, "0\r\n"},
        {"[     3.000] the port failed: the port hung up", TraceEvent::kHungUp, ""},
        {"[     3.000] stopped", TraceEvent::kHungUp, ""},
        // zarnex-sim --replay --trace
        {"[     0.000] replaying session.trace on /dev/pts/5", TraceEvent::kNote, ""},
        {"[     4.000] departure: session.trace:7: departure: expected <- 1POS\\r, came <- 1GST\\r",
         TraceEvent::kNote, ""},
        {"[     5.000] line hung up, as at session.trace:12", TraceEvent::kHungUp, ""},
        // What the writers never write, but a remark's text inside the bytes
        // is not a remark: only the end of the line holds one.
        {"[     6.000] -> la65610042\\r  (reply withheld)", TraceEvent::kToApplication,
         "la65610042\r  (reply withheld)"},
        {"[     6.000] <- 1POS\\r (noise)", TraceEvent::kToController, "1POS\r (noise)"},
    };
    for (const DialectCase &c : cases) {
        // Each case is read as a trace of its own; joined together, the stamps would go back where
        // the next writer's lines start at 0.000.
        const std::vector<TraceLine> lines = Read(c.line);
        ASSERT_EQ(lines.size(), 1u) << c.line;
        EXPECT_EQ(lines[0].event, c.event) << c.line;
        EXPECT_EQ(lines[0].bytes, c.bytes) << c.line;
    }
}

TEST(TraceReaderTest, AnEditorsLiberties) {
    // Blank lines, a time written by hand with fewer or more decimals, hex
    // in lower case, and no line end after the last line.
    const std::vector<TraceLine> lines = Read(
        "\n[ 0.5] a peer opened the line\n   \n[1] <- 1pos\\x0d\n\t\n[1.250000001] -> \\x0a\\x0D");
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].number, 2u);
    // Decimals are a fraction, not a count of milliseconds: 0.5 is 500 ms, not 5.
    EXPECT_EQ(lines[0].time, milliseconds(500));
    EXPECT_EQ(lines[1].number, 4u);
    EXPECT_EQ(lines[1].bytes, "1pos\r");
    EXPECT_EQ(lines[2].number, 6u);
    // Hand-written times keep their nanoseconds: 1.250000001 is 1250 ms and 1 ns, though the
    // writer itself stops at milliseconds.
    EXPECT_EQ(lines[2].time, milliseconds(1250) + std::chrono::nanoseconds(1));
    EXPECT_EQ(lines[2].bytes, "\n\r");
}

// badLine counts from 1, and error need only be the beginning of the message.
struct RefusalCase {
    const char *what;
    std::string text;
    std::size_t badLine;
    const char *error;
};

TEST(TraceReaderTest, AFileThatIsNoTraceIsRefusedAtItsFirstBadLine) {
    const std::string good = "[ 0.100] a peer opened the line\n";
    const RefusalCase cases[] = {
        {"a text file", "Hello,\nworld\n", 1, "no time stamp: a trace line begins with \"[   seconds] \""},
        {"a stamp without its blank", good + "[ 0.200]<- 1POS\\r\n", 2, "no time stamp"},
        {"a stamp without digits", good + "[  .5] <- 1POS\\r\n", 2, "no time stamp"},
        {"a negative time", good + "[ -0.2] <- 1POS\\r\n", 2, "no time stamp"},
        {"a time too large", "[ 1234567890.000] stopped\n", 1, "a time of more than 9 digits of seconds"},
        {"a time beyond 64 bits", "[ 00000000000000000000099999999999999999999] stopped\n", 1,
         "a time of more than 9 digits of seconds"},
        {"a time below a nanosecond", "[ 0.0000000001] stopped\n", 1, "a time finer than a nanosecond"},
        {"a time that goes back", good + "[ 0.200] <- 1POS\\r\n[ 0.150] -> 0\\r\\n\n", 3,
         "its time 0.150 comes before the 0.200 of the line before: the times of a trace never go back"},
        {"an unknown escape", good + "[ 0.200] <- 1POS\\q\n", 2, "'\\q' is no escape (\\r, \\n, \\\\ and \\xNN are)"},
        {"a short hex escape", good + "[ 0.200] <- 1POS\\x0\n", 2, "'\\x0' is no escape"},
        {"a backslash at the end", good + "[ 0.200] <- 1POS\\\n", 2, "'\\' is no escape"},
        {"a raw tab", good + "[ 0.200] <- 1POS\t\n", 2, "byte 0x09 stands raw; write it as \\r, \\n or \\xNN"},
        {"a line end of CR LF", good + "[ 0.200] <- 1POS\\r\r\n", 2, "byte 0x0D stands raw"},
        {"a byte above ASCII", good + "[ 0.200] -> \xC3\xA9\n", 2, "byte 0xC3 stands raw"},
        {"an entry without bytes", good + "[ 0.200] -> \n", 2, "an entry without bytes (remove the line instead)"},
        {"an arrow without its blank", good + "[ 0.200] ->0\\r\\n\n", 2,
         "neither an entry (\"<- \", \"-> \", \"~> \") nor an event of the line: '->0\\r\\n'"},
        {"a misspelt event", good + "[ 0.200] a peer openned the line\n", 2,
         "neither an entry (\"<- \", \"-> \", \"~> \") nor an event of the line: 'a peer openned the line'"},
        {"an overlong line", good + "[ 0.200] -> " + std::string(kTraceLineLimit, 'a') + "\n", 2,
         "longer than 1048576 bytes, not a trace line"},
    };
    for (const RefusalCase &c : cases) {
        // Starts with one element so that a size of 1 afterwards shows the vector was neither
        // cleared nor given the good lines read before the bad one.
        std::vector<TraceLine> lines(1);
        std::size_t badLine = 0;
        std::string error;
        EXPECT_FALSE(ReadTrace(c.text, lines, badLine, error)) << c.what;
        EXPECT_EQ(badLine, c.badLine) << c.what;
        // rfind from position 0 can match only at the start, which makes this a prefix test: "no
        // time stamp" stands for the longer message given in full in the first case.
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.what << ": " << error;
        EXPECT_EQ(lines.size(), 1u) << c.what << ": a refused trace leaves the lines as they were";
    }
}

// A bad line is reported as path, line number and reason, while a file that cannot be read at all
// has no line number.
TEST(TraceReaderTest, AFileIsNamedWithItsBadLine) {
    // The process id keeps test runs at the same time from sharing the file.
    const std::string path =
        (std::filesystem::temp_directory_path() / ("zarnex-trace-" + std::to_string(getpid()))).string();
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before it is read.
    std::ofstream(path) << "[ 0.100] a peer opened the line\n[ 0.200] <- 1POS\\r\nnot a trace line\n";
    std::vector<TraceLine> lines;
    std::string error;
    EXPECT_FALSE(ReadTraceFile(path, lines, error));
    EXPECT_EQ(error, path + ":3: no time stamp: a trace line begins with \"[   seconds] \"");
    std::filesystem::remove(path);

    // The same path again, now removed, gives the system's own reason.
    EXPECT_FALSE(ReadTraceFile(path, lines, error));
    EXPECT_EQ(error, path + ": No such file or directory");
    // /dev/zero opens but has no end, so it has to be refused by its kind; reading it through
    // first would never finish.
    EXPECT_FALSE(ReadTraceFile("/dev/zero", lines, error));
    EXPECT_EQ(error, "/dev/zero: not a regular file");
}

}  // namespace
}  // namespace zarnex::line
