#include "scan_command.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <memory>
#include <thread>

#include <CLI/CLI.hpp>

#include "command_options.h"
#include "errors.h"
#include "formats/number_options.h"
#include "number_text.h"
#include "progress.h"
#include "wavelength_move.h"
#include "zarnexlib.h"

namespace zarnex::tool {

namespace {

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
           "; units: wavelength_set and wavelength_read in nm, position in the controller's "
           "position units, seconds since the start in s\n"
           "wavelength_set,wavelength_read,position,seconds\n";
}

}  // namespace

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
        // The move shows its own stage and time in the bar's place.
        progress.Clear();
        SetWavelength(session, "move to " + name, w, table, options.timeoutS);
        session.CheckStop(soFar());
        if (options.dwellMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(options.dwellMs));
        session.CheckStop(soFar());
        progress.Clear();
        const auto [position, read] =
            CheckedReadBack(session, "scan point " + name + ", " + soFar(), soFar(), table, w, options.timeoutS);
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

void AddScanCommand(CLI::App &app, ToolContext &context) {
    auto scan = std::make_shared<ScanOptions>();
    const CLI::Validator number = formats::DecimalNumber();
    auto *command = app.add_subcommand("scan", "step through wavelengths, checking each point read back");
    command->add_option("FROM", scan->from, "first wavelength in nm")->required()->check(number);
    command->add_option("TO", scan->to, "last wavelength in nm")->required()->check(number);
    command->add_option("STEP", scan->step, "step between wavelengths in nm")->required()->check(number);
    command->add_option("--dwell", scan->dwellMs, "milliseconds to stay at each wavelength")
        ->check(formats::WholeNumber(0, UINT32_MAX));
    command->add_option("--csv", scan->csvFile, "also write the rows to this CSV file ('-': standard output)");
    command->add_flag("--yes", scan->yes, "run a scan of more than 10000 points");
    AddTableOptions(*command, scan->table, true);
    AddTimeoutOption(*command, scan->timeoutS, "each point's move");
    command->footer(kInstrumentFooter);
    command->callback([scan, &context] {
        // Refused before the port is opened, the table read or anything moved.
        CheckScan(*scan);
        CheckWavelengthNode(context.connection.node);
        RunOnInstrument(context.connection, context.stop,
                        [&](Session &session) { Scan(session, *scan, session.Table(scan->table)); });
    });
}

}  // namespace zarnex::tool
