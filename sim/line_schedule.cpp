/*
 * Keeps outgoing bytes in a queue ordered by due moment, with freeAt_ marking when the line can
 * carry the next one. Queue adds at the tail and Inject at the head, both moving freeAt_ on where
 * needed. TakeDue then empties the head up to a given time.
 */
#include "sim/line_schedule.h"

#include <algorithm>

namespace zarnex::sim {

LineSchedule::LineSchedule(std::chrono::nanoseconds byteTime) : byteTime_(byteTime) {}

TimePoint LineSchedule::Queue(std::string_view bytes, TimePoint ready, std::chrono::nanoseconds pause) {
    const TimePoint start = std::max(ready, freeAt_);
    const std::size_t half = bytes.size() / 2;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Each byte's moment is counted from the start, not from the byte
        // before, so rounding never adds up.
        TimePoint due = start + byteTime_ * static_cast<long long>(i);
        if (i >= half) due += pause;
        bytes_.push_back(Byte{bytes[i], due});
    }
    // Empty `bytes` leaves freeAt_ alone; otherwise a pause counts in, as the last byte carries
    // it.
    if (!bytes.empty()) freeAt_ = bytes_.back().due + byteTime_;
    return start;
}

void LineSchedule::Inject(char byte, TimePoint now) {
    TimePoint next = now + byteTime_;
    for (Byte &queued : bytes_) {
        // A gap, such as a pause, absorbs the shift; what follows is already spaced.
        if (queued.due >= next) break;
        queued.due = next;
        next += byteTime_;
    }
    bytes_.push_front(Byte{byte, now});
    freeAt_ = std::max(freeAt_, bytes_.back().due + byteTime_);
}

std::string LineSchedule::TakeDue(TimePoint now) {
    std::string due;
    while (!bytes_.empty() && bytes_.front().due <= now) {
        due.push_back(bytes_.front().value);
        bytes_.pop_front();
    }
    return due;
}

std::optional<TimePoint> LineSchedule::NextDue() const {
    if (bytes_.empty()) return std::nullopt;
    return bytes_.front().due;
}

void LineSchedule::Clear() {
    bytes_.clear();
    freeAt_ = TimePoint{};
}

}  // namespace zarnex::sim
