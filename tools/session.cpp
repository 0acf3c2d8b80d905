#include "session.h"

#include <unistd.h>

#include <iostream>

#include "captured_output.h"
#include "listing_report.h"
#include "open_failure.h"
#include "results.h"
#include "table_check.h"
#include "zarnexlib.h"

namespace zarnex::tool {

int32_t CheckOpened(const std::string &name, int32_t port) {
    if (port == -1) throw Failure(OpenFailure(name));
    return Check("ZARN_OpenConnection", port);
}

Session::Session(const std::string &port, uint16_t node, StopControl &stop) : port_(-1), node_(node), stop_(stop) {
    port_ = CheckOpened(port, ZARN_OpenConnection(port.c_str()));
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
