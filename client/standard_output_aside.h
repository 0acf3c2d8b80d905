// The library echoes the controller's program listing to standard output on
// every device-data read, with C's stdio on file descriptor 1. A program that
// keeps its standard output for its own results (the tool's table, a device
// server's log) takes that echo aside, and shows it, logs it or drops it.
#pragma once

#include <functional>
#include <string>

namespace zarnex::client {

// Runs `call` (a device-data read, which throws nothing) with what is
// written to standard output meanwhile taken aside, and answers it. Every
// other thread's standard output waits for it, so that nothing else is
// taken aside and nothing of the listing is left on it: the descriptor and
// the stream are the whole process's. When nothing can be taken aside (no
// temporary file), the call runs with standard output as it is, and the
// answer is empty.
std::string TakeStandardOutputAside(const std::function<void()> &call);

}  // namespace zarnex::client
