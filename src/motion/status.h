// The controller's two status queries and the exports' readings of them.
// The status query answers characters whose fifth tells whether the last move
// has reached its target; the actual-status query answers characters whose
// fourth tells whether the homing run is active. The other characters are the
// controller's business.
#pragma once

#include <cstdint>

namespace zarnex {

// Characters copied from each status reply.
inline constexpr uint32_t kStatusCharacters = 7;
inline constexpr uint32_t kActualStatusCharacters = 4;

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
