// The one way in which the library talks to the controller. A command is a
// line of text ending in a carriage return, written in one piece. A query
// first drops the input that waits, writes its command, pauses, and collects
// whatever arrives until the count of waiting bytes stays the same over one
// poll interval; the reply is exactly those bytes, with no end mark. The
// commands and what the exchange does with each are in link/commands.h, its
// intervals in link/intervals.h.
#pragma once

#include <cstdint>

#include "link/commands.h"

namespace zarnex {

// SendCommand's answers.
inline constexpr int32_t kSent = 1;
inline constexpr int32_t kNothingWritten = -2;

// Writes the zero-terminated `text` in one write, which gives up after
// platform::kWriteDeadlineMs. Answers kSent when at least one byte went out
// (a write cut short still counts as sent), kNothingWritten when none did, an
// empty text included.
int32_t SendCommand(int32_t port, const char *text);

// Reads and drops every byte that waits in the input queue; bytes that arrive
// meanwhile stay. Does nothing for the invalid handle.
void DiscardInput(int32_t port);

// Polls every kFirstBytePollMs, at most kFirstBytePolls times, until a byte
// waits.
void WaitForFirstByte(int32_t port);

// Polls every kQuietPollMs until two polls in a row see the same count of
// waiting bytes, and answers that count; after kQuietPollLimit polls of a
// count that keeps changing, answers the last count seen. Answers -1 when a
// poll failed.
int32_t WaitForQuietInput(int32_t port);

// Reads `count` bytes, but never more than `capacity`, in one read that does
// not wait; answers how many bytes the reply has (0 for a failed read or a
// count below 1).
uint32_t ReadReply(int32_t port, char *buffer, uint32_t capacity, int32_t count);

// The recipe of a command without a reply, as its row in the command table
// says: pause before, send the text composed for `node` and `position`, pause
// after. Answers SendCommand's answer; a failed send of a row that ends there
// skips the pause after. Nothing is read.
int32_t RunCommand(int32_t port, const Command &command, uint16_t node, int32_t position = 0);

// Answers for RunQuery.
inline constexpr int32_t kQueryDone = 1;
inline constexpr int32_t kQueryNotSent = -1;

// The recipe of every query, as its row in the command table says: pause
// before, discard, send the text composed for `node`, pause after, wait for
// the first byte, wait for quiet input, read into `reply`, which holds the
// row's reply capacity. Answers kQueryNotSent when the send failed and the
// row ends the query there: then nothing was paused after, waited or read,
// and `reply` and `length` are as they were. Otherwise answers kQueryDone
// with the reply, possibly empty, in `reply` and its byte count in `length`.
int32_t RunQuery(int32_t port, const Command &command, uint16_t node, char *reply, uint32_t &length);

}  // namespace zarnex
