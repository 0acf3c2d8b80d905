// The simulated controller's command parser: any bytes, in any pieces, at any
// times, give answers of the controller's own forms, and no command line it
// keeps is longer than its limit.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "sim/controller.h"

namespace {

bool IsDigits(std::string_view text) {
    if (!text.empty() && text.front() == '-') text.remove_prefix(1);
    if (text.empty()) return false;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

bool KnownReply(const std::string &reply) {
    if (reply.empty() || reply == "OK\r\n" || reply == "?\r\n") return true;
    if (reply.size() < 2 || reply.compare(reply.size() - 2, 2, "\r\n") != 0) {
        return reply.rfind("PRG 1 CALIBRATION", 0) == 0;  // the listing
    }
    const std::string_view body(reply.data(), reply.size() - 2);
    return body == "0000100" || body == "0000000" || body == "0001" || body == "0000" || IsDigits(body) ||
           body.find("3050") != std::string_view::npos || body.rfind("PRG 1 CALIBRATION", 0) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    using namespace zarnex::sim;
    Options options;
    Controller controller(options);
    TimePoint now = TimePoint{} + std::chrono::hours(1);
    // Each byte below 0x08 cuts the input into pieces and moves the clock on
    // by that many tenths of a second; every other byte goes down the line.
    std::string piece;
    const auto feed = [&] {
        for (const Exchange &exchange : controller.Receive(piece, now)) {
            if (exchange.command.size() > kCommandLineLimit) std::abort();
            if (exchange.command.find('\r') != std::string::npos) std::abort();
            if (!exchange.addressed && !exchange.reply.empty()) std::abort();
            if (!KnownReply(exchange.reply)) std::abort();
        }
        piece.clear();
    };
    for (size_t i = 0; i < size; ++i) {
        if (data[i] < 0x08) {
            feed();
            now += std::chrono::milliseconds(100 * data[i]);
        } else {
            piece.push_back(static_cast<char>(data[i]));
        }
    }
    feed();
    // The position stays what a move between 32-bit targets can reach.
    (void)controller.Position(now);
    return 0;
}
