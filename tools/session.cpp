#include "session.h"

#include <unistd.h>

#include <iostream>

#include "captured_output.h"
#include "client/device_data.h"
#include "client/open_failure.h"
#include "client/texts.h"
#include "errors.h"
#include "formats/table_file.h"
#include "listing_report.h"
#include "table_refusal.h"
#include "zarnexlib.h"

namespace zarnex::tool {

namespace {

// One read of the device data, with the listing the library echoes taken
// aside: shown with `showListing`, and kept in `listing` for a refusal's words.
client::DeviceDataRead ReadOnce(int32_t port, uint16_t node, bool showListing, std::string &listing) {
    CapturedStandardOutput captured;
    client::DeviceDataRead read;
    read.identifier = kIdentifierNotRead;
    read.result = ZARN_GetDeviceData(port, node, read.table.data(), &read.identifier);
    listing = captured.Restore();
    if (showListing) {
        std::string shown = isatty(STDOUT_FILENO) != 0 ? ForTerminal(listing) : listing;
        // The listing's last line ends with a carriage return at most: the
        // next line printed would join it.
        if (!shown.empty() && shown.back() != '\n') shown += '\n';
        std::cout << shown << std::flush;
    }
    return read;
}

}  // namespace

int32_t CheckOpened(const std::string &name, int32_t port) {
    if (port == -1) throw Failure(client::OpenFailure(name));
    return Check("ZARN_OpenConnection", port);
}

Session::Session(const std::string &port, uint16_t node, StopControl &stop) : port_(-1), node_(node), stop_(stop) {
    port_ = CheckOpened(port, ZARN_OpenConnection(port.c_str()));
    stop_.HoldPort(port_);
    controller_ = client::LibraryController(port_, node_);
}

Session::~Session() { stop_.ClosePort(); }

void Session::ReadDeviceData(client::Table &table, int32_t &identifier, bool showListing) {
    std::string listing;
    const client::DeviceDataRead read = ReadOnce(port_, node_, showListing, listing);
    if (read.result < 0) throw Failure(DeviceDataFailure(read.result, listing, read.identifier));
    table = read.table;
    identifier = read.identifier;
    CheckStop("after reading the device data");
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
    const client::DeviceData data = client::ReadDeviceData(
        [&] {
            const client::DeviceDataRead read = ReadOnce(port_, node_, false, listing);
            if (read.result == 1) CheckStop("after reading the device data");
            return read;
        },
        client::DeviceDataRule{2, false});
    const client::DeviceDataRead &last = data.reads.back();
    // A refusal, first or after a table that failed the check, names what
    // the listing held.
    if (last.result != 1) throw Failure(DeviceDataFailure(last.result, listing, last.identifier));
    switch (data.verdict) {
    case client::DeviceDataVerdict::kTaken:
    case client::DeviceDataVerdict::kRefused: break;
    case client::DeviceDataVerdict::kTableFault:
        // Read the same twice: the controller holds it as it is.
        CheckTable(last.table, table.source, choice.force, client::ReadTheSameHint(kForceTable));
        break;
    case client::DeviceDataVerdict::kSpoiled:
        throw Failure(client::TableRefusal(table.source, data.fault, client::ReadOtherwiseHint()));
    }
    table.values = last.table;
    table.identifier = last.identifier;
    return table;
}

}  // namespace zarnex::tool
