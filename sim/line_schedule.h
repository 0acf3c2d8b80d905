// The controller's sending side of the serial line: every byte queued gets the
// moment it is due, spaced one byte time apart as on a real line. The moments
// are absolute, so a late wake-up sends the overdue bytes at once and the line
// keeps its rate instead of drifting.
#pragma once

#include <chrono>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "line/clock.h"

namespace zarnex::sim {

// The simulator runs on the line's time base.
using line::Clock;
using line::TimePoint;

// 9600 baud with a start and a stop bit around 8 data bits: 10 bits a byte.
inline constexpr std::chrono::nanoseconds kByteTime9600{1'000'000'000LL * 10 / 9600};

class LineSchedule {
public:
    // A byte time of zero sends every byte the moment it is due.
    explicit LineSchedule(std::chrono::nanoseconds byteTime);

    // Queues `bytes` to start at `ready` or once the bytes before them are
    // out, whichever is later; `pause` holds back their second half. Answers
    // the moment their first byte is due.
    TimePoint Queue(std::string_view bytes, TimePoint ready,
               std::chrono::nanoseconds pause = std::chrono::nanoseconds::zero());
    // A byte that goes out at `now` ahead of everything queued, as noise
    // breaks into whatever the line is carrying; the rest moves back as far
    // as it must to keep its spacing.
    void Inject(char byte, TimePoint now);

    // Removes and answers the bytes due by `now`.
    std::string TakeDue(TimePoint now);
    std::optional<TimePoint> NextDue() const;
    bool Empty() const { return bytes_.empty(); }
    std::chrono::nanoseconds ByteTime() const { return byteTime_; }
    void Clear();

private:
    struct Byte {
        char value;
        TimePoint due;
    };

    std::chrono::nanoseconds byteTime_;
    std::deque<Byte> bytes_;
    // The earliest moment at which the next queued byte may go out.
    TimePoint freeAt_{};
};

}  // namespace zarnex::sim
