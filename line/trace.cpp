/*
 * Writes stamped lines of text to a sink or to standard error, and keeps such lines in a file.
 * TraceFile::Open has to succeed before Sink is asked for a function to give to Trace.
 */
#include "line/trace.h"

#include <cerrno>
#include <cstring>

namespace zarnex::line {

Trace::Trace(bool enabled, std::function<void(std::string_view)> sink, TimePoint start)
    : enabled_(enabled), sink_(std::move(sink)), start_(start) {}

void Trace::Log(TimePoint when, std::string_view text) const {
    if (!enabled_) return;
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "[%10.3f] ", std::chrono::duration<double>(when - start_).count());
    std::string line = stamp;
    line += text;
    if (sink_) {
        sink_(line);
    } else {
        // One write a line, so that lines from other threads never interleave.
        line.push_back('\n');
        std::fwrite(line.data(), 1, line.size(), stderr);
    }
}

bool TraceFile::Open(const std::string &path, std::string &error) {
    file_.reset(std::fopen(path.c_str(), "w"));
    if (!file_) error = EscapeBytes(path) + ": " + std::strerror(errno);
    return file_ != nullptr;
}

std::function<void(std::string_view)> TraceFile::Sink() const {
    // The sink holds the bare pointer, so opening another file through the same TraceFile closes
    // the one that earlier sinks write to.
    std::FILE *file = file_.get();
    return [file](std::string_view text) {
        std::fwrite(text.data(), 1, text.size(), file);
        std::fputc('\n', file);
        std::fflush(file);
    };
}

}  // namespace zarnex::line
