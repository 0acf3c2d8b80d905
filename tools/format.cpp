/*
 * Converts numbers between text and values so that output reads back unchanged and input counts
 * only as a whole; text with anything left over gives nothing.
 */
#include "format.h"

#include <charconv>
#include <cstdlib>

namespace zarnex::tool {

std::string FormatWavelength(double wavelength) {
    char text[64];
    // Without a precision, to_chars writes the shortest form that restores the double, which fits
    // easily in 64 characters: 1010 gives "1010", then ".0" is added.
    const auto end = std::to_chars(text, text + sizeof text, wavelength).ptr;
    std::string out(text, end);
    if (out.find_first_of(".eEn") == std::string::npos) out += ".0";  // n: inf, nan
    return out;
}

std::optional<double> ParseDouble(const std::string &text) {
    if (text.empty()) return std::nullopt;
    char *end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (end != text.c_str() + text.size()) return std::nullopt;
    return value;
}

std::optional<long long> ParseInteger(const std::string &text) {
    long long value = 0;
    const char *first = text.c_str();
    const char *last = first + text.size();
    // from_chars takes no plus sign, so "+12" is read from the 1.
    if (first != last && *first == '+') ++first;
    const auto [ptr, error] = std::from_chars(first, last, value);
    if (error != std::errc() || ptr != last || first == last) return std::nullopt;
    return value;
}

}  // namespace zarnex::tool
