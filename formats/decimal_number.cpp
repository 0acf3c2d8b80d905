/*
 * Checks the notation of a text before converting it, so that strtod and from_chars meet only
 * forms accepted here. Sign and Digits advance one shared index past what they consume, and a text
 * passes only if that index ends at its size, so blanks and trailing letters refuse it.
 */
#include "formats/decimal_number.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>

namespace zarnex::formats {

namespace {

bool IsDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

// Skips the digits from `i`; answers how many there were.
std::size_t Digits(std::string_view text, std::size_t &i) {
    const std::size_t first = i;
    while (i < text.size() && IsDigit(text[i])) ++i;
    return i - first;
}

void Sign(std::string_view text, std::size_t &i) {
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
}

}  // namespace

bool IsDecimalInteger(std::string_view text) {
    std::size_t i = 0;
    Sign(text, i);
    return Digits(text, i) > 0 && i == text.size();
}

bool IsDecimalNumber(std::string_view text) {
    std::size_t i = 0;
    Sign(text, i);
    std::size_t mantissa = Digits(text, i);
    if (i < text.size() && text[i] == '.') {
        ++i;
        mantissa += Digits(text, i);
    }
    // Digits on one side of the point are enough: "5." and ".5" pass, "." and "e3" do not.
    if (mantissa == 0) return false;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        Sign(text, i);
        if (Digits(text, i) == 0) return false;
    }
    return i == text.size();
}

std::optional<double> ParseDecimalNumber(const std::string &text) {
    if (!IsDecimalNumber(text)) return std::nullopt;
    const double value = std::strtod(text.c_str(), nullptr);
    // "1e999" is valid notation but overflows to infinity, and is refused here.
    if (!std::isfinite(value)) return std::nullopt;
    return value;
}

std::optional<long long> ParseDecimalInteger(const std::string &text) {
    if (!IsDecimalInteger(text)) return std::nullopt;
    const char *first = text.c_str();
    const char *last = first + text.size();
    if (*first == '+') ++first;
    long long value = 0;
    const auto [end, error] = std::from_chars(first, last, value);
    // Well-formed digits can still exceed a long long, which from_chars reports as an error.
    if (error != std::errc() || end != last) return std::nullopt;
    return value;
}

}  // namespace zarnex::formats
