#include "session.h"

#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <iostream>

#include "commands.h"
#include "format.h"
#include "open_failure.h"
#include "results.h"
#include "line/escape_bytes.h"
#include "table_check.h"
#include "sim/simulator.h"
#include "zarnexlib.h"

namespace zarnex::tool {

namespace {

// Takes what the library writes to standard output while it lives (the
// controller's program listing, echoed on every device-data read) into a
// file of its own, for the caller to show or drop.
class CapturedStandardOutput {
public:
    CapturedStandardOutput() {
        std::fflush(stdout);
        saved_ = dup(STDOUT_FILENO);
        capture_ = std::tmpfile();
        if (saved_ >= 0 && capture_ != nullptr) dup2(fileno(capture_), STDOUT_FILENO);
    }
    ~CapturedStandardOutput() { Restore(); }
    CapturedStandardOutput(const CapturedStandardOutput &) = delete;
    CapturedStandardOutput &operator=(const CapturedStandardOutput &) = delete;

    // Gives standard output back and answers what was written meanwhile.
    std::string Restore() {
        std::fflush(stdout);
        if (saved_ >= 0) {
            dup2(saved_, STDOUT_FILENO);
            close(saved_);
            saved_ = -1;
        }
        std::string text;
        if (capture_ != nullptr) {
            std::rewind(capture_);
            char buffer[4096];
            for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, capture_)) > 0;) text.append(buffer, n);
            std::fclose(capture_);
            capture_ = nullptr;
        }
        return text;
    }

private:
    int saved_ = -1;
    std::FILE *capture_ = nullptr;
};

// The listing's lines end with a carriage return (or CR LF), which a
// terminal shows as one line written over and over.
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

// Line `n` of the listing as the library splits it: at carriage returns, a
// run of them counting as one and those at the start skipped.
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

// The identifier a device-data read left alone: no identifier line read.
constexpr int32_t kIdentifierNotRead = INT32_MIN;

// Why the controller is not recognised, from what it sent: the library's
// code alone cannot tell a foreign identifier from a listing without one.
std::string DeviceDataFailure(int16_t result, const std::string &listing, int32_t identifier) {
    const std::string head = "ZARN_GetDeviceData answered " + std::to_string(result) + ": ";
    const std::string accepted = std::to_string(kLowestIdentifier) + " to " + std::to_string(kHighestIdentifier);
    if ((result == -2 || result == -3) && listing.empty()) return head + "the controller sent no program listing";
    const std::string line = "'" + line::EscapeBytes(ListingLine(listing, 1)) + "'";
    if (result == -2) {
        return head + "the program listing carries no instrument identifier (" + accepted +
               ", all beginning with 6561): its identifier line (line 1) is " + line;
    }
    if (result == -3 && identifier == kIdentifierNotRead) {
        return head + "the identifier line (line 1) of the listing, " + line +
               ", does not read as a number (one that begins with a line feed or a space does not)";
    }
    const bool identifierAccepted = identifier >= kLowestIdentifier && identifier <= kHighestIdentifier;
    if (result == -3 && !identifierAccepted) {
        return head + "the listing carries the identifier " + std::to_string(identifier) + " (line 1: " + line +
               "), outside the identifiers the library accepts, " + accepted;
    }
    if (result == -3) {
        const std::string unread = UnreadDataLine(listing);
        return head + "the identifier " + std::to_string(identifier) + " is an instrument's, but " +
               (unread.empty() ? "a data line of the listing does not read" : unread) +
               " (noise on the line spoils a listing as it arrives; a second read shows it)";
    }
    return head + Meaning("ZARN_GetDeviceData", result);
}

}  // namespace

int32_t CheckOpened(const std::string &name, int32_t port) {
    if (port == -1) {
        const std::string path = DevicePath(name);
        const std::string reason = OpenFailureReason(path);
        throw Failure("ZARN_OpenConnection answered -1: cannot open " + path + ": " +
                      (reason.empty() ? Meaning("ZARN_OpenConnection", -1) : reason));
    }
    return Check("ZARN_OpenConnection", port);
}

Session::Session(const Connection &connection, const sim::Simulator *simulator, StopControl &stop)
    : port_(-1), node_(connection.node), stop_(stop) {
    const std::string name = simulator != nullptr ? simulator->DevicePath() : connection.port;
    port_ = CheckOpened(name, ZARN_OpenConnection(name.c_str()));
    stop_.HoldPort(port_);
}

Session::~Session() { stop_.ClosePort(); }

void Session::ReadDeviceData(formats::TableFileValues &table, int32_t &identifier, bool showListing) {
    CapturedStandardOutput captured;
    int32_t read = kIdentifierNotRead;
    const int16_t result = ZARN_GetDeviceData(port_, node_, table.data(), &read);
    const std::string listing = captured.Restore();
    if (showListing) {
        std::string shown = isatty(STDOUT_FILENO) != 0 ? ForTerminal(listing) : listing;
        // The listing's last line ends with a carriage return at most: the
        // next line printed would join it.
        if (!shown.empty() && shown.back() != '\n') shown += '\n';
        std::cout << shown << std::flush;
    }
    if (result < 0) throw Failure(DeviceDataFailure(result, listing, read));
    identifier = read;
    CheckStop("after reading the device data");
}

CalibrationTable Session::Table(const TableChoice &choice) {
    CalibrationTable table;
    if (!choice.file.empty()) {
        std::string error;
        if (!formats::ReadTableFile(choice.file, table.values, error)) throw Failure(error);
        table.source = "file " + choice.file;
        CheckTable(table.values, table.source, choice.force, "--force-table uses it anyway");
        return table;
    }
    ReadDeviceData(table.values, table.identifier, false);
    table.source = "the controller";
    if (choice.force || TableFault(table.values).empty()) {
        CheckTable(table.values, table.source, choice.force, "");
        return table;
    }
    // Noise on the line can spoil a listing as it arrives, and then it reads
    // differently each time; a table that reads the same twice is the one the
    // controller holds.
    CalibrationTable again;
    ReadDeviceData(again.values, again.identifier, false);
    const bool same = again.values == table.values && again.identifier == table.identifier;
    CheckTable(table.values, table.source, false,
               same ? "it reads the same a second time, so the controller holds it as it is; --force-table uses it "
                      "anyway"
                    : "a second read gave another table: noise on the line spoils the listing as it arrives (check "
                      "the cable, the adapter and what else shares the line), and a spoiled table must not be used");
    return table;
}

}  // namespace zarnex::tool
