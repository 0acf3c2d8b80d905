// Device data and wavelengths from the shell.
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <thread>

#include "bounded_call.h"
#include "zarnexconv.h"
#include "commands.h"
#include "format.h"
#include "motion_wait.h"
#include "progress.h"
#include "results.h"
#include "table_check.h"
#include "zarnexlib.h"

namespace zarnex::tool {

namespace {

// The library approaches every wavelength from this many position units
// above its target.
constexpr int64_t kApproachOffset = 1200;

// Scan points are written with this many decimals; a step below their
// resolution would not advance.
constexpr int kScanDecimals = 9;
constexpr double kSmallestScanStep = 1e-9;
// What one scan point takes besides its dwell, in seconds: the two stages of
// the move with their status queries, the read-backs, and a short move.
// Only for the estimate shown before a large scan.
constexpr double kScanPointSeconds = 2.2;
// Point counts are worked out in doubles and held in a long only below this.
constexpr double kMostScanPoints = 1e15;

// Scan points are the decimal values a user means by FROM + i * STEP, not
// what binary arithmetic makes of the sum.
double ScanPoint(double from, double step, long i) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", kScanDecimals, from + static_cast<double>(i) * step);
    return std::strtod(text, nullptr);
}

// The position the library moves to for `wavelength`, and the one it
// approaches from.
int32_t Target(const CalibrationTable &table, double wavelength) {
    int32_t position = 0;
    const int32_t result = ZARN_WavelengthToPosition(wavelength, table.values.data(), &position);
    if (result != 1) throw Failure("ZARN_WavelengthToPosition answered " + std::to_string(result));
    return position;
}

// The wavelength the library reads back at `position`, to check its answer.
double WavelengthAt(const CalibrationTable &table, int32_t position) {
    double wavelength = 0;
    const int32_t result = ZARN_PositionToWavelength(position, table.values.data(), &wavelength);
    if (result != 1) throw Failure("ZARN_PositionToWavelength answered " + std::to_string(result));
    return wavelength;
}

// Moves through the library's wavelength move, which cannot be interrupted
// from inside, with the tool able to give up on it.
void SetWavelength(Session &session, const std::string &what, double wavelength, const CalibrationTable &table,
                   double timeoutS) {
    const int32_t port = session.Port();
    const uint16_t node = session.Node();
    const int32_t *values = table.values.data();
    Check("ZARN_SetWavelength", RunBounded(session, what, timeoutS, [=] {
              return static_cast<int32_t>(ZARN_SetWavelength(port, node, wavelength, values));
          }));
}

// The position after a wavelength move to `target`. The library ends the
// move's final wait at the first status reply that reads "reached", 20 ms
// after the final move; a controller whose answer to that move comes later
// has it collected as that reply, and the motor may still be on its way. So
// a position that is not the target is read once more, after the move's
// answer has had its time and the controller has reported the position
// reached.
int32_t SettledPosition(Session &session, const StageDisplay &display, int32_t target, double timeoutS) {
    const int32_t read = ZARN_GetPosition(session.Port(), session.Node());
    if (read == target) return read;
    session.CheckStop("after the move to " + std::to_string(target));
    PauseForMoveAnswer();
    WaitFor(session, display, "final move", timeoutS,
            [&] { return ZARN_PositionReached(session.Port(), session.Node()) == 1; });
    return ZARN_GetPosition(session.Port(), session.Node());
}

}  // namespace

ReadBack CheckedReadBack(Session &session, const std::string &what, const CalibrationTable &table, double wavelength,
                         double timeoutS) {
    const int32_t target = Target(table, wavelength);
    const StageDisplay display;
    const int32_t position = SettledPosition(session, display, target, timeoutS);
    display.Clear();
    CheckReadBack(what, position, target);
    session.CheckStop(what);
    const double read = ZARN_GetWavelength(session.Port(), session.Node(), table.values.data());
    if (read != WavelengthAt(table, position)) {
        throw Failure(what + ": the wavelength read back, " + FormatWavelength(read) +
                      ", is not that of the position read back just before, " + std::to_string(position) +
                      "; likely causes: " + kMismatchCauses);
    }
    return {position, read};
}

