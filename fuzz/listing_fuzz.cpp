// The listing's splitting and reading against the reading they must equal:
// the C library's formatted scan with "lr%ld", "la%ld" or "%ld", chosen by
// the letter pair the line holds, on each line as its own text.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "calibration/listing.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const char *listing = reinterpret_cast<const char *>(data);
    const uint32_t length = static_cast<uint32_t>(size > 8000 ? 8000 : size);
    zarnex::ListingLine lines[zarnex::kListingLinesUsed];
    const uint32_t count = zarnex::SplitListing(listing, length, lines);
    if (count > zarnex::kListingLinesUsed) std::abort();

    uint32_t carriageReturns = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const zarnex::ListingLine line = lines[i];
        // Every line lies inside the listing, is not empty, holds no carriage
        // return, and the lines come in order.
        if (line.text < listing || line.text + line.length > listing + length || line.length == 0) std::abort();
        if (std::memchr(line.text, '\r', line.length) != nullptr) std::abort();
        if (i > 0 && line.text <= lines[i - 1].text + lines[i - 1].length) std::abort();
        if (line.text > listing && line.text[-1] != '\r') std::abort();
        ++carriageReturns;

        // The scan reads a text that ends at a zero byte; compare only lines
        // without one, as the library's caller ends the listing there.
        if (std::memchr(line.text, '\0', line.length) != nullptr) continue;
        const std::string text(line.text, line.length);
        const char *pattern = text.find("lr") != std::string::npos   ? "lr%ld%n"
                              : text.find("la") != std::string::npos ? "la%ld%n"
                                                                     : "%ld%n";
        long expected = 0;
        int consumed = 0;
        const bool scanned = std::sscanf(text.c_str(), pattern, &expected, &consumed) == 1;
        // Beyond 32 bits the library refuses the line; the scan saturates
        // there or takes it as a wider number.
        const bool fits = scanned && expected >= INT32_MIN && expected <= INT32_MAX;
        int32_t value = 12345;
        const bool read = zarnex::ReadListingNumber(line, value);
        if (read != fits) std::abort();
        if (read && value != expected) std::abort();
        if (!read && value != 12345) std::abort();
    }
    (void)carriageReturns;
    return 0;
}
