// Command-line checks for numbers in decimal notation, for CLI11's options:
// the option parser underneath would also read 0x1F4 as 500, 0b101 as 5 and
// take "inf" and "nan" for numbers; both programs here refuse them, with a
// message that names the value and what was expected.
#pragma once

#include <CLI/CLI.hpp>

namespace zarnex::formats {

// A decimal whole number from `lowest` to `highest`.
CLI::Validator WholeNumber(long long lowest, long long highest);
// A finite decimal number.
CLI::Validator DecimalNumber();
// A finite decimal number above 0.
CLI::Validator NumberAboveZero();

}  // namespace zarnex::formats
