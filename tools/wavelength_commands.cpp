// Device data and wavelengths from the shell.
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <thread>

#include "commands.h"
#include "format.h"
#include "progress.h"
#include "results.h"
#include "zarnexlib.h"

namespace zarnex::tool {

namespace {

// Scan points are the decimal values a user means by FROM + i * STEP, not
// what binary arithmetic makes of the sum.
double ScanPoint(double from, double step, long i) {
    char text[64];
    std::snprintf(text, sizeof text, "%.9f", from + static_cast<double>(i) * step);
    return std::strtod(text, nullptr);
}

}  // namespace

void Info(Session &session, const InfoOptions &options) {
    TableFileValues table{};
    int32_t identifier = 0;
    session.ReadDeviceData(table, identifier, options.listing);
    if (options.listing) std::cout << "\n";
    std::cout << "identifier: " << identifier << "\n";
    for (size_t k = 0; k < table.size(); ++k) {
        std::cout << std::setw(6) << FormatWavelength(200.0 + 10.0 * static_cast<double>(k)) << "  "
                  << table[k] << "\n";
    }
    if (!options.saveFile.empty()) {
        std::string error;
        if (!WriteTableFile(options.saveFile, table, error)) throw Failure(error);
        std::cerr << "table saved to " << options.saveFile << "\n";
    }
}

void Goto(Session &session, double wavelength, const TableFileValues &table) {
    Check("ZARN_SetWavelength", ZARN_SetWavelength(session.Port(), session.Node(), wavelength, table.data()));
    std::cout << FormatWavelength(ZARN_GetWavelength(session.Port(), session.Node(), table.data())) << "\n";
}

void Where(Session &session, const TableFileValues &table) {
    std::cout << FormatWavelength(ZARN_GetWavelength(session.Port(), session.Node(), table.data())) << "\n";
}

void CheckScan(const ScanOptions &options) {
    if (!(options.step != 0.0) || !std::isfinite(options.step) || !std::isfinite(options.from) ||
        !std::isfinite(options.to) || (options.to - options.from) / options.step < 0.0) {
        throw UsageError("scan: STEP must lead from FROM to TO");
    }
}

void Scan(Session &session, const ScanOptions &options, const TableFileValues &table) {
    const long points = static_cast<long>(std::floor((options.to - options.from) / options.step + 1e-9)) + 1;

    std::ofstream csv;
    if (!options.csvFile.empty()) {
        csv.open(options.csvFile);
        if (!csv) throw Failure("cannot write " + options.csvFile);
        csv << "wavelength_set,wavelength_read,position,seconds\n";
    }
    std::cout << "     set      read  position  seconds\n";
    Progress progress(points);
    const auto start = std::chrono::steady_clock::now();
    for (long i = 0; i < points; ++i) {
        const double w = ScanPoint(options.from, options.step, i);
        Check("ZARN_SetWavelength", ZARN_SetWavelength(session.Port(), session.Node(), w, table.data()));
        if (options.dwellMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(options.dwellMs));
        const double read = ZARN_GetWavelength(session.Port(), session.Node(), table.data());
        const int32_t position = ZARN_GetPosition(session.Port(), session.Node());
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

        progress.Clear();
        std::cout << std::setw(8) << FormatWavelength(w) << "  " << std::setw(8) << FormatWavelength(read) << "  "
                  << std::setw(8) << position << "  " << std::fixed << std::setprecision(2) << std::setw(7)
                  << seconds << std::defaultfloat << "\n"
                  << std::flush;
        if (csv) {
            csv << FormatWavelength(w) << "," << FormatWavelength(read) << "," << position << "," << std::fixed
                << std::setprecision(3) << seconds << std::defaultfloat << "\n";
        }
        progress.Step(i + 1);
    }
    progress.Clear();
}

}  // namespace zarnex::tool
