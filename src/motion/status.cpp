// Status queries. A failed send ends them without touching the caller's
// status text.
#include "motion/status.h"

#include "link/command_exchange.h"

namespace zarnex {

namespace {

template <CommandName kName, uint32_t N>
int32_t AskStatus(int32_t port, uint16_t node, char (&status)[N]) {
    // A compile-time constant, so that replyCapacity can size the array.
    constexpr const Command &command = CommandRow(kName);
    char reply[command.replyCapacity];
    uint32_t length = 0;
    if (RunQuery(port, command, node, reply, length) == kQueryNotSent) return kQueryNotSent;
    // A 3-byte reply to the status query gives places 0 to 2 and '0' in 3 to 6, so ReportMove
    // takes a reply that short as not reached.
    for (uint32_t i = 0; i < N; ++i) status[i] = i < length ? reply[i] : '0';
    return kQueryDone;
}

}  // namespace

int32_t QueryStatus(int32_t port, uint16_t node, char (&text)[kStatusCharacters]) {
    return AskStatus<CommandName::kStatus>(port, node, text);
}

int32_t QueryActualStatus(int32_t port, uint16_t node, char (&text)[kActualStatusCharacters]) {
    return AskStatus<CommandName::kActualStatus>(port, node, text);
}

MoveReport ReportMove(int32_t port, uint16_t node) {
    char status[kStatusCharacters];
    // After a failed send `status` is still uninitialised, so this return must come before the
    // read below.
    if (QueryStatus(port, node, status) == kQueryNotSent) return MoveReport::kNotAsked;
    return status[kReachedAt] != '0' ? MoveReport::kReached : MoveReport::kNotReached;
}

int32_t PositionReached(int32_t port, uint16_t node) {
    return ReportMove(port, node) == MoveReport::kReached ? 1 : 0;
}

int32_t HomingRunActive(int32_t port, uint16_t node) {
    // Filled beforehand because a failed send, whose answer is ignored here, leaves the array
    // untouched; the '0' then reads as not active.
    char status[kActualStatusCharacters] = {'0', '0', '0', '0'};
    QueryActualStatus(port, node, status);
    return status[kHomingAt] == '1' ? 1 : 0;
}

}  // namespace zarnex
