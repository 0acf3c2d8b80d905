// Positioning commands: "LA" loads the target, a bare "M" on the next line
// starts the motion to it; "POS" reports the current position in decimal.
#include "motion/positioning.h"

#include <cstdio>

#include "link/command_exchange.h"

namespace zarnex {

namespace {

// The position query goes on after a failed send: it finds no reply and so
// answers 0 like any reply without digits.
constexpr QueryRules kPositionQuery{0, false};
constexpr uint32_t kPositionReplyCapacity = 20;

bool IsWhiteSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

int32_t MoveToPosition(int32_t port, uint16_t node, int32_t position) {
    char text[40];  // longest: five-digit node, eleven-character position
    std::snprintf(text, sizeof text, "%dLA%d\rM\r", static_cast<int>(node), static_cast<int>(position));
    return SendCommand(port, text) == kSent ? 1 : -1;
}

int32_t QueryPosition(int32_t port, uint16_t node) {
    char text[12];
    std::snprintf(text, sizeof text, "%dPOS\r", static_cast<int>(node));
    char reply[kPositionReplyCapacity];
    uint32_t length = 0;
    RunQuery(port, text, kPositionQuery, reply, sizeof reply, length);
    return ReadWrappingDecimal(reply, length);
}

int32_t ReadWrappingDecimal(const char *text, uint32_t length) {
    uint32_t i = 0;
    while (i < length && IsWhiteSpace(text[i])) ++i;
    bool negative = false;
    if (i < length && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    uint32_t value = 0;
    for (; i < length && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10u + static_cast<uint32_t>(text[i] - '0');
    }
    if (negative) value = 0u - value;
    return static_cast<int32_t>(value);  // two's complement: the value modulo 2^32
}

}  // namespace zarnex
