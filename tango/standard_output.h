// The server's standard output, and the library's echo of the controller's
// listing on it. The server takes that echo aside, as the tool does
// (client/standard_output_aside.h), and logs it at DEBUG as one line (a
// listing is some 80 lines run together by their carriage returns). Tango's
// console logging writes to the same standard output, with C's stdio too.
#pragma once

#include <string>

namespace zarnex::tango_server {

// Makes standard output line-buffered, as on a terminal, so that a log read
// while the server runs (the journal, a file, a pipe) is never lines behind;
// once, at the start, before anything is written.
void LogLineByLine();

// `listing` as one line: its carriage returns, line feeds, tabs and spaces
// as one space each run of them, and nothing at its ends.
std::string OneLine(const std::string &listing);

}  // namespace zarnex::tango_server
