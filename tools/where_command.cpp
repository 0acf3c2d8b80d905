// where: the wavelength read back at the motor's position.
#include <iostream>
#include <memory>

#include <CLI/CLI.hpp>

#include "client/limits.h"
#include "client/hearing.h"
#include "command_options.h"
#include "commands.h"
#include "number_text.h"
#include "table_refusal.h"
#include "zarnexlib.h"

namespace zarnex::tool {

namespace {

void Where(Session &session, const CalibrationTable &table) {
    // Made before the wavelength is read and checked after it, so that the check covers that read.
    const client::Reading reading(session.Controller());
    const double wavelength = session.Controller().wavelength(table.values);
    // Must come before the output: if the check throws, no wavelength reaches standard output.
    session.CheckReading(reading.Check());
    std::cout << FormatWavelength(wavelength) << "\n";
    // The position is fetched only for the warning, by a separate query after the wavelength's.
    if (!client::WavelengthInRange(wavelength)) {
        WarnIfOutsideTable(wavelength, session.Controller().position(), table.values, "");
    }
}

}  // namespace

void AddWhereCommand(CLI::App &app, ToolContext &context) {
    // Shared with the callback, which runs after this function has returned; context is captured
    // by reference and must outlive the parsing.
    auto table = std::make_shared<TableChoice>();
    auto *command = app.add_subcommand(
        "where", "read the current wavelength in nm (190.0 below the table's range, 1010.0 above it)");
    AddTableOptions(*command, *table, true);
    command->footer(kInstrumentFooter);
    command->callback([table, &context] {
        RunOnInstrument(context.connection, context.stop,
                        [&](Session &session) { Where(session, session.Table(*table)); });
    });
}

}  // namespace zarnex::tool
