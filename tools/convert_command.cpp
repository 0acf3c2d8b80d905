// Offline conversion through a table file, with no port, through the
// conversion library: the same arithmetic the library uses for its wavelength
// moves and read-backs.
#include <iostream>
#include <memory>
#include <vector>

#include <CLI/CLI.hpp>
#include <limits>
#include <string>

#include "client/wavelength_read_back.h"
#include "command_options.h"
#include "commands.h"
#include "errors.h"
#include "formats/table_file.h"
#include "number_text.h"
#include "table_refusal.h"
#include "zarnexconv.h"

namespace zarnex::tool {

namespace {

std::string Trim(const std::string &text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) return "";
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// One value's result, or the reason it is refused.
std::string ConvertOne(const formats::TableFileValues &table, bool toPosition, const std::string &text) {
    if (toPosition) {
        const std::optional<double> w = ParseDouble(text);
        if (!w) return "error: '" + text + "' is not a wavelength";
        // The conversion is defined on the table's range only, as the
        // library's wavelength moves refuse everything else.
        int32_t position = 0;
        if (ZARN_WavelengthToPosition(*w, table.data(), &position) != 1) {
            return "error: " + text + " is outside 200.0 to 1000.0";
        }
        return std::to_string(position);
    }
    const std::optional<long long> p = ParseInteger(text);
    if (!p || *p < std::numeric_limits<int32_t>::min() || *p > std::numeric_limits<int32_t>::max()) {
        return "error: '" + text + "' is not a position (a signed 32-bit whole number)";
    }
    double wavelength = 0;
    // Answers 1 for every position: the table and the result are this
    // function's own.
    ZARN_PositionToWavelength(static_cast<int32_t>(*p), table.data(), &wavelength);
    WarnIfOutsideTable(wavelength, static_cast<int32_t>(*p), table, "");
    return FormatWavelength(wavelength);
}

// Converts offline through a table file; answers false when any value was
// refused (each refusal stands in its value's place in the output).
bool Convert(const TableChoice &tableChoice, bool toPosition, const std::vector<std::string> &values) {
    formats::TableFileValues table{};
    std::string error;
    if (!formats::ReadTableFile(tableChoice.file, table, error)) throw Failure(error);
    // The same check as before a move: a table the read-back cannot search
    // gives conversions that no move would make.
    CheckTable(table, "file " + tableChoice.file, tableChoice.force, client::WayOutHint(kForceTable));

    bool allConverted = true;
    const auto one = [&](const std::string &value) {
        const std::string result = ConvertOne(table, toPosition, Trim(value));
        if (result.rfind("error:", 0) == 0) allConverted = false;
        std::cout << result << "\n";
    };
    if (!values.empty()) {
        for (const std::string &value : values) one(value);
    } else {
        std::string line;
        // A blank line (the one after a last value, or between groups) asks
        // for nothing.
        while (std::getline(std::cin, line)) {
            if (!Trim(line).empty()) one(line);
        }
    }
    return allConverted;
}

struct ConvertOptions {
    TableChoice table;
    std::string direction;
    std::vector<std::string> values;
};

constexpr char kConvertFooter[] =
    "Works offline, on the table file alone, with the library's own conversions; opens no port. The table is "
    "checked as before a move.";

}  // namespace

void AddConvertCommand(CLI::App &app, ToolContext &context) {
    auto options = std::make_shared<ConvertOptions>();
    auto *command = app.add_subcommand(
        "convert", "convert wavelengths to positions or back through a table file, with no port");
    AddTableOptions(*command, options->table, false);
    command->add_option("DIRECTION", options->direction, "to-position or to-wavelength")
        ->required()
        ->check(CLI::IsMember({"to-position", "to-wavelength"}));
    command->add_option("VALUES", options->values, "values to convert (default: one per line from standard input)");
    command->footer(kConvertFooter);
    command->callback([options, &context] {
        CheckConnection(context.connection);
        if (!Convert(options->table, options->direction == "to-position", options->values)) context.status = 1;
    });
}

}  // namespace zarnex::tool
