// The instrument's port for the length of one command, opened by name and
// closed on every way out, and what the tool reads of the instrument through
// it.
#pragma once

#include <cstdint>
#include <string>

#include "client/controller.h"
#include "client/device_data.h"
#include "client/hearing.h"
#include "client/table_check.h"
#include "stop.h"

namespace zarnex::tool {

// Where a calibration table comes from, and whether it may be used although
// its check refuses it.
struct TableChoice {
    std::string file;  // empty: read from the controller
    bool force = false;
};

// The table a command works with, and what the tool knows of its source.
struct CalibrationTable {
    client::Table values{};
    std::string source;      // "the controller" or "file instrument.table"
    int32_t identifier = 0;  // read with the table from the controller; 0 from a file
};

// Answers `port` as ZARN_OpenConnection gave it for `name`; throws a Failure
// naming the device and the reason the system gives when it did not open.
int32_t CheckOpened(const std::string &name, int32_t port);

class Session {
public:
    // Opens `port` (as ZARN_OpenConnection takes it) for the controller at
    // `node`; a refused open names the port and the reason. The terminal the
    // tool runs in is refused before it is opened, and a terminal that is no
    // serial line gets its settings back when the session closes it.
    Session(const std::string &port, uint16_t node, StopControl &stop);
    ~Session();
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    int32_t Port() const { return port_; }
    uint16_t Node() const { return node_; }
    // The library's exports on the port and node, watched: the line, and
    // what has been heard of the controller (client/hearing.h).
    const client::Controller &Controller() const { return controller_; }
    client::Hearing &Hearing() { return hearing_; }
    // "the line to PORT is gone ...", "no answer from the controller on
    // PORT, node N": the port as the user named it.
    std::string LineGone() const;
    std::string NoAnswer() const;
    // Throws the Failure for a reading that is not the controller's answer.
    void CheckReading(client::ReadingEnd end) const;
    StopControl &Stop() { return stop_; }
    // Throws Interrupted with `progress` once a stop signal has come; called
    // between library calls.
    void CheckStop(const std::string &progress) const { stop_.Check(progress); }

    // The instrument's calibration table, from the choice's file or from the
    // controller, checked as the conversions need it (CheckTable). The
    // controller's is read as client::ReadDeviceData says, three times at
    // most: a listing that does not read, or a table that fails the check,
    // is read again, to tell a spoiled listing from the controller's own.
    CalibrationTable Table(const TableChoice &choice);

    // Reads the device data as client::ReadDeviceData says, three times at
    // most (a spoiled listing is read again), and fails when the library
    // refuses it. The listing the library echoes to standard output reaches
    // it only with `showListing` (that of the read taken, or of the last),
    // and then, on a terminal, with its carriage returns as line ends, and
    // always ending in one.
    void ReadDeviceData(client::Table &table, int32_t &identifier, bool showListing);

private:
    client::DeviceData ReadUntilAgreed(bool showListing, std::string &listing);

    std::string name_;
    int32_t port_;
    uint16_t node_;
    StopControl &stop_;
    client::Hearing hearing_;
    client::Controller controller_;
};

}  // namespace zarnex::tool
