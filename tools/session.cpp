#include "session.h"

#include <unistd.h>

#include <cstdio>
#include <fcntl.h>

#include "results.h"
#include "sim/simulator.h"
#include "zarnexlib.h"

namespace zarnex::tool {

namespace {

// Sends standard output to /dev/null while it lives: the library echoes the
// controller's whole program listing there on every device-data read.
class QuietStandardOutput {
public:
    QuietStandardOutput() {
        std::fflush(stdout);
        saved_ = dup(STDOUT_FILENO);
        const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (saved_ >= 0 && null >= 0) dup2(null, STDOUT_FILENO);
        if (null >= 0) close(null);
    }
    ~QuietStandardOutput() {
        std::fflush(stdout);
        if (saved_ >= 0) {
            dup2(saved_, STDOUT_FILENO);
            close(saved_);
        }
    }
    QuietStandardOutput(const QuietStandardOutput &) = delete;
    QuietStandardOutput &operator=(const QuietStandardOutput &) = delete;

private:
    int saved_ = -1;
};

}  // namespace

Session::Session(const Connection &connection, const sim::Simulator *simulator)
    : port_(-1), node_(connection.node) {
    const std::string name = simulator != nullptr ? simulator->DevicePath() : connection.port;
    port_ = Check("ZARN_OpenConnection", ZARN_OpenConnection(name.c_str()));
}

Session::~Session() {
    if (port_ >= 0) ZARN_CloseConnection(port_);
}

void Session::ReadDeviceData(TableFileValues &table, int32_t &identifier, bool showListing) {
    int16_t result = 0;
    if (showListing) {
        result = ZARN_GetDeviceData(port_, node_, table.data(), &identifier);
    } else {
        QuietStandardOutput quiet;
        result = ZARN_GetDeviceData(port_, node_, table.data(), &identifier);
    }
    Check("ZARN_GetDeviceData", result);
}

TableFileValues Session::Table(const std::string &tableFile) {
    TableFileValues table{};
    if (!tableFile.empty()) {
        std::string error;
        if (!ReadTableFile(tableFile, table, error)) throw Failure(error);
        return table;
    }
    int32_t identifier = 0;
    ReadDeviceData(table, identifier, false);
    return table;
}

}  // namespace zarnex::tool
