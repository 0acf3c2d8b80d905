// The simulator's log of what crosses the line, one line of text an event,
// stamped with the seconds since the simulator started.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "line/clock.h"
#include "line/escape_bytes.h"

namespace zarnex::line {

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

}  // namespace zarnex::line
