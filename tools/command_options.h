// The options and the help text that several commands share.
#pragma once

#include <string>

#include <CLI/CLI.hpp>

#include "session.h"

namespace zarnex::tool {

// At the end of the help of every command that works on the instrument.
extern const char kInstrumentFooter[];

// --table FILE (with `fromController`: the table is otherwise read from the
// controller; without, the option is required) and --force-table.
void AddTableOptions(CLI::App &command, TableChoice &table, bool fromController);
// --force-table alone.
void AddForceTableFlag(CLI::App &command, TableChoice &table);
// --timeout SECONDS, for `what` ("the move", "the homing run").
void AddTimeoutOption(CLI::App &command, double &timeoutS, const std::string &what);

}  // namespace zarnex::tool
