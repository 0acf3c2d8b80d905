// info: the device identifier and the calibration table, read from the
// controller, and the listing they came in.
#include <iomanip>
#include <iostream>
#include <memory>

#include <CLI/CLI.hpp>

#include "client/table_check.h"
#include "command_options.h"
#include "commands.h"
#include "errors.h"
#include "formats/table_file.h"
#include "number_text.h"

namespace zarnex::tool {

namespace {

// An empty saveFile means that no table file is written.
struct InfoOptions {
    std::string saveFile;
    bool listing = false;
};

// Reads everything from the controller first, then prints, then saves. A file that cannot be
// written therefore ends the command with a Failure after the table has already been shown.
void Info(Session &session, const InfoOptions &options) {
    client::Table table{};
    int32_t identifier = 0;
    session.ReadDeviceData(table, identifier, options.listing);
    std::cout << "identifier: " << identifier << "\n";
    for (size_t k = 0; k < table.size(); ++k) {
        // Six columns fit "1000.0", so "200.0" gets one leading space and the decimal points line
        // up; setw holds for the next item alone, leaving the position unpadded.
        std::cout << std::setw(6) << FormatWavelength(client::GridWavelength(k)) << "  "
                  << table[k] << "\n";
    }
    if (!options.saveFile.empty()) {
        std::string error;
        if (!formats::WriteTableFile(options.saveFile, table, error)) throw Failure(error);
        // Sent to standard error, so redirected standard output does not pick up this message.
        std::cerr << "table saved to " << options.saveFile << "\n";
    }
}

}  // namespace

void AddInfoCommand(CLI::App &app, ToolContext &context) {
    auto options = std::make_shared<InfoOptions>();
    auto *command = app.add_subcommand("info", "show the device identifier and the calibration table");
    command->add_option("--save", options->saveFile, "write the table to this file");
    command->add_flag("--listing", options->listing, "also show the controller's program listing");
    command->footer(kInstrumentFooter);
    // The callback's copy of the pointer keeps the options alive until the parse runs it; context
    // is held by reference and belongs to main.
    command->callback([options, &context] {
        RunOnInstrument(context.connection, context.stop, [&](Session &session) { Info(session, *options); });
    });
}

}  // namespace zarnex::tool
