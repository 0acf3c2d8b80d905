/*
 * Simulates a motion controller that reads command lines ended by a carriage return. Receive
 * gathers bytes into `partial_` across calls; Execute settles whether a line is for this node, and
 * Answer carries it out. No position is stored while a motion runs: a command records where it
 * started, where it goes and when, and PositionAt works out the place from the time given.
 */
#include "sim/controller.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace zarnex::sim {

namespace {

constexpr std::string_view kReplyEnd = "\r\n";
constexpr std::string_view kUnknown = "?\r\n";
// Line 0 of the listing, which the library skips.
constexpr std::string_view kListingHeader = "PRG 1 CALIBRATION";

std::string_view Trim(std::string_view text) {
    constexpr std::string_view kBlank = " \t\n\v\f";
    const auto first = text.find_first_not_of(kBlank);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(kBlank) - first + 1);
}

// The argument of LA: an optional '-' and digits, within signed 32 bits.
std::optional<std::int32_t> ParsePosition(std::string_view text) {
    if (text.empty() || text.front() == '+') return std::nullopt;
    std::int32_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace

Controller::Controller(const Options &options) : options_(options) {}

std::vector<Exchange> Controller::Receive(std::string_view bytes, TimePoint now) {
    std::vector<Exchange> exchanges;
    for (const char byte : bytes) {
        if (dropping_) {
            // The carriage return that ends the overlong line is used up here, so the next byte
            // starts a fresh command.
            dropping_ = byte != '\r';
            continue;
        }
        // A line of exactly 256 bytes still passes if a carriage return follows; a 257th byte of
        // another kind triggers this.
        if (byte != '\r' && partial_.size() == kCommandLineLimit) {
            // Too long for any command: answered as unknown at once, and the
            // rest of it dropped, so that a peer that never ends its line
            // cannot make the controller hold it all.
            exchanges.push_back(Exchange{std::move(partial_), true, std::string(kUnknown)});
            partial_.clear();
            dropping_ = true;
            continue;
        }
        if (byte != '\r') {
            partial_.push_back(byte);
            continue;
        }
        std::string line = std::move(partial_);
        partial_.clear();
        // A line feed after a carriage return, or a run of carriage returns,
        // leaves blank lines, which are no commands.
        if (Trim(line).empty()) continue;
        std::optional<std::string> reply = Execute(line, now);
        exchanges.push_back(Exchange{std::move(line), reply.has_value(), reply.value_or(std::string())});
    }
    return exchanges;
}

std::optional<std::string> Controller::Execute(std::string_view line, TimePoint now) {
    line = Trim(line);
    std::size_t digits = 0;
    while (digits < line.size() && line[digits] >= '0' && line[digits] <= '9') ++digits;
    if (digits > 0) {
        std::uint64_t node = 0;
        // More digits than a node number has can only be another node's.
        const auto [end, ec] = std::from_chars(line.data(), line.data() + digits, node);
        // A number too large for 64 bits fails to parse and deselects as well. With node 1,
        // "1LA500" selects, and "M" then starts the move; after "2M" a bare "M" is ignored until a
        // line begins with 1 again.
        selected_ = ec == std::errc() && end == line.data() + digits && node == options_.node;
    }
    if (!selected_) return std::nullopt;
    return Answer(line.substr(digits), now);
}

std::string Controller::Answer(std::string_view mnemonic, TimePoint now) {
    if (mnemonic.starts_with("LA")) {
        const std::optional<std::int32_t> target = ParsePosition(mnemonic.substr(2));
        if (!target) return std::string(kUnknown);
        loadedTarget_ = *target;
        return Acknowledge();
    }
    if (mnemonic == "M") {
        StartMotion(loadedTarget_, now);
        return Acknowledge();
    }
    if (mnemonic == "GOHOSEQ") {
        // The position is taken before the motion's fields change, since PositionAt computes it
        // from them; a homing run that breaks into a move starts where the move had got to.
        from_ = PositionAt(now);
        motion_ = Motion::kHoming;
        to_ = 0;
        start_ = now;
        stalls_ = false;
        return Acknowledge();
    }
    if (mnemonic == "POS") return std::to_string(Position(now)) + std::string(kReplyEnd);
    if (mnemonic == "GST") return std::string(MotionReached(now) ? "0000100" : "0000000") + std::string(kReplyEnd);
    if (mnemonic == "GAST") return std::string(HomingActive(now) ? "0001" : "0000") + std::string(kReplyEnd);
    if (mnemonic == "VER") return options_.versionText + std::string(kReplyEnd);
    if (mnemonic == "GPROGSEQ") return ProgramListing();
    return std::string(kUnknown);
}

std::string Controller::Acknowledge() const { return options_.ok ? std::string("OK\r\n") : std::string(); }

void Controller::StartMotion(std::int64_t target, TimePoint now) {
    const std::int64_t from = PositionAt(now);
    motion_ = Motion::kMove;
    from_ = from;
    to_ = target;
    start_ = now;
    stalls_ = options_.neverReach;
}

std::int64_t Controller::PositionAt(TimePoint now) const {
    const double seconds = std::max(0.0, std::chrono::duration<double>(now - start_).count());
    if (motion_ == Motion::kHoming) {
        // Homing from 1000 over 2000 ms: at 500 ms a quarter of the run is done and the position
        // is 750. With a homingMs of 0 the next line returns before the division.
        const double run = options_.homingMs / 1000.0;
        if (seconds >= run) return 0;
        // Truncating towards the start keeps the run short of 0 until it ends.
        return from_ - static_cast<std::int64_t>(static_cast<double>(from_) * (seconds / run));
    }
    // Two 32-bit positions can lie up to 4,294,967,295 apart, hence the 64-bit distance.
    const std::int64_t distance = to_ > from_ ? to_ - from_ : from_ - to_;
    // A stalled move from 0 to 1000 ends at 990; one over a distance of 10 or less does not leave
    // its start.
    const std::int64_t reach = stalls_ ? std::max<std::int64_t>(0, distance - kStallShort) : distance;
    const double travelled = std::floor(options_.speed * seconds);
    // Compared as a double first, since a long wait can give a value too large for the integer
    // cast. From 0 to 1000 at a speed of 200, 2.5 seconds give 500, and from 5 seconds on the
    // result is 1000.
    const std::int64_t done = travelled >= static_cast<double>(reach) ? reach : static_cast<std::int64_t>(travelled);
    return to_ > from_ ? from_ + done : from_ - done;
}

std::int32_t Controller::Position(TimePoint now) const { return static_cast<std::int32_t>(PositionAt(now)); }

bool Controller::MotionReached(TimePoint now) const {
    if (motion_ == Motion::kHoming) return !HomingActive(now);
    // The flag is needed beside the comparison: a stalling move to the present position is at its
    // target from the start but must not count as arrived.
    return !stalls_ && PositionAt(now) == to_;
}

bool Controller::HomingActive(TimePoint now) const {
    return motion_ == Motion::kHoming && now - start_ < std::chrono::milliseconds(options_.homingMs);
}

std::string Controller::ProgramListing() const {
    const std::string_view end = options_.crlf ? "\r\n" : "\r";
    std::string listing(kListingHeader);
    listing += end;
    listing += "la" + std::to_string(options_.identifier);
    listing += end;
    for (const std::int32_t entry : options_.table) {
        listing += "la" + std::to_string(entry);
        listing += end;
    }
    return listing;
}

}  // namespace zarnex::sim
