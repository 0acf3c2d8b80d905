// Reading the device data out of the controller's program listing: the
// listing is split at carriage returns into lines, line 1 carries the device
// identifier and the kTableEntries lines after it the calibration table, each
// a decimal number, bare or behind "la" or "lr".
#pragma once

#include <cstdint>

#include "calibration/instrument.h"

namespace zarnex {

// A line of the listing: `length` characters from `text`, no carriage return
// among them.
struct ListingLine {
    const char *text;
    uint32_t length;
};

// The lines the listing's device data stands on: its first line, the
// identifier's and the table's. What follows is ignored.
inline constexpr uint32_t kListingLinesUsed = 2 + kTableEntries;

// Whether the `length` bytes of `text` hold `marker` anywhere.
bool TextContains(const char *text, uint32_t length, const char *marker);

// Splits the `length` bytes of `listing` at carriage returns into at most
// kListingLinesUsed lines and answers how many it found. Carriage returns at
// the start are skipped and a run of them separates like one, so no line is
// empty; a line feed is an ordinary character.
uint32_t SplitListing(const char *listing, uint32_t length, ListingLine (&lines)[kListingLinesUsed]);

// Reads the number a line carries. A line with "lr" anywhere must begin with
// "lr", otherwise one with "la" anywhere must begin with "la"; after the pair,
// or in a line with neither, white space and one sign may precede the digits.
// Answers false, leaving `value` alone, when the line does not read: no digit,
// the letter pair not at the very start, or a number beyond signed 32 bits.
bool ReadListingNumber(ListingLine line, int32_t &value);

}  // namespace zarnex
