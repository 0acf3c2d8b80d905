/*
 * Writes a double with to_chars, then adds ".0" to what would read as a whole number: 1010 becomes
 * 1010.0.
 */
#include "client/wavelength_text.h"

#include <charconv>

namespace zarnex::client {

std::string FormatWavelength(double wavelength) {
    char text[64];
    const auto end = std::to_chars(text, text + sizeof text, wavelength).ptr;
    std::string out(text, end);
    if (out.find_first_of(".eEn") == std::string::npos) out += ".0";  // n: inf, nan
    return out;
}

}  // namespace zarnex::client
