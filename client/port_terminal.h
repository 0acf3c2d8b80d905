// A port that is a terminal of another kind than a serial line. Two mistakes
// are caught before the library opens it: naming the terminal the program
// runs in (it would be made raw under the user's shell), and leaving any
// terminal that is no serial line (another program's pseudo-terminal, a
// console) in the library's line settings after the port is closed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zarnex::client {

// Whether `path` is the terminal this process runs in: the device of its
// standard input, output or error, or /dev/tty. Nothing is opened.
bool IsOwnTerminal(const std::string &path);

// "cannot open PATH: it is the terminal this program runs in ...".
std::string OwnTerminalRefusal(const std::string &path);

// The line settings of a terminal that is no serial line, taken before the
// library's open changes them and given back before the port is closed. A
// serial line (a device of a serial driver: ttyS, ttyUSB, ttyACM) keeps the
// library's settings, as a Windows COM port does; so does a port on a
// system where that cannot be told.
class KeptSettings {
public:
    KeptSettings() = default;
    // Reads them from `path` when it is such a terminal; keeps nothing
    // otherwise, or when it cannot be read.
    explicit KeptSettings(const std::string &path);
    bool Kept() const { return !settings_.empty(); }
    // Puts them back on the open port (its handle), before it is closed.
    void GiveBack(int32_t port) const;

private:
    std::vector<unsigned char> settings_;
};

}  // namespace zarnex::client
