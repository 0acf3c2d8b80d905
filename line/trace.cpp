#include "line/trace.h"

#include <cstdio>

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

}  // namespace zarnex::line
