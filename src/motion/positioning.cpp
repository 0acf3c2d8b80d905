// Positioning commands: the move loads the target, and a bare "M" on the
// next line starts the motion to it; the position query's reply gives the
// current position in decimal.
#include "motion/positioning.h"

#include "link/command_exchange.h"
#include "link/white_space.h"

namespace zarnex {

namespace {

// The position query goes on after a failed send: it finds no reply and so
// answers 0 like any reply without digits.
constexpr const Command &kPositionQuery = CommandRow(CommandName::kPosition);
constexpr const Command &kMove = CommandRow(CommandName::kMove);

}  // namespace

int32_t MoveToPosition(int32_t port, uint16_t node, int32_t position) {
    return RunCommand(port, kMove, node, position) == kSent ? 1 : -1;
}

int32_t QueryPosition(int32_t port, uint16_t node) {
    char reply[kPositionQuery.replyCapacity];
    uint32_t length = 0;
    RunQuery(port, kPositionQuery, node, reply, length);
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
