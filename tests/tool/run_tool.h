// Runs the zarnex tool as a child process in a session of its own (no
// controlling terminal, so no message waits for Enter) and collects what it
// wrote and how it ended.
#pragma once

#include <string>
#include <vector>

struct ToolRun {
    int status = -1;  // exit status, or -1 when it did not exit normally
    std::string out;
    std::string err;
};

ToolRun RunTool(const std::vector<std::string> &args, const std::string &input = "");
