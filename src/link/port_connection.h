// Opening and closing the serial port with the line settings and time-outs on
// which the command exchange rests.
#pragma once

#include <cstdint>

namespace zarnex {

// Answers the port handle, or -1 when the port cannot be opened, -2 reading
// the line settings failed, -3 writing them, -4 reading the time-outs, -5
// writing them; after -2 to -5 the port has been closed again.
int32_t OpenPort(const char *portName);

// Answers 1 when the port was closed, -1 when the platform refused.
int32_t ClosePort(int32_t port);

}  // namespace zarnex
