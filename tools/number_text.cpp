#include "number_text.h"

#include <charconv>
#include <cmath>

#include "formats/decimal_number.h"

namespace zarnex::tool {

std::string FormatSeconds(double seconds) {
    char text[64];
    const auto end = std::to_chars(text, text + sizeof text, seconds).ptr;
    return std::string(text, end);
}

std::string FormatDuration(double seconds) {
    constexpr double kMinute = 60.0;
    constexpr double kHour = 60.0 * kMinute;
    constexpr double kDay = 24.0 * kHour;
    // Kept in doubles: a span too long for any integer still prints.
    const auto whole = [](double value) { return FormatSeconds(std::floor(value)); };
    if (!(seconds >= kMinute)) return whole(seconds > 0.0 ? seconds : 0.0) + " s";
    if (seconds < kHour) return whole(seconds / kMinute) + " min";
    if (seconds < kDay) return whole(seconds / kHour) + " h " + whole(std::fmod(seconds, kHour) / kMinute) + " min";
    return whole(seconds / kDay) + " days " + whole(std::fmod(seconds, kDay) / kHour) + " h";
}

// Hexadecimal, "inf" and "nan" are not what a user means by a number.
std::optional<double> ParseDouble(const std::string &text) { return formats::ParseDecimalNumber(text); }

std::optional<long long> ParseInteger(const std::string &text) { return formats::ParseDecimalInteger(text); }

}  // namespace zarnex::tool
