/*
 * Gathers forwarded bytes into one pending entry and logs it through the shared trace. A set flow_
 * means that an entry is pending: Bytes sets it along with the first time, and Flush clears it
 * along with the bytes.
 */
#include "tools/tap/tap_trace.h"

namespace zarnex::tap {

void TapTrace::Bytes(Flow flow, std::string_view bytes, TimePoint now) {
    if (!trace_.Enabled() || bytes.empty()) return;
    // The gap counts from the latest bytes: arrivals at 0, 40 and 80 ms share an entry, a pause of
    // exactly 50 ms splits.
    if (flow_ && (*flow_ != flow || now - last_ >= kEntryGap)) Flush();
    if (!flow_) {
        flow_ = flow;
        first_ = now;
    }
    bytes_.append(bytes);
    last_ = now;
}

void TapTrace::Note(std::string_view text, TimePoint now) {
    Flush();
    trace_.Log(now, text);
}

std::optional<TimePoint> TapTrace::EntryEnds() const {
    if (!flow_) return std::nullopt;
    return last_ + kEntryGap;
}

void TapTrace::FlushQuiet(TimePoint now) {
    if (flow_ && now - last_ >= kEntryGap) Flush();
}

void TapTrace::Flush() {
    if (!flow_) return;
    const std::string escaped = line::EscapeBytes(bytes_);
    switch (*flow_) {
        case Flow::kToInstrument: trace_.Log(first_, "<- " + escaped); break;
        case Flow::kToApplication: trace_.Log(first_, "-> " + escaped); break;
        case Flow::kDropped: trace_.Log(first_, "-> " + escaped + "  (no program has the line, dropped)"); break;
    }
    flow_.reset();
    bytes_.clear();
}

}  // namespace zarnex::tap
