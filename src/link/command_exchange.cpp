// The command exchange. All its waiting is sleeping for fixed intervals on
// the caller's thread, and its only knowledge of the reply is the count of
// bytes that wait in the port's input queue. The port-status records are the
// call's own, so exchanges on different ports may run on different threads.
#include "link/command_exchange.h"

#include <cstring>

#include "link/intervals.h"
#include "platform/platform.h"

namespace zarnex {

namespace {

// A row's pause; a row without one sleeps not at all.
void Pause(uint32_t milliseconds) {
    if (milliseconds > 0) platform::SleepMs(milliseconds);
}

}  // namespace

int32_t SendCommand(int32_t port, const char *text) {
    const size_t length = std::strlen(text);
    if (length == 0) return kNothingWritten;
    const uint32_t written = platform::WriteBytes(port, text, static_cast<uint32_t>(length));
    return written > 0 ? kSent : kNothingWritten;
}

void DiscardInput(int32_t port) {
    if (port == platform::kInvalidHandle) return;
    uint32_t waiting = 0;
    if (!platform::QueryInputCount(port, waiting)) return;
    char scratch[64];
    while (waiting > 0) {
        const uint32_t piece = waiting < sizeof scratch ? waiting : sizeof scratch;
        const uint32_t got = platform::ReadBytes(port, scratch, piece);
        if (got == 0) return;  // the queue gave less than it reported
        waiting -= got;
    }
}

void WaitForFirstByte(int32_t port) {
    for (uint32_t poll = 0; poll < kFirstBytePolls; ++poll) {
        uint32_t waiting = 0;  // a failed poll has seen nothing
        const bool seen = platform::QueryInputCount(port, waiting) && waiting > 0;
        platform::SleepMs(kFirstBytePollMs);
        if (seen) return;
    }
}

int32_t WaitForQuietInput(int32_t port) {
    int64_t previous = -1;  // no count takes this value
    for (uint32_t poll = 1;; ++poll) {
        platform::SleepMs(kQuietPollMs);
        uint32_t waiting = 0;
        if (!platform::QueryInputCount(port, waiting)) return -1;
        const int32_t count = waiting > INT32_MAX ? INT32_MAX : static_cast<int32_t>(waiting);
        if (count == previous || poll == kQuietPollLimit) return count;
        previous = count;
    }
}

uint32_t ReadReply(int32_t port, char *buffer, uint32_t capacity, int32_t count) {
    if (count <= 0) return 0;
    const uint32_t asked = static_cast<uint32_t>(count) < capacity ? static_cast<uint32_t>(count) : capacity;
    return platform::ReadBytes(port, buffer, asked);
}

int32_t RunCommand(int32_t port, const Command &command, uint16_t node, int32_t position) {
    Pause(command.pauseBeforeMs);
    const CommandText text = ComposeCommand(command, node, position);
    const int32_t sent = SendCommand(port, text.text);
    if (sent != kSent && command.failedSend == FailedSend::kEnds) return sent;
    Pause(command.pauseAfterMs);
    return sent;
}

int32_t RunQuery(int32_t port, const Command &command, uint16_t node, char *reply, uint32_t &length) {
    Pause(command.pauseBeforeMs);
    DiscardInput(port);
    const CommandText text = ComposeCommand(command, node);
    if (SendCommand(port, text.text) != kSent && command.failedSend == FailedSend::kEnds) return kQueryNotSent;
    Pause(command.pauseAfterMs);
    WaitForFirstByte(port);
    const int32_t waiting = WaitForQuietInput(port);
    length = ReadReply(port, reply, command.replyCapacity, waiting);
    return kQueryDone;
}

}  // namespace zarnex
