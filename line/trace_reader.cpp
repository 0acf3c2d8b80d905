/*
 * Parses a trace into TraceLine entries and stops at the first line that does not fit.
 * ReadTraceFile loads the text under a size limit and passes it to ReadTrace, which cuts it into
 * lines; for each one that is not blank, ReadStamp takes the time off the front and ReadText
 * classifies the rest, cuts a known remark and unescapes the bytes. The caller's `lines` is
 * replaced only once the whole text has passed.
 */
#include "line/trace_reader.h"

#include <cstdio>

#include "line/bounded_file.h"
#include "line/escape_bytes.h"
#include "line/trace.h"

namespace zarnex::line {

namespace {

// Whole seconds up to some 31 years, and down to the nanosecond, keep the
// time within 64 bits.
constexpr std::size_t kSecondsDigits = 9;
constexpr long long kLongestSeconds = 999'999'999;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// "[   12.345] ": the time, and `text` left with what follows.
bool ReadStamp(std::string_view &text, std::chrono::nanoseconds &time, std::string &error) {
    // Set ahead of time for the bare `return false` exits below; the two exits with a more exact
    // reason overwrite it.
    error = "no time stamp: a trace line begins with \"[   seconds] \"";
    if (text.empty() || text.front() != '[') return false;
    std::size_t at = 1;
    while (at < text.size() && text[at] == ' ') ++at;
    long long seconds = 0;
    std::size_t digits = 0;
    for (; at < text.size() && IsDigit(text[at]); ++at, ++digits) {
        seconds = seconds * 10 + (text[at] - '0');
        // Checked after each digit, so `seconds` is at most 999,999,999 before the next
        // multiplication and cannot overflow.
        if (seconds > kLongestSeconds) {
            error = "a time of more than " + std::to_string(kSecondsDigits) + " digits of seconds";
            return false;
        }
    }
    if (digits == 0) return false;
    long long nanoseconds = 0;
    if (at < text.size() && text[at] == '.') {
        ++at;
        // The first digit after the point is worth 100,000,000 ns and each further one a tenth of
        // the one before, so ".345" adds 300,000,000 + 40,000,000 + 5,000,000. A tenth digit is
        // refused even when it is 0.
        long long scale = 100'000'000;
        std::size_t fraction = 0;
        for (; at < text.size() && IsDigit(text[at]); ++at, ++fraction) {
            if (fraction == 9) {
                error = "a time finer than a nanosecond";
                return false;
            }
            nanoseconds += (text[at] - '0') * scale;
            scale /= 10;
        }
        if (fraction == 0) return false;
    }
    if (text.substr(at, 2) != "] ") return false;
    time = std::chrono::seconds(seconds) + std::chrono::nanoseconds(nanoseconds);
    text.remove_prefix(at + 2);
    return true;
}

// "  (not for node 2, ignored)", which the simulator adds to a command line
// meant for another node.
bool CutOtherNodeRemark(std::string_view &rest) {
    constexpr std::string_view kStart = "  (not for node ";
    constexpr std::string_view kEnd = ", ignored)";
    if (!rest.ends_with(kEnd)) return false;
    const std::string_view head = rest.substr(0, rest.size() - kEnd.size());
    // The digits are counted from the back, so a node number of any length fits: "5POS  (not for
    // node 12, ignored)" has two, and "5POS" is left.
    std::size_t digits = 0;
    while (digits < head.size() && IsDigit(head[head.size() - 1 - digits])) ++digits;
    if (digits == 0 || !head.substr(0, head.size() - digits).ends_with(kStart)) return false;
    rest = head.substr(0, head.size() - digits - kStart.size());
    return true;
}

bool CutRemark(std::string_view &rest, std::string_view remark) {
    if (!rest.ends_with(remark)) return false;
    rest.remove_suffix(remark.size());
    return true;
}

// The text after the stamp.
bool ReadText(std::string_view text, TraceLine &line, std::string &error) {
    std::string_view rest;
    if (text.starts_with(kToControllerArrow)) {
        rest = text.substr(kToControllerArrow.size());
        // At most one remark is cut, and a line without one is kept whole. This has to come before
        // UnescapeBytes, or the remark would be taken for part of the entry's bytes.
        if (!CutRemark(rest, kWithheldRemark) && !CutRemark(rest, kAfterLastRemark)) CutOtherNodeRemark(rest);
        line.event = TraceEvent::kToController;
    } else if (text.starts_with(kToApplicationArrow)) {
        rest = text.substr(kToApplicationArrow.size());
        line.event = CutRemark(rest, kDroppedRemark) ? TraceEvent::kDropped : TraceEvent::kToApplication;
    } else if (text.starts_with(kNoiseArrow)) {
        rest = text.substr(kNoiseArrow.size());
        // The result is not looked at: a noise entry counts as one with or without its remark.
        CutRemark(rest, kNoiseRemark);
        line.event = TraceEvent::kNoise;
    } else {
        if (text == kPeerOpened) {
            line.event = TraceEvent::kOpened;
        } else if (text == kPeerClosed) {
            line.event = TraceEvent::kClosed;
        } else if (text == "stopped" || text.starts_with("line hung up") || text.starts_with("the port failed: ")) {
            line.event = TraceEvent::kHungUp;
        } else if (text.starts_with("serving node ") || text.starts_with("tapping ") ||
                   text.starts_with("replaying ") || text.starts_with("departure: ")) {
            line.event = TraceEvent::kNote;
        } else {
            constexpr std::size_t kShown = 60;
            error = "neither an entry (\"<- \", \"-> \", \"~> \") nor an event of the line: '" +
                    QuoteText(text.substr(0, kShown)) + (text.size() > kShown ? "...'" : "'");
            return false;
        }
        // Events and notes carry no bytes, so they leave before the checks below.
        return true;
    }
    if (!UnescapeBytes(rest, line.bytes, error)) return false;
    if (line.bytes.empty()) {
        error = "an entry without bytes (remove the line instead)";
        return false;
    }
    return true;
}

}  // namespace

std::string TraceSeconds(std::chrono::nanoseconds time) {
    char text[32];
    // Rounds to the millisecond: 12,345,678,900 ns gives "12.346".
    std::snprintf(text, sizeof text, "%.3f", std::chrono::duration<double>(time).count());
    return text;
}

bool ReadTrace(std::string_view text, std::vector<TraceLine> &lines, std::size_t &badLine, std::string &error) {
    std::vector<TraceLine> read;
    std::size_t number = 0;
    std::chrono::nanoseconds last{};
    while (!text.empty()) {
        ++number;
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // Without a closing newline `end` is npos, and npos + 1 wraps to 0: nothing would be
        // removed and the loop would never end.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        badLine = number;
        if (line.size() > kTraceLineLimit) {
            error = "longer than " + std::to_string(kTraceLineLimit) + " bytes, not a trace line";
            return false;
        }
        // A blank line still counts in `number`, so that messages and entries keep the line
        // numbers of the file.
        if (line.find_first_not_of(" \t") == std::string_view::npos) continue;
        TraceLine entry;
        entry.number = number;
        if (!ReadStamp(line, entry.time, error) || !ReadText(line, entry, error)) return false;
        // Equal times pass, since several events can share a stamp.
        if (entry.time < last) {
            error = "its time " + TraceSeconds(entry.time) + " comes before the " + TraceSeconds(last) +
                    " of the line before: the times of a trace never go back";
            return false;
        }
        last = entry.time;
        read.push_back(std::move(entry));
    }
    badLine = 0;
    lines = std::move(read);
    return true;
}

bool ReadTraceFile(const std::string &path, std::vector<TraceLine> &lines, std::string &error) {
    const std::string shown = EscapeBytes(path);
    std::string text;
    std::string problem;
    if (!ReadBoundedFile(path, kTraceFileLimit, "a trace", text, problem)) {
        error = shown + ": " + problem;
        return false;
    }
    std::size_t badLine = 0;
    if (!ReadTrace(text, lines, badLine, problem)) {
        error = shown + ":" + std::to_string(badLine) + ": " + problem;
        return false;
    }
    return true;
}

}  // namespace zarnex::line
