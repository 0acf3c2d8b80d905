// The two commands on the raw motor position. A position is a signed 32-bit
// count in the controller's own units, absolute, with no limits.
#pragma once

#include <cstdint>

namespace zarnex {

// Loads the target and starts the motion, in one write; answers 1 when the
// text was sent, -1 when not. No reply is read: whatever the controller
// answers waits for the next query's discard.
int32_t MoveToPosition(int32_t port, uint16_t node, int32_t position);

// Asks for the current position and answers the reply read as a decimal
// number (0 when the reply has no digits, an empty one included).
int32_t QueryPosition(int32_t port, uint16_t node);

// The reply's leading decimal number: white space skipped, one optional sign,
// digits accumulated modulo 2^32 with no overflow check, up to the first
// non-digit or the end of the `length` bytes. No digits give 0.
int32_t ReadWrappingDecimal(const char *text, uint32_t length);

}  // namespace zarnex
