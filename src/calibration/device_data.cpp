// The device-data read. The listing goes first on the line, then the
// version; the version decides only after the listing has been fetched and
// echoed. An instrument that is not recognised is reported to the user with a
// warning message as well as by the result.
#include "calibration/device_data.h"

#include <cstdio>
#include <cstring>

#include "calibration/conversion.h"
#include "calibration/listing.h"
#include "link/command_exchange.h"
#include "platform/platform.h"

namespace zarnex {

namespace {

// Both queries give the controller 100 ms before listening; the version reply
// is short, the listing of the stored program long.
constexpr QueryRules kDeviceQuery{100, true};
constexpr uint32_t kVersionCapacity = 20;

// Identifiers of the instrument: the eight-digit numbers beginning with 6561.
constexpr int32_t kFirstIdentifier = 65610000;
constexpr int32_t kLastIdentifier = 65619999;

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
    char command[24];
    std::snprintf(command, sizeof command, "%dGPROGSEQ\r", static_cast<int>(node));
    uint32_t length = 0;
    if (RunQuery(port, command, kDeviceQuery, listing, sizeof listing, length) == kQueryNotSent) return 0;
    length = TextLength(listing, length);
    platform::WriteStandardOutput(listing, length);
    return length;
}

int16_t QueryVersion(int32_t port, uint16_t node) {
    char command[16];
    std::snprintf(command, sizeof command, "%dVER\r", static_cast<int>(node));
    char reply[kVersionCapacity];
    uint32_t length = 0;
    if (RunQuery(port, command, kDeviceQuery, reply, sizeof reply, length) == kQueryNotSent) return -1;
    length = TextLength(reply, length);
    if (TextContains(reply, length, "3050")) return 1;
    if (TextContains(reply, length, "3150")) return 2;
    return 0;
}

int16_t GetDeviceData(int32_t port, uint16_t node, int32_t *table, int32_t *identifier) {
    if (table == nullptr || identifier == nullptr) return kNoStorage;

    char listing[kListingCapacity];
    const uint32_t length = ReadProgramListing(port, node, listing);
    if (QueryVersion(port, node) == 0) return Refuse(kNotRecognisedByVersion, kUnknownVersion);
    if (!TextContains(listing, length, "6561")) return Refuse(kNoIdentifierInListing, kNoIdentifier);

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
