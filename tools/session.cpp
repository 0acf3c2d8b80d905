#include "session.h"

#include <unistd.h>

#include <iostream>

#include "client/device_data.h"
#include "client/fill.h"
#include "client/open_failure.h"
#include "client/port_terminal.h"
#include "client/standard_output_aside.h"
#include "client/texts.h"
#include "errors.h"
#include "formats/table_file.h"
#include "listing_report.h"
#include "table_refusal.h"
#include "zarnexlib.h"

namespace zarnex::tool {

namespace {

// Reads of the device data before the tool gives up on a line that spoils
// every listing.
constexpr int kDeviceDataReads = 3;

// One read of the device data, with the listing the library echoes taken
// aside: shown with `showListing`, and kept in `listing` for a refusal's words.
client::DeviceDataRead ReadOnce(int32_t port, uint16_t node, std::string &listing) {
    client::DeviceDataRead read;
    read.identifier = kIdentifierNotRead;
    listing = client::TakeStandardOutputAside(
        [&] { read.result = ZARN_GetDeviceData(port, node, read.table.data(), &read.identifier); });
    return read;
}

void ShowListing(const std::string &listing) {
    std::string shown = isatty(STDOUT_FILENO) != 0 ? ForTerminal(listing) : listing;
    // The listing's last line ends with a carriage return at most: the
    // next line printed would join it.
    if (!shown.empty() && shown.back() != '\n') shown += '\n';
    std::cout << shown << std::flush;
}

// How many reads of the device data were spoiled, when they were: "all 3
// reads were spoiled", "2 of 3 reads were spoiled"; empty otherwise.
std::string Spoiled(const client::DeviceData &data) {
    if (data.verdict != client::DeviceDataVerdict::kSpoiled) return {};
    return client::ReadsSpoiled(data.spoiled, static_cast<int>(data.reads.size()));
}

std::string SpoiledHint(const client::DeviceData &data) {
    return Spoiled(data) + ": " + client::kNoiseSpoils;
}

// The refusal of reads that never agreed. The last read's table names the
// fault when it fails the check, else the first table that failed it; good
// tables that differ from read to read have none but that.
Failure SpoiledRefusal(const client::DeviceData &data) {
    std::string fault = client::TableFault(data.reads.back().table);
    if (fault.empty()) fault = data.fault;
    if (fault.empty()) fault = "no two reads gave the same table";
    return Failure(client::TableRefusal(client::kTableFromController, fault, SpoiledHint(data)));
}

}  // namespace

int32_t CheckOpened(const std::string &name, int32_t port) {
    if (port == -1) throw Failure(client::OpenFailure(name));
    return Check("ZARN_OpenConnection", port);
}

Session::Session(const std::string &port, uint16_t node, StopControl &stop)
    : name_(port), port_(-1), node_(node), stop_(stop), hearing_(client::SystemPacing()) {
    const std::string path = client::DevicePath(port);
    if (client::IsOwnTerminal(path)) throw Failure(client::OwnTerminalRefusal(path));
    // Taken before the library's open changes them.
    const client::KeptSettings kept(path);
    port_ = CheckOpened(port, ZARN_OpenConnection(port.c_str()));
    stop_.HoldPort(port_, kept);
    controller_ = client::Watched(port_, node_, client::SystemPacing(), hearing_);
}

Session::~Session() { stop_.ClosePort(); }

std::string Session::LineGone() const { return client::Fill(client::kLineGone, {{"port", name_}}); }

std::string Session::NoAnswer() const {
    return client::Fill(client::kNoAnswer, {{"port", name_}, {"node", std::to_string(node_)}});
}

void Session::CheckReading(client::ReadingEnd end) const {
    switch (end) {
    case client::ReadingEnd::kHeard: return;
    case client::ReadingEnd::kLineGone: throw Failure(LineGone());
    case client::ReadingEnd::kNoAnswer: throw Failure(NoAnswer());
    }
}

client::DeviceData Session::ReadUntilAgreed(bool showListing, std::string &listing) {
    int reads = 0;
    const client::DeviceData data = client::ReadDeviceData(
        [&] {
            // A read under noise can take long: a stop asked for during one
            // is taken before the next, whatever it answered.
            if (reads++ > 0) CheckStop("while reading the device data");
            // Only the read that is taken, or the last, shows its listing:
            // each is shown once the rule has seen it.
            const client::DeviceDataRead read = ReadOnce(port_, node_, listing);
            if (read.result == 1) CheckStop("after reading the device data");
            return read;
        },
        client::DeviceDataRule{kDeviceDataReads, false});
    if (client::Gone(controller_)) throw Failure(LineGone());
    // A listing that came is the controller's answer.
    if (!listing.empty()) hearing_.Record(true);
    if (showListing) ShowListing(listing);
    return data;
}

void Session::ReadDeviceData(client::Table &table, int32_t &identifier, bool showListing) {
    std::string listing;
    const client::DeviceData data = ReadUntilAgreed(showListing, listing);
    const client::DeviceDataRead &last = data.reads.back();
    if (last.result < 0) throw Failure(DeviceDataFailure(last.result, listing, last.identifier, Spoiled(data)));
    if (data.verdict == client::DeviceDataVerdict::kSpoiled) throw SpoiledRefusal(data);
    if (data.verdict == client::DeviceDataVerdict::kTableFault) {
        // Shown as the controller holds it, but not without saying that no
        // move can use it.
        std::cerr << "zarnex: warning: "
                  << client::TableRefusal(client::kTableFromController, client::TableFault(last.table),
                                          client::ReadTheSameHint(kForceTable))
                  << "\n";
    }
    table = last.table;
    identifier = last.identifier;
}

CalibrationTable Session::Table(const TableChoice &choice) {
    CalibrationTable table;
    if (!choice.file.empty()) {
        std::string error;
        if (!formats::ReadTableFile(choice.file, table.values, error)) throw Failure(error);
        table.source = "file " + choice.file;
        CheckTable(table.values, table.source, choice.force, client::WayOutHint(kForceTable));
        return table;
    }
    table.source = client::kTableFromController;
    std::string listing;
    const client::DeviceData data = ReadUntilAgreed(false, listing);
    const client::DeviceDataRead &last = data.reads.back();
    // A refusal, first or after a listing spoiled, names what the listing
    // held.
    if (last.result != 1) throw Failure(DeviceDataFailure(last.result, listing, last.identifier, Spoiled(data)));
    switch (data.verdict) {
    case client::DeviceDataVerdict::kTaken:
    case client::DeviceDataVerdict::kRefused: break;
    case client::DeviceDataVerdict::kTableFault:
        // Read the same twice: the controller holds it as it is.
        CheckTable(last.table, table.source, choice.force, client::ReadTheSameHint(kForceTable));
        break;
    case client::DeviceDataVerdict::kSpoiled: throw SpoiledRefusal(data);
    }
    table.values = last.table;
    table.identifier = last.identifier;
    return table;
}

}  // namespace zarnex::tool
