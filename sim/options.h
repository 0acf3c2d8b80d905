// What the simulated controller is and how it misbehaves: one set of options,
// shared by the zarnex-sim program and by programs that run the simulator on
// a thread of their own (the zarnex tool's --sim).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "formats/table_file.h"

namespace CLI {
class App;
}

namespace zarnex::sim {

// The table a simulated instrument carries unless told otherwise:
// entry k = 12000 + 1050 k + floor(5 k^2 / 2), from 12000 (200) to 112000
// (1000), the steps growing smoothly from 1052 to 1448.
formats::TableFileValues DefaultTable();

inline constexpr std::int32_t kDefaultIdentifier = 65610042;
inline constexpr char kDefaultVersionText[] = "MCTRL 3050 V2.31";

struct Options {
    // The controller.
    std::uint16_t node = 1;
    std::int32_t identifier = kDefaultIdentifier;  // not checked: a foreign one is a test case
    std::string table_file;                        // read at Start(); empty: `table` as set
    formats::TableFileValues table = DefaultTable();
    std::string versionText = kDefaultVersionText;
    double speed = 20000.0;   // position units per second
    int homingMs = 2000;     // length of the homing run, which ends at position 0
    bool crlf = false;        // listing lines end with CR LF instead of CR
    bool ok = true;           // send-only commands are answered "OK\r\n"

    // The line.
    bool instant = false;     // no byte pacing; otherwise 9600 baud, 10 bits a byte

    // Faults.
    int replyDelayMs = 0;   // every reply starts this much later
    bool noReply = false;    // nothing is ever sent back
    int replyPauseMs = 0;   // every reply stops this long after its first half
    bool neverReach = false; // moves stall short of their target; "GST" keeps '0'
    int noiseMs = 0;         // one unasked byte this often while a peer has the line; 0: none
    int hangupAfter = 0;     // hang the line up after this many command lines; 0: never

    // Diagnostics and access.
    bool trace = false;       // log commands and replies with time stamps
    std::string traceFile;    // ...to this file, read at Start(); empty: to `traceSink`
    std::function<void(std::string_view line)> traceSink;  // empty: standard error
    std::string link;         // also make this symlink to the device, removed at the end
};

// Registers every option above on `app` under its command-line name
// (--node, --identifier, --table, ...), with the current values as defaults.
void AddOptions(CLI::App &app, Options &options);

// Checks what the command line's validators check, for options set in code.
// Answers false with a message.
bool CheckOptions(const Options &options, std::string &error);

}  // namespace zarnex::sim
