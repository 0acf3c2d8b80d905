// Numbers as the tool writes and reads them.
#pragma once

#include <optional>
#include <string>

#include "client/wavelength_text.h"

namespace zarnex::tool {

// 345.6, 1010.0: as the shared texts write a wavelength.
using client::FormatWavelength;

// Seconds as a person writes them: "5", "0.5", "600".
std::string FormatSeconds(double seconds);

// A long span in the largest units that fit: "3 min", "5 h 20 min",
// "18 days 12 h".
std::string FormatDuration(double seconds);

// The whole of `text` as a number in decimal notation, or nothing.
std::optional<double> ParseDouble(const std::string &text);
std::optional<long long> ParseInteger(const std::string &text);

}  // namespace zarnex::tool
