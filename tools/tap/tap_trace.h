// The tap's trace: what crossed the tapped line, in the format of the
// simulator's trace ("[   12.345] <- 1POS\r"), so that a trace of the real
// instrument reads like one of the simulated controller.
//
// The bytes of one direction are gathered into one entry until the other
// direction speaks or the line has been quiet for kEntryGap, and the entry is
// stamped with the time of its first byte. A serial port delivers a reply in
// pieces (a USB adapter in packets some 16 ms apart), so logging every read
// would cut one reply into dozens of lines.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "line/clock.h"
#include "line/trace.h"

namespace zarnex::tap {

using line::TimePoint;

// Half the quiet time by which the library ends a reply (two polls 100 ms
// apart): every pause that could end a reply for the library starts a new
// entry, and the packets of a USB adapter do not.
inline constexpr std::chrono::milliseconds kEntryGap{50};

enum class Flow {
    kToInstrument,   // the application's commands: "<- "
    kToApplication,  // the instrument's replies: "-> "
    kDropped,        // from the instrument while no program had the line
};

class TapTrace {
public:
    explicit TapTrace(const line::Trace &trace) : trace_(trace) {}
    ~TapTrace() { Flush(); }
    TapTrace(const TapTrace &) = delete;
    TapTrace &operator=(const TapTrace &) = delete;

    // Bytes that arrived at `now`, already forwarded.
    void Bytes(Flow flow, std::string_view bytes, TimePoint now);
    // An event on the line ("a peer opened the line"), after the entry so far.
    void Note(std::string_view text, TimePoint now);
    // When the entry being gathered ends by quiet; none while there is none.
    std::optional<TimePoint> EntryEnds() const;
    // Logs the entry being gathered once the line has been quiet long enough.
    void FlushQuiet(TimePoint now);
    void Flush();

private:
    const line::Trace &trace_;
    std::optional<Flow> flow_;  // of the entry being gathered
    std::string bytes_;
    TimePoint first_{};
    TimePoint last_{};
};

}  // namespace zarnex::tap