namespace {

// The local time now in ISO 8601, with its offset from UTC.
std::string IsoTimeNow() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[40];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S%z", &local);
    std::string out(text);
    // strftime writes +0200; ISO 8601's extended form, as the date and time
    // are, has +02:00.
    if (out.size() >= 5) out.insert(out.size() - 2, ":");
    return out;
}

std::string ScanHeader(const CalibrationTable &table) {
    const std::string instrument = table.identifier != 0
                                       ? "instrument " + std::to_string(table.identifier)
                                       : "instrument identifier not read (the table is given)";
    return "# zarnex scan; " + instrument + "; table from " + table.source + "; started " + IsoTimeNow() +
           "; units: wavelength_set and wavelength_read in wavelength units, position in the controller's "
           "position units, seconds since the start in s\n"
           "wavelength_set,wavelength_read,position,seconds\n";
}

}  // namespace

void CheckWavelength(const std::string &what, double wavelength) {
    if (!(wavelength >= kLowestWavelength && wavelength <= kHighestWavelength)) {
        throw UsageError(what + " " + FormatWavelength(wavelength) + " is outside " +
                         FormatWavelength(kLowestWavelength) + " to " + FormatWavelength(kHighestWavelength));
    }
}

void CheckWavelengthNode(uint16_t node) {
    if (node > kHighestWavelengthNode) {
        throw UsageError("wavelength moves take node numbers up to " + std::to_string(kHighestWavelengthNode) +
                         ", not " + std::to_string(node));
    }
}

void Info(Session &session, const InfoOptions &options) {
    formats::TableFileValues table{};
    int32_t identifier = 0;
    session.ReadDeviceData(table, identifier, options.listing);
    std::cout << "identifier: " << identifier << "\n";
    for (size_t k = 0; k < table.size(); ++k) {
        std::cout << std::setw(6) << FormatWavelength(GridWavelength(k)) << "  "
                  << table[k] << "\n";
    }
    if (!options.saveFile.empty()) {
        std::string error;
        if (!formats::WriteTableFile(options.saveFile, table, error)) throw Failure(error);
        std::cerr << "table saved to " << options.saveFile << "\n";
    }
}

void Goto(Session &session, double wavelength, const CalibrationTable &table, double timeoutS) {
    const std::string name = FormatWavelength(wavelength);
    const int32_t target = Target(table, wavelength);
    const int64_t approach = int64_t{target} + kApproachOffset;
    if (approach > INT32_MAX) {
        throw Failure("the approach to " + name + " lies beyond the largest position, " + std::to_string(INT32_MAX));
    }
    // The approach is made here, with the raw exports, so that it can be shown
    // and stopped; the library's wavelength move then finds the motor there,
    // ends its own approach at once and makes the final move from above.
    const Clock::time_point start = Clock::now();
    const StageDisplay display;
    Check("ZARN_SetPosition", ZARN_SetPosition(session.Port(), session.Node(), static_cast<int32_t>(approach)));
    session.CheckStop("after starting the approach to " + name);
    PauseForMoveAnswer();
    WaitFor(session, display, "approach", timeoutS,
            [&] { return ZARN_PositionReached(session.Port(), session.Node()) == 1; });
    display.Show("final move");
    SetWavelength(session, "final move", wavelength, table, timeoutS - SecondsSince(start));
    session.CheckStop("after the move to " + name);
    const ReadBack read = CheckedReadBack(session, "goto " + name, table, wavelength, timeoutS - SecondsSince(start));
    display.Done("goto " + name);
    std::cout << FormatWavelength(read.wavelength) << "\n";
}

