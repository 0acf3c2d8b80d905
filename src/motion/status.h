// The controller's two status queries and the exports' readings of them.
// One character of the status reply tells whether the last move has reached
// its target, one of the actual-status reply whether the homing run is
// active. The other characters are the controller's business.
#pragma once

#include <cstdint>

namespace zarnex {

// Characters copied from each status reply.
inline constexpr uint32_t kStatusCharacters = 7;
inline constexpr uint32_t kActualStatusCharacters = 4;

// The telling characters, counted from 0: anything but '0' at kReachedAt of
// the status reply means reached; only a '1' at kHomingAt of the actual-status
// reply means the homing run is active.
inline constexpr uint32_t kReachedAt = 4;
inline constexpr uint32_t kHomingAt = 3;
static_assert(kReachedAt < kStatusCharacters && kHomingAt < kActualStatusCharacters);

// Each asks once and copies the first characters of the reply into `text`,
// '0' for any that the reply is too short to supply. Answers -1 when the
// command could not be sent (then `text` is as it was), 1 otherwise.
int32_t QueryStatus(int32_t port, uint16_t node, char (&text)[kStatusCharacters]);
int32_t QueryActualStatus(int32_t port, uint16_t node, char (&text)[kActualStatusCharacters]);

// What one status query tells of the last move.
enum class MoveReport { kReached, kNotReached, kNotAsked };
MoveReport ReportMove(int32_t port, uint16_t node);

// 1 when the last move has reached its target, 0 when not yet or when the
// question could not be sent.
int32_t PositionReached(int32_t port, uint16_t node);

// 1 while the homing run is active, 0 otherwise or when the question could
// not be sent.
int32_t HomingRunActive(int32_t port, uint16_t node);

}  // namespace zarnex
