// scan: wavelengths stepped through, each point checked and written as a row
// of a table and, if asked, of a CSV file.
#pragma once

#include <cstdint>
#include <string>

#include "client/wait.h"
#include "commands.h"
#include "session.h"

namespace zarnex::tool {

// Scans above this many points only when asked to (--yes).
inline constexpr long kLargeScanPoints = 10000;

struct ScanOptions {
    double from = 0;
    double to = 0;
    double step = 0;
    uint32_t dwellMs = 0;
    std::string csvFile;                       // "-": standard output
    double timeoutS = client::kDefaultMotionTimeoutS;  // for each point's move
    bool yes = false;                          // a large scan is meant
    TableChoice table;
};

// The number of points of a scan, once it is checked: throws a UsageError
// for a scan that leads nowhere, leaves the wavelength range, does not
// advance, or is large and not confirmed.
long CheckScan(const ScanOptions &options);
void Scan(Session &session, const ScanOptions &options, const CalibrationTable &table);

}  // namespace zarnex::tool
