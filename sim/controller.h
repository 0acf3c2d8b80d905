// The motion controller itself: it takes the bytes that arrive on its line and
// answers with the text it would send back. It keeps no clock of its own;
// every call is told the time, so that tests can run it without waiting.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "line/clock.h"
#include "sim/options.h"

namespace zarnex::sim {

// The simulator runs on the line's time base.
using line::Clock;
using line::TimePoint;

// The longest command line taken, without its carriage return; the
// controller's commands are all under 30 bytes.
inline constexpr std::size_t kCommandLineLimit = 256;

// How far short of its target a move stalls when moves never arrive.
inline constexpr std::int64_t kStallShort = 10;

// One command line and what came of it.
struct Exchange {
    std::string command;  // the line without its carriage return
    bool addressed;       // false: meant for another node, ignored
    std::string reply;    // empty when the controller answers nothing
};

class Controller {
public:
    explicit Controller(const Options &options);

    // Takes bytes as they come off the line and answers every command line
    // completed by them, in order. A line that reaches kCommandLineLimit
    // bytes is answered as an unknown command then and there, and its rest
    // up to the next carriage return is dropped.
    std::vector<Exchange> Receive(std::string_view bytes, TimePoint now);
    // Forgets a command line that was cut off, as when the peer went away.
    void DropPartialLine() {
        partial_.clear();
        dropping_ = false;
    }

    // One command line, without its carriage return. nullopt: not for this
    // node, so nothing is answered and nothing changes.
    std::optional<std::string> Execute(std::string_view line, TimePoint now);

    std::int32_t Position(TimePoint now) const;
    bool MotionReached(TimePoint now) const;
    bool HomingActive(TimePoint now) const;

    // The reply to "GPROGSEQ": header, identifier and the 81 table entries.
    std::string ProgramListing() const;

private:
    std::string Answer(std::string_view mnemonic, TimePoint now);
    std::string Acknowledge() const;
    void StartMotion(std::int64_t target, TimePoint now);
    std::int64_t PositionAt(TimePoint now) const;

    Options options_;
    std::string partial_;
    bool dropping_ = false;  // the rest of a line cut at kCommandLineLimit
    // A bare command ("M") belongs to the node addressed by the line before
    // it, as on a bus where the last addressed node keeps the line.
    bool selected_ = false;
    std::int64_t loadedTarget_ = 0;

    // The current motion: from `from_` towards `to_`, started at `start_`.
    // A homing run goes to 0 in a fixed time instead of at the speed.
    enum class Motion { kMove, kHoming };
    Motion motion_ = Motion::kMove;
    std::int64_t from_ = 0;
    std::int64_t to_ = 0;
    TimePoint start_{};
    bool stalls_ = false;
};

}  // namespace zarnex::sim
