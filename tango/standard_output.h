// The server's standard output, and the library's echo of the controller's
// listing on it. The library writes the listing to standard output with C's
// stdio on every device-data read; the server takes that echo aside, as the
// tool does, and logs it at DEBUG as one line (a listing is some 80 lines run
// together by their carriage returns). Tango's console logging writes to the
// same standard output, with C's stdio too.
#pragma once

#include <functional>
#include <string>

namespace zarnex::tango_server {

// Makes standard output line-buffered, as on a terminal, so that a log read
// while the server runs (the journal, a file, a pipe) is never lines behind;
// once, at the start, before anything is written.
void LogLineByLine();

// Runs `call` (a device-data read, which throws nothing) with what is
// written to standard output meanwhile taken aside, and answers it. Every
// other thread's standard output (another device's, Tango's logging) waits
// for it, so that nothing else is taken aside and nothing of the listing is
// left in the log: the descriptor and the stream are the whole process's.
std::string TakeStandardOutputAside(const std::function<void()> &call);

// `listing` as one line: its carriage returns, line feeds, tabs and spaces
// as one space each run of them, and nothing at its ends.
std::string OneLine(const std::string &listing);

}  // namespace zarnex::tango_server
