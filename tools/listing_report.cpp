#include "listing_report.h"

#include "client/texts.h"

#include <climits>

#include "client/limits.h"
#include "client/results.h"
#include "line/escape_bytes.h"

namespace zarnex::tool {

using client::kHighestIdentifier;
using client::kLowestIdentifier;

namespace {

// Whether a listing line reads as a number the way the library reads it: a
// line that holds "lr" (else "la") must begin with it; then white space, a
// sign and at least one digit.
bool LineReads(const std::string &line) {
    size_t at = 0;
    for (const char *prefix : {"lr", "la"}) {
        if (line.find(prefix) == std::string::npos) continue;
        if (line.rfind(prefix, 0) != 0) return false;
        at = 2;
        break;
    }
    at = line.find_first_not_of(" \t\n\v\f\r", at);
    if (at != std::string::npos && (line[at] == '+' || line[at] == '-')) ++at;
    return at != std::string::npos && at < line.size() && line[at] >= '0' && line[at] <= '9';
}

// The first of the listing's 81 data lines (lines 2 to 82) that is missing
// or does not read, described; empty when all read.
std::string UnreadDataLine(const std::string &listing) {
    constexpr size_t kFirstDataLine = 2;
    constexpr size_t kLastDataLine = 82;
    for (size_t n = kFirstDataLine; n <= kLastDataLine; ++n) {
        const std::string line = ListingLine(listing, n);
        if (line.empty()) {
            return "the listing ends before data line " + std::to_string(n) + " (it needs lines " +
                   std::to_string(kFirstDataLine) + " to " + std::to_string(kLastDataLine) + ", one per table entry)";
        }
        if (!LineReads(line)) {
            return "data line " + std::to_string(n) + " of the listing, '" + line::EscapeBytes(line) +
                   "', does not read as a number";
        }
    }
    return {};
}

}  // namespace

std::string ForTerminal(const std::string &listing) {
    std::string out;
    for (size_t i = 0; i < listing.size(); ++i) {
        if (listing[i] != '\r') {
            out += listing[i];
        } else if (i + 1 >= listing.size() || listing[i + 1] != '\n') {
            out += '\n';
        }
    }
    return out;
}

std::string ListingLine(const std::string &listing, size_t n) {
    size_t start = listing.find_first_not_of('\r');
    for (size_t line = 0; start != std::string::npos; ++line) {
        const size_t end = listing.find('\r', start);
        if (line == n) return listing.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (end == std::string::npos) break;
        start = listing.find_first_not_of('\r', end);
    }
    return {};
}

// The library's code alone cannot tell a foreign identifier from a listing
// without one.
std::string DeviceDataFailure(int16_t result, const std::string &listing, int32_t identifier,
                              const std::string &spoiled) {
    const std::string head = "ZARN_GetDeviceData answered " + std::to_string(result) + ": ";
    const std::string reads = spoiled.empty() ? std::string() : " (" + spoiled + ": " + client::kNoiseSpoils + ")";
    const std::string accepted = std::to_string(kLowestIdentifier) + " to " + std::to_string(kHighestIdentifier);
    if ((result == -2 || result == -3) && listing.empty()) {
        return head + "the controller sent no program listing" + reads;
    }
    // Put together by appending: GCC 12 warns falsely (-Wrestrict) about a
    // literal put in front of a temporary string here, with -O2.
    std::string line(1, '\'');
    line += line::EscapeBytes(ListingLine(listing, 1));
    line += '\'';
    if (result == -2) {
        return head + "the program listing carries no instrument identifier (" + accepted +
               ", all beginning with 6561): its identifier line (line 1) is " + line + reads;
    }
    if (result == -3 && identifier == kIdentifierNotRead) {
        return head + "the identifier line (line 1) of the listing, " + line +
               ", does not read as a number (one that begins with a line feed or a space does not)" + reads;
    }
    const bool identifierAccepted = identifier >= kLowestIdentifier && identifier <= kHighestIdentifier;
    if (result == -3 && !identifierAccepted) {
        return head + "the listing carries the identifier " + std::to_string(identifier) + " (line 1: " + line +
               "), outside the identifiers the library accepts, " + accepted + reads;
    }
    if (result == -3) {
        const std::string unread = UnreadDataLine(listing);
        return head + "the identifier " + std::to_string(identifier) + " is an instrument's, but " +
               (unread.empty() ? "a data line of the listing does not read" : unread) + reads;
    }
    return head + client::Meaning("ZARN_GetDeviceData", result) + reads;
}

}  // namespace zarnex::tool
