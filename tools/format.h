// How the tool writes and reads numbers.
#pragma once

#include <optional>
#include <string>

namespace zarnex::tool {

// The shortest text that reads back as the same double, with at least one
// decimal: 345.6, 1010.0.
std::string FormatWavelength(double wavelength);

// Seconds as a person writes them: "5", "0.5", "600".
std::string FormatSeconds(double seconds);

// A long span in the largest units that fit: "3 min", "5 h 20 min",
// "18 days 12 h".
std::string FormatDuration(double seconds);

// The whole of `text` as a number in decimal notation, or nothing.
std::optional<double> ParseDouble(const std::string &text);
std::optional<long long> ParseInteger(const std::string &text);

}  // namespace zarnex::tool
