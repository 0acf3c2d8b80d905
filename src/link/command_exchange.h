// The one way in which the library talks to the controller. A command is a
// line of text ending in a carriage return, written in one piece. A query
// first drops the input that waits, writes its command, pauses, and collects
// whatever arrives until the count of waiting bytes stays the same over one
// poll interval; the reply is exactly those bytes, with no end mark.
#pragma once

#include <cstdint>

namespace zarnex {

// SendCommand's answers.
inline constexpr int32_t kSent = 1;
inline constexpr int32_t kNothingWritten = -2;

// Writes the zero-terminated `text` in one write. Answers kSent when at least
// one byte went out (a write cut short still counts as sent), kNothingWritten
// when none did, an empty text included.
int32_t SendCommand(int32_t port, const char *text);

// Reads and drops every byte that waits in the input queue; bytes that arrive
// meanwhile stay. Does nothing for the invalid handle.
void DiscardInput(int32_t port);

// Polls every 25 ms, at most five times, until a byte waits.
void WaitForFirstByte(int32_t port);

// Polls every 100 ms until two polls in a row see the same count of waiting
// bytes, and answers that count; gives up after 60 s of a count that keeps
// changing and answers the last count seen. Answers -1 when a poll failed.
int32_t WaitForQuietInput(int32_t port);

// Reads `count` bytes, but never more than `capacity`, in one read that does
// not wait; answers how many bytes the reply has (0 for a failed read or a
// count below 1).
uint32_t ReadReply(int32_t port, char *buffer, uint32_t capacity, int32_t count);

// What distinguishes the query commands in the exchange.
struct QueryRules {
    uint32_t pauseMs;     // after the send, before waiting for the reply
    bool failedSendEnds;  // a failed send ends the query at once
};

// Answers for RunQuery.
inline constexpr int32_t kQueryDone = 1;
inline constexpr int32_t kQueryNotSent = -1;

// The recipe of every query: discard, send, pause, wait for the first byte,
// wait for quiet input, read. Answers kQueryNotSent when the send failed and
// the rules end the query there: then nothing was paused, waited or read, and
// `buffer` and `length` are as they were. Otherwise answers kQueryDone with
// the reply, possibly empty, in `buffer` and its byte count in `length`.
int32_t RunQuery(int32_t port, const char *text, QueryRules rules, char *buffer,
                 uint32_t capacity, uint32_t &length);

}  // namespace zarnex
