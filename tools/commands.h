// The tool's commands. Each runs against an open session and writes its
// results to standard output, progress to standard error; a failure throws.
// Between library calls each stops when a stop signal has come (Interrupted).
#pragma once

#include <cstddef>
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

// The wavelengths the library moves to, and the largest node number it
// moves on.
inline constexpr double kLowestWavelength = 200.0;
inline constexpr double kHighestWavelength = 1000.0;
inline constexpr uint16_t kHighestWavelengthNode = 255;

// The identifiers the library accepts as an instrument's.
inline constexpr int32_t kLowestIdentifier = 65610000;
inline constexpr int32_t kHighestIdentifier = 65619999;

// The wavelength of table entry k: the table has one entry every 10
// wavelength units from 200.
inline constexpr double GridWavelength(size_t k) { return kLowestWavelength + 10.0 * static_cast<double>(k); }

// Throws a UsageError unless `wavelength` lies from 200 to 1000 and `node`
// is one the library's wavelength moves take; `what` names the argument.
void CheckWavelength(const std::string &what, double wavelength);
void CheckWavelengthNode(uint16_t node);

struct InfoOptions {
    std::string saveFile;
    bool listing = false;
};
void Info(Session &session, const InfoOptions &options);

void Home(Session &session, double timeoutS);
void Goto(Session &session, double wavelength, const CalibrationTable &table, double timeoutS);
void Where(Session &session, const CalibrationTable &table);
void Position(Session &session);
void Move(Session &session, int32_t position, bool wait, double timeoutS);
// Moves, waits until the controller reports the position reached and
// answers the position read back, which must be the target (else a Failure).
int32_t MoveAndWait(Session &session, int32_t position, double timeoutS);
void Status(Session &session);

// The position and the wavelength read back after a wavelength move to
// `wavelength`, checked: the position must be the move's target (read once
// more after the controller reports it reached, for a controller that
// answered the move late) and the wavelength that of the position; a
// Failure named `what` otherwise.
struct ReadBack {
    int32_t position;
    double wavelength;
};
ReadBack CheckedReadBack(Session &session, const std::string &what, const CalibrationTable &table, double wavelength,
                         double timeoutS);

// Scans above this many points only when asked to (--yes).
inline constexpr long kLargeScanPoints = 10000;

struct ScanOptions {
    double from = 0;
    double to = 0;
    double step = 0;
    uint32_t dwellMs = 0;
    std::string csvFile;  // "-": standard output
    double timeoutS = kDefaultMotionTimeoutS;  // for each point's move
    bool yes = false;     // a large scan is meant
};
// The number of points of a scan, once it is checked: throws a UsageError
// for a scan that leads nowhere, leaves the wavelength range, does not
// advance, or is large and not confirmed.
long CheckScan(const ScanOptions &options);
void Scan(Session &session, const ScanOptions &options, const CalibrationTable &table);

// Converts offline through a table file; answers false when any value was
// refused (each refusal stands in its value's place in the output).
bool Convert(const TableChoice &table, bool toPosition, const std::vector<std::string> &values);

void Demo(Session &session);

}  // namespace zarnex::tool
