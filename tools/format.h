// How the tool writes numbers.
#pragma once

#include <optional>
#include <string>

namespace zarnex::tool {

// The shortest text that reads back as the same double, with at least one
// decimal: 345.6, 1010.0.
std::string FormatWavelength(double wavelength);

// The whole of `text` as a number, or nothing.
std::optional<double> ParseDouble(const std::string &text);
std::optional<long long> ParseInteger(const std::string &text);

}  // namespace zarnex::tool
