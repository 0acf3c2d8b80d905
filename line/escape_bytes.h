// Bytes shown as text: what crosses the line in the trace, and what a table
// file held where it does not read.
#pragma once

#include <string>
#include <string_view>

namespace zarnex::line {

// Bytes as C escapes: printable characters as they are, \r, \n, \\ and \xNN
// for the rest, so that a carriage return or a noise byte can be seen.
std::string EscapeBytes(std::string_view bytes);

// Text that a person wrote, shown as it stands: printable characters, the
// backslash too, as they are, and \xNN for the rest; for quoting a line of a
// file where it can be found.
std::string QuoteText(std::string_view text);

// The bytes that EscapeBytes wrote, from text that a person may have edited:
// printable characters stand for themselves, and \r, \n, \\ and \xNN (either
// case) for the rest. Answers false with what is wrong (an unknown escape, a
// raw control byte) in `error`, leaving `bytes` as it was.
bool UnescapeBytes(std::string_view text, std::string &bytes, std::string &error);

}  // namespace zarnex::line
