/*
 * Hands out closures that all capture this one fake, so the controller, the pacing and a watched
 * controller share its clock, answers and call record; the fake must outlive them. Queries go
 * through Next, while the moves only record themselves and return their fixed result.
 */
#include "fake_controller.h"

namespace zarnex::client::test {

template <typename T>
T FakeController::Next(std::deque<T> &answers, const std::string &call) {
    calls.push_back(call);
    now += timeOf ? timeOf(call) : queryTime;
    // Needs at least one answer in the deque; {4200, 5000} gives 4200, then 5000 from there on.
    const T answer = answers.front();
    if (answers.size() > 1) answers.pop_front();
    return answer;
}

client::Pacing FakeController::Pacing() {
    return {[this] { return now; },
            [this](milliseconds pause) {
                calls.push_back("sleep " + std::to_string(pause.count()));
                now += pause;
                return true;
            }};
}

client::Controller FakeController::Controller() {
    return {
        [this](int32_t position) {
            calls.push_back("LA" + std::to_string(position));
            return moveResult;
        },
        [this] {
            calls.push_back("GOHOSEQ");
            return homingResult;
        },
        [this] { return Next(positions, "POS"); },
        [this] { return Next(reached, "GST"); },
        [this] { return Next(homing, "GAST"); },
        [this](const Table &) { return Next(wavelengths, "wavelength"); },
        {},
        nullptr,
    };
}

client::Controller FakeController::Watched(client::Hearing &hearing) {
    client::Controller watched = client::Listening(Controller(), Pacing(), hearing);
    // Looks the member up at each call, so a test may set it later; unset, the line counts as
    // present.
    watched.lineGone = [this] { return lineGone && lineGone(); };
    watched.hearing = &hearing;
    return watched;
}

}  // namespace zarnex::client::test
