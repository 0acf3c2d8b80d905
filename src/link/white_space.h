// White space in the controller's replies, as it may stand before a number:
// the space and the characters from tab to carriage return. The C library's
// isspace is not used, since it goes by the application's locale.
#pragma once

namespace zarnex {

constexpr bool IsWhiteSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace zarnex
