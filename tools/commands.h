// The tool's commands. Each runs against an open session and writes its
// results to standard output, progress to standard error; a failure throws.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "session.h"

namespace zarnex::tool {

// A usage error found after parsing: exit status 2.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// How long the tool lets a motion or a homing run take before it gives up,
// in seconds.
inline constexpr double kDefaultMotionTimeoutS = 600.0;

struct InfoOptions {
    std::string saveFile;
    bool listing = false;
};
void Info(Session &session, const InfoOptions &options);

void Home(Session &session, double timeoutS);
void Goto(Session &session, double wavelength, const TableFileValues &table);
void Where(Session &session, const TableFileValues &table);
void Position(Session &session);
void Move(Session &session, int32_t position, bool wait, double timeoutS);
// Moves, waits until the controller reports the position reached and
// answers the position it reports then.
int32_t MoveAndWait(Session &session, int32_t position, double timeoutS);
void Status(Session &session);

struct ScanOptions {
    double from = 0;
    double to = 0;
    double step = 0;
    uint32_t dwellMs = 0;
    std::string csvFile;
};
// Throws a UsageError for a scan that leads nowhere; Scan expects it checked.
void CheckScan(const ScanOptions &options);
void Scan(Session &session, const ScanOptions &options, const TableFileValues &table);

// Converts offline through a table file; answers false when any value was
// refused (each refusal stands in its value's place in the output).
bool Convert(const std::string &tableFile, bool toPosition, const std::vector<std::string> &values);

void Demo(Session &session);

}  // namespace zarnex::tool
