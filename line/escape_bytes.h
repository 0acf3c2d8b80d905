// Bytes shown as text: what crosses the line in the trace, and what a table
// file held where it does not read.
#pragma once

#include <string>
#include <string_view>

namespace zarnex::line {

// Bytes as C escapes: printable characters as they are, \r, \n, \\ and \xNN
// for the rest, so that a carriage return or a noise byte can be seen.
std::string EscapeBytes(std::string_view bytes);

}  // namespace zarnex::line
