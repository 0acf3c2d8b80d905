// Stopping the tool from outside: SIGINT and SIGTERM, and giving up on a
// library call that does not end.
//
// The first signal asks the running command to stop at the next point
// between two library calls: it keeps what it has measured, the port is
// closed as on every way out, and the tool exits with 128 + the signal. A
// library call may not end on its own (a wavelength move waits for as long as
// the controller does not report the position reached, and a reply lasts for
// as long as bytes keep coming), so a second signal does not wait for it: it
// closes the port and ends the process at once. The controller has no stop
// command, so in every case the motor may still be moving.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <string>

#include "client/port_terminal.h"

#include "client/texts.h"

namespace zarnex::tool {

// What is said whenever the motor is left to itself.
using client::kMayStillMove;

// Thrown where a command stops after the first signal; `what` says how far
// it got ("after 2 of 21 points").
class Interrupted : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class StopControl {
public:
    // Blocks SIGINT and SIGTERM in the calling thread, and so in every thread
    // started after it, and takes them on a thread of its own. Made first in
    // main, before any other thread starts.
    StopControl();
    StopControl(const StopControl &) = delete;
    StopControl &operator=(const StopControl &) = delete;

    // The first signal received, or 0.
    int Signal() const { return signal_.load(); }
    // A descriptor that becomes readable when the first signal has come, for
    // a command that waits in poll rather than between library calls.
    int WakeFd() const { return wakeFd_; }
    // Throws Interrupted with `progress` once a signal has come.
    void Check(const std::string &progress) const;
    // What the first signal is told it does, for a command that does not
    // stop between steps (the tap); a text that lives as long as the process.
    void SetFirstSignalNote(const char *note) { firstSignalNote_.store(note); }

    // The open port, closed by ClosePort or when the tool gives up, with the
    // line settings it is given back in first.
    void HoldPort(int32_t port, const client::KeptSettings &kept);
    // Closes the held port, once, whichever thread comes first.
    void ClosePort();

    // Closes the port, writes `message` to standard error and ends the
    // process with `status` at once, from any thread, while a library call
    // may still be running on another. Rows already written stay written:
    // the tool flushes each one.
    [[noreturn]] void Abandon(const std::string &message, int status);

private:
    void Watch();

    std::atomic<int> signal_{0};
    std::atomic<const char *> firstSignalNote_{"stopping after the current step (a second signal stops at once)"};
    int wakeFd_ = -1;
    std::mutex portMutex_;
    int32_t port_ = -1;
    client::KeptSettings kept_;
};

// The exit status of a process ended by `signal`, as a shell reports it.
inline int SignalStatus(int signal) { return 128 + signal; }

}  // namespace zarnex::tool
