// The log of what crosses the line, one line of text an event, stamped with
// the seconds since the log began: the simulator's, the tap's and the
// replay's, in one format that ReadTrace (trace_reader.h) reads back.
#pragma once

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "line/clock.h"
#include "line/escape_bytes.h"

namespace zarnex::line {

// The texts of the format. An entry is an arrow and the bytes, escaped
// (EscapeBytes), sometimes followed by a remark; an event on the line is a
// note of its own.
inline constexpr std::string_view kToControllerArrow = "<- ";   // what the application sent
inline constexpr std::string_view kToApplicationArrow = "-> ";  // what the controller sent
inline constexpr std::string_view kNoiseArrow = "~> ";          // an unasked byte the simulator broke in with
inline constexpr std::string_view kNoiseRemark = " (noise)";
inline constexpr std::string_view kWithheldRemark = "  (reply withheld)";
inline constexpr std::string_view kAfterLastRemark = "  (after the last command, ignored)";
inline constexpr std::string_view kDroppedRemark = "  (no program has the line, dropped)";
inline constexpr std::string_view kPeerOpened = "a peer opened the line";
inline constexpr std::string_view kPeerClosed = "the peer closed the line";

class Trace {
public:
    // An empty sink writes to standard error.
    Trace(bool enabled, std::function<void(std::string_view)> sink, TimePoint start);

    bool Enabled() const { return enabled_; }
    // "[   12.345] " and the text.
    void Log(TimePoint when, std::string_view text) const;

private:
    bool enabled_;
    std::function<void(std::string_view)> sink_;
    TimePoint start_;
};

// A trace kept in a file: each line is written out at once, so that the
// trace can be followed while it grows and survives a program that is killed.
class TraceFile {
public:
    // Creates or empties the file.
    bool Open(const std::string &path, std::string &error);
    bool IsOpen() const { return file_ != nullptr; }
    // A sink for Trace, writing to the file for as long as this lives.
    std::function<void(std::string_view)> Sink() const;

private:
    struct Closer {
        void operator()(std::FILE *file) const { std::fclose(file); }
    };
    std::unique_ptr<std::FILE, Closer> file_;
};

}  // namespace zarnex::line
