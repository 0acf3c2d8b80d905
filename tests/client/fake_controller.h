// A clock and a controller made up for the client's rules: time passes only
// when a rule sleeps or a query takes its time, and every call is recorded in
// order, so that a test sees when each query came.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "client/controller.h"
#include "client/hearing.h"
#include "client/wait.h"

namespace zarnex::client::test {

using std::chrono::milliseconds;

class FakeController {
public:
    // Answers, in order; the last is kept for every later query.
    std::deque<int32_t> positions{0};
    std::deque<bool> reached{true};
    std::deque<bool> homing{false};
    std::deque<double> wavelengths{0.0};
    int32_t moveResult = 1;
    int16_t homingResult = 1;
    // How long each status query takes on the clock: a silent line's send
    // fails at once, an answered query takes at least a quarter second.
    milliseconds queryTime{0};
    // Each query's own time, when given: by its name ("POS", "GST", ...).
    std::function<milliseconds(const std::string &)> timeOf;
    // Whether the line is gone, for a watched controller (Watched()).
    std::function<bool()> lineGone;

    client::Clock::time_point now{};
    // "sleep 80", "GST", "POS", ...: every call, in order.
    std::vector<std::string> calls;

    client::Pacing Pacing();
    client::Controller Controller();
    // The controller watched as client::Watched watches the library's, with
    // `hearing` (which outlives it) on this clock.
    client::Controller Watched(client::Hearing &hearing);
    double SecondsSinceStart() const { return std::chrono::duration<double>(now.time_since_epoch()).count(); }

private:
    template <typename T>
    T Next(std::deque<T> &answers, const std::string &call);
};

}  // namespace zarnex::client::test
