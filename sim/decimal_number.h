// Numbers on a command line in the usual decimal notation, and nothing else.
// The option parser underneath would also read 0x1F4 as 500, 0b101 as 5 and
// take "inf" and "nan" for numbers; both programs here refuse them, with a
// message that names the value and what was expected.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <CLI/CLI.hpp>

namespace zarnex {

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

// Option checks: a decimal whole number from `lowest` to `highest`.
CLI::Validator WholeNumber(long long lowest, long long highest);
// A finite decimal number.
CLI::Validator DecimalNumber();
// A finite decimal number above 0.
CLI::Validator NumberAboveZero();

}  // namespace zarnex
