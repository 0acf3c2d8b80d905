// Numbers as a user writes them, in the usual decimal notation, and nothing
// else: a number parser of C++ would also read 0x1F4 as 500, or take "inf"
// and "nan" for numbers. The command-line checks built on these are in
// number_options.h.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zarnex::formats {

// "300", "-12", "+7": digits, with one sign in front at most.
bool IsDecimalInteger(std::string_view text);
// "532", "532.0", ".5", "-1.25e3": a decimal integer or fraction, with a
// decimal exponent at most.
bool IsDecimalNumber(std::string_view text);

// The whole of `text` as a finite decimal number, or nothing.
std::optional<double> ParseDecimalNumber(const std::string &text);
// The whole of `text` as a decimal whole number that a long long holds, or
// nothing.
std::optional<long long> ParseDecimalInteger(const std::string &text);

}  // namespace zarnex::formats
