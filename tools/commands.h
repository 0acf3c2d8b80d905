// The tool's commands. Each stands in a file of its own (*_command.cpp),
// with the function that adds it to the application and what it runs. A
// command that works on the instrument runs against an open session and
// writes its results to standard output, progress to standard error; a
// failure throws. Between library calls each stops when a stop signal has
// come (Interrupted).
#pragma once

#include "tool_context.h"

namespace CLI {
class App;
}

namespace zarnex::tool {

void AddInfoCommand(CLI::App &app, ToolContext &context);
void AddHomeCommand(CLI::App &app, ToolContext &context);
void AddGotoCommand(CLI::App &app, ToolContext &context);
void AddWhereCommand(CLI::App &app, ToolContext &context);
void AddPositionCommand(CLI::App &app, ToolContext &context);
void AddMoveCommand(CLI::App &app, ToolContext &context);
void AddStatusCommand(CLI::App &app, ToolContext &context);
void AddScanCommand(CLI::App &app, ToolContext &context);
void AddConvertCommand(CLI::App &app, ToolContext &context);
void AddDemoCommand(CLI::App &app, ToolContext &context);
void AddTapCommand(CLI::App &app, ToolContext &context);

}  // namespace zarnex::tool
