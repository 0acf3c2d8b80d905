// Every internal routine of the library that the benchmarks call, in this one
// file, so that a routine that is renamed or moved is repointed here alone.
// The exports themselves are called through zarnexlib.h.
#pragma once

#include <cstdint>

#include "calibration/conversion.h"
#include "calibration/device_data.h"
#include "calibration/listing.h"
#include "motion/positioning.h"

namespace zarnex::bench {

inline constexpr int kEntries = kTableEntries;
inline constexpr uint32_t kListingBytes = kListingCapacity;

inline int32_t ToPosition(double wavelength, const int32_t *table) { return WavelengthToPosition(wavelength, table); }
inline double ToWavelength(int32_t position, const int32_t *table) { return PositionToWavelength(position, table); }
inline double Round(double x, uint32_t decimals) { return RoundToDecimals(x, decimals); }

// The position reply ("58000\r\n") read as the position query reads it.
inline int32_t ReadPositionReply(const char *reply, uint32_t length) { return ReadWrappingDecimal(reply, length); }

// What the device-data read does with a listing once it has fetched it:
// look for the identifier's marker, split the lines, read the identifier and
// the 81 entries. Answers whether all of it read.
inline bool ParseListing(const char *listing, uint32_t length, int32_t &identifier, int32_t (&table)[kEntries]) {
    if (!TextContains(listing, length, "6561")) return false;
    ListingLine lines[kListingLinesUsed];
    const uint32_t count = SplitListing(listing, length, lines);
    if (count < 2 + kEntries || !ReadListingNumber(lines[1], identifier)) return false;
    for (int i = 0; i < kEntries; ++i) {
        if (!ReadListingNumber(lines[2 + i], table[i])) return false;
    }
    return true;
}

// The two device-data queries on their own ("VER", "GPROGSEQ").
inline int16_t AskVersion(int32_t port, uint16_t node) { return QueryVersion(port, node); }
inline uint32_t FetchListing(int32_t port, uint16_t node, char (&listing)[kListingBytes]) {
    return ReadProgramListing(port, node, listing);
}

}  // namespace zarnex::bench
