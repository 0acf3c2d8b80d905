// The device-data read. The listing goes first on the line, then the
// version; the version decides only after the listing has been fetched and
// echoed. An instrument that is not recognised is reported to the user with a
// warning message as well as by the result.
#include "calibration/device_data.h"

#include <cstring>

#include "calibration/instrument.h"
#include "calibration/listing.h"
#include "link/command_exchange.h"
#include "platform/platform.h"

namespace zarnex {

namespace {

// The version reply is short, the listing of the stored program long.
constexpr const Command &kListingQuery = CommandRow(CommandName::kListing);
constexpr const Command &kVersionQuery = CommandRow(CommandName::kVersion);

constexpr char kWarningCaption[] = "Warning";
constexpr char kUnknownVersion[] = "No Zarnex found!, Error 1";
constexpr char kNoIdentifier[] = "No Zarnex found! Error 2";
constexpr char kBadIdentifier[] = "No Zarnex found! Error 3";

enum DeviceDataResult : int16_t {
    kRead = 1,
    kNotRecognisedByVersion = -1,
    kNoIdentifierInListing = -2,
    kListingDoesNotRead = -3,
    kNoStorage = -4,
};

// A reply is text up to its first zero byte, should one arrive.
uint32_t TextLength(const char *reply, uint32_t length) {
    const void *zero = std::memchr(reply, '\0', length);
    return zero != nullptr ? static_cast<uint32_t>(static_cast<const char *>(zero) - reply) : length;
}

int16_t Refuse(DeviceDataResult result, const char *text) {
    platform::ShowMessage(text, kWarningCaption);
    return result;
}

}  // namespace

uint32_t ReadProgramListing(int32_t port, uint16_t node, char (&listing)[kListingCapacity]) {
    uint32_t length = 0;
    if (RunQuery(port, kListingQuery, node, listing, length) == kQueryNotSent) return 0;
    length = TextLength(listing, length);
    platform::WriteStandardOutput(listing, length);
    return length;
}

int16_t QueryVersion(int32_t port, uint16_t node) {
    char reply[kVersionQuery.replyCapacity];
    uint32_t length = 0;
    if (RunQuery(port, kVersionQuery, node, reply, length) == kQueryNotSent) return -1;
    length = TextLength(reply, length);
    if (TextContains(reply, length, kFirstVersionMarker)) return 1;
    if (TextContains(reply, length, kSecondVersionMarker)) return 2;
    return 0;
}

int16_t GetDeviceData(int32_t port, uint16_t node, int32_t *table, int32_t *identifier) {
    if (table == nullptr || identifier == nullptr) return kNoStorage;

    char listing[kListingCapacity];
    const uint32_t length = ReadProgramListing(port, node, listing);
    if (QueryVersion(port, node) == 0) return Refuse(kNotRecognisedByVersion, kUnknownVersion);
    if (!TextContains(listing, length, kIdentifierMarker)) return Refuse(kNoIdentifierInListing, kNoIdentifier);

    ListingLine lines[kListingLinesUsed];
    const uint32_t count = SplitListing(listing, length, lines);
    // An identifier line that does not read leaves the caller's value, which
    // is not taken for a read identifier: that is the same refusal as one
    // outside the instrument's range, and so is a data line that does not
    // read. The caller's table is written only once every entry has read.
    const bool identifierRead = count >= 2 && ReadListingNumber(lines[1], *identifier);
    if (!identifierRead || *identifier < kFirstIdentifier || *identifier > kLastIdentifier) {
        return Refuse(kListingDoesNotRead, kBadIdentifier);
    }
    int32_t entries[kTableEntries];
    bool entriesRead = count >= 2 + kTableEntries;
    for (int i = 0; entriesRead && i < kTableEntries; ++i) entriesRead = ReadListingNumber(lines[2 + i], entries[i]);
    if (!entriesRead) return Refuse(kListingDoesNotRead, kBadIdentifier);
    std::memcpy(table, entries, sizeof entries);
    return kRead;
}

}  // namespace zarnex
