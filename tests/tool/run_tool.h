// Runs the zarnex tool (or the simulator) as a child process in a session of
// its own (no controlling terminal, so no message waits for Enter) and
// collects what it wrote and how it ended.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

struct ToolRun {
    int status = -1;  // exit status, or -1 when it did not exit normally
    std::string out;
    std::string err;
    double cpuSeconds = 0;  // user and system time of the program, RunProgram and RunTool only
};

ToolRun RunTool(const std::vector<std::string> &args, const std::string &input = "");
// The same for another program, e.g. the simulator.
ToolRun RunProgram(const std::string &program, const std::vector<std::string> &args, const std::string &input = "");

// The tool on a pseudo-terminal of its own, as a user at a terminal runs
// it: standard output and error both go to the terminal, whose output is
// answered here (with the terminal's own line-end translation).
ToolRun RunToolOnTerminal(const std::vector<std::string> &args);

// A user other than root for the checks that root would pass by its
// privileges: nobody, when the tests run as root; -1 (stay who we are)
// otherwise.
uid_t OtherUser();
gid_t OtherGroup();

// A child that runs on while the test talks to it.
struct RunningChild {
    pid_t pid = -1;
    int out = -1;  // its standard output and error, read ends
    int err = -1;
};
// Starts `program` with `args`, as OtherUser() when `asOtherUser`.
RunningChild Start(const std::string &program, const std::vector<std::string> &args, bool asOtherUser);
// Reads from `fd` into `text` until `text` holds `count` line ends, at most
// `timeoutMs`; answers whether it did.
bool ReadLines(int fd, std::string &text, size_t count, int timeoutMs);
// Waits for the child's end, at most `timeoutMs`, collecting the rest of its
// output; answers its exit status, or -1 (it is killed then).
int Finish(RunningChild &child, std::string &out, std::string &err, int timeoutMs);
// Whether the child is still running after `ms`.
bool StillRunningAfter(const RunningChild &child, int ms);
// Whether OtherUser() can open `path` for reading and writing, as a program
// opens a serial port; the errno text when not.
std::string OpenAsOtherUser(const std::string &path);
