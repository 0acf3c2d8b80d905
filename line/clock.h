// The simulator's one time base. The controller and the line schedule are
// handed time points of it rather than reading it, so tests can set the time.
#pragma once

#include <chrono>

namespace zarnex::line {

using Clock = std::chrono::steady_clock;
using TimePoint = Clock::time_point;

}  // namespace zarnex::line
