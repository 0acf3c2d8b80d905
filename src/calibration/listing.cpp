#include "calibration/listing.h"

#include <cstring>

#include "link/white_space.h"

namespace zarnex {

namespace {

// A decimal number from `i` on: white space, an optional sign, at least one
// digit; the rest of the line does not matter.
bool ReadDecimal(ListingLine line, uint32_t i, int32_t &value) {
    while (i < line.length && IsWhiteSpace(line.text[i])) ++i;
    bool negative = false;
    if (i < line.length && (line.text[i] == '+' || line.text[i] == '-')) negative = line.text[i++] == '-';
    // The magnitude may reach 2^31 for a negative number; anything larger has
    // no 32-bit value and the line does not read.
    const int64_t limit = negative ? 2147483648LL : 2147483647LL;
    int64_t magnitude = 0;
    uint32_t digits = 0;
    for (; i < line.length && line.text[i] >= '0' && line.text[i] <= '9'; ++i, ++digits) {
        magnitude = magnitude * 10 + (line.text[i] - '0');
        if (magnitude > limit) return false;
    }
    if (digits == 0) return false;
    value = static_cast<int32_t>(negative ? -magnitude : magnitude);
    return true;
}

}  // namespace

bool TextContains(const char *text, uint32_t length, const char *marker) {
    const uint32_t n = static_cast<uint32_t>(std::strlen(marker));
    for (uint32_t i = 0; i + n <= length; ++i) {
        if (std::memcmp(text + i, marker, n) == 0) return true;
    }
    return false;
}

uint32_t SplitListing(const char *listing, uint32_t length, ListingLine (&lines)[kListingLinesUsed]) {
    uint32_t count = 0;
    uint32_t i = 0;
    while (count < kListingLinesUsed) {
        while (i < length && listing[i] == '\r') ++i;
        if (i == length) break;
        const uint32_t start = i;
        while (i < length && listing[i] != '\r') ++i;
        lines[count++] = ListingLine{listing + start, i - start};
    }
    return count;
}

bool ReadListingNumber(ListingLine line, int32_t &value) {
    const bool lr = TextContains(line.text, line.length, "lr");
    if (lr || TextContains(line.text, line.length, "la")) {
        // The pair is looked for anywhere but must stand at the very start.
        const char second = lr ? 'r' : 'a';
        if (line.length < 2 || line.text[0] != 'l' || line.text[1] != second) return false;
        return ReadDecimal(line, 2, value);
    }
    return ReadDecimal(line, 0, value);
}

}  // namespace zarnex