void Where(Session &session, const CalibrationTable &table) {
    const double wavelength = ZARN_GetWavelength(session.Port(), session.Node(), table.values.data());
    std::cout << FormatWavelength(wavelength) << "\n";
    if (wavelength < kLowestWavelength || wavelength > kHighestWavelength) {
        WarnIfOutsideTable(wavelength, ZARN_GetPosition(session.Port(), session.Node()), table.values,
                           " (a controller that does not answer reads as position 0 as well)");
    }
}

long CheckScan(const ScanOptions &options) {
    CheckWavelength("scan: FROM", options.from);
    CheckWavelength("scan: TO", options.to);
    if (!std::isfinite(options.step) || options.step == 0.0 ||
        (options.to - options.from) / options.step < 0.0) {
        throw UsageError("scan: STEP must lead from FROM to TO");
    }
    if (std::fabs(options.step) < kSmallestScanStep) {
        throw UsageError("scan: the step " + FormatWavelength(options.step) +
                         " is too small for the points to advance (the smallest is 0.000000001)");
    }
    const double count = std::floor((options.to - options.from) / options.step + 1e-9) + 1.0;
    if (!(count < kMostScanPoints)) throw UsageError("scan: too many points");
    const long points = static_cast<long>(count);
    if (points > 1 && ScanPoint(options.from, options.step, 1) == ScanPoint(options.from, options.step, 0)) {
        throw UsageError("scan: the step " + FormatWavelength(options.step) + " is too small for the points to advance");
    }
    if (points > kLargeScanPoints && !options.yes) {
        const double seconds = count * (kScanPointSeconds + options.dwellMs / 1000.0);
        throw UsageError("scan: " + std::to_string(points) + " points would take about " + FormatDuration(seconds) +
                         "; give --yes to run a scan of more than " + std::to_string(kLargeScanPoints) + " points");
    }
    return points;
}

void Scan(Session &session, const ScanOptions &options, const CalibrationTable &table) {
    const long points = CheckScan(options);

    // With the CSV on standard output, the table for a person goes to
    // standard error.
    const bool csvToStandardOutput = options.csvFile == "-";
    std::ofstream csvFile;
    if (!options.csvFile.empty() && !csvToStandardOutput) {
        csvFile.open(options.csvFile);
        if (!csvFile) throw Failure("cannot write " + options.csvFile);
    }
    std::ostream *csv = csvToStandardOutput ? &std::cout : (csvFile.is_open() ? &csvFile : nullptr);
    std::ostream &rows = csvToStandardOutput ? std::cerr : std::cout;
    // Header and every row are flushed as they are written, so that a scan
    // stopped at any point leaves all it measured in the file.
    if (csv != nullptr) *csv << ScanHeader(table) << std::flush;
    rows << "     set      read  position  seconds\n" << std::flush;

    Progress progress(points);
    const auto start = std::chrono::steady_clock::now();
    long done = 0;
    const auto soFar = [&] { return "after " + std::to_string(done) + " of " + std::to_string(points) + " points"; };
    for (long i = 0; i < points; ++i) {
        session.CheckStop(soFar());
        const double w = ScanPoint(options.from, options.step, i);
        const std::string name = FormatWavelength(w);
        SetWavelength(session, "move to " + name, w, table, options.timeoutS);
        session.CheckStop(soFar());
        if (options.dwellMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(options.dwellMs));
        session.CheckStop(soFar());
        progress.Clear();
        const auto [position, read] =
            CheckedReadBack(session, "scan point " + name + ", " + soFar(), table, w, options.timeoutS);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

        rows << std::setw(8) << name << "  " << std::setw(8) << FormatWavelength(read) << "  " << std::setw(8)
             << position << "  " << std::fixed << std::setprecision(2) << std::setw(7) << seconds
             << std::defaultfloat << "\n"
             << std::flush;
        if (csv != nullptr) {
            *csv << name << "," << FormatWavelength(read) << "," << position << "," << std::fixed
                 << std::setprecision(3) << seconds << std::defaultfloat << "\n"
                 << std::flush;
        }
        ++done;
        progress.Step(done);
    }
    progress.Clear();
}

}  // namespace zarnex::tool
