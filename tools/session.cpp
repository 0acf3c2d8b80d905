#include "session.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <iostream>

#include "format.h"
#include "open_failure.h"
#include "results.h"
#include "sim/simulator.h"
#include "zarnexlib.h"

namespace zarnex::tool {

namespace {

// The most by which neighbouring table entries may differ, upwards and
// downwards, in position units: the interpolation's increments are signed
// 16-bit numbers.
constexpr int64_t kLargestStepUp = 33098;
constexpr int64_t kLargestStepDown = 33100;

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

std::string EntryName(size_t k) {
    return "entry " + std::to_string(k) + " (" + FormatWavelength(200.0 + 10.0 * static_cast<double>(k)) + ")";
}

// The first fault of `table` as the conversions see it, or empty.
std::string TableFault(const TableFileValues &table) {
    for (size_t k = 1; k < table.size(); ++k) {
        const int64_t previous = table[k - 1];
        const int64_t entry = table[k];
        const int64_t step = entry - previous;
        if (step > kLargestStepUp || -step > kLargestStepDown) {
            return EntryName(k) + " is " + std::to_string(entry) + ", " + std::to_string(step > 0 ? step : -step) +
                   (step > 0 ? " above " : " below ") + EntryName(k - 1) + "'s " + std::to_string(previous) +
                   "; neighbouring entries may differ by at most " + std::to_string(kLargestStepUp) + " upwards and " +
                   std::to_string(kLargestStepDown) + " downwards";
        }
        if (std::llabs(entry) <= std::llabs(previous)) {
            return EntryName(k) + " is " + std::to_string(entry) + ", whose magnitude is not above that of " +
                   EntryName(k - 1) + ", " + std::to_string(previous) +
                   "; the magnitudes must increase from entry to entry";
        }
    }
    return {};
}

}  // namespace

void CheckTable(const TableFileValues &table, const std::string &source, bool force) {
    const std::string fault = TableFault(table);
    if (fault.empty()) return;
    if (!force) {
        throw Failure("the calibration table from " + source + " cannot be used: " + fault +
                      " (--force-table uses it anyway)");
    }
    std::cerr << "zarnex: warning: the calibration table from " << source << " is used as --force-table asks, "
              << "although " << fault << "; its conversions may be wrong\n";
}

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

void Session::ReadDeviceData(TableFileValues &table, int32_t &identifier, bool showListing) {
    CapturedStandardOutput captured;
    const int16_t result = ZARN_GetDeviceData(port_, node_, table.data(), &identifier);
    const std::string listing = captured.Restore();
    if (showListing) {
        std::cout << (isatty(STDOUT_FILENO) != 0 ? ForTerminal(listing) : listing) << std::flush;
    }
    Check("ZARN_GetDeviceData", result);
    CheckStop("after reading the device data");
}

CalibrationTable Session::Table(const TableChoice &choice) {
    CalibrationTable table;
    if (!choice.file.empty()) {
        std::string error;
        if (!ReadTableFile(choice.file, table.values, error)) throw Failure(error);
        table.source = "file " + choice.file;
    } else {
        ReadDeviceData(table.values, table.identifier, false);
        table.source = "the controller";
    }
    CheckTable(table.values, table.source, choice.force);
    return table;
}

}  // namespace zarnex::tool
