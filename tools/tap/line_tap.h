// The tap's event loop: bytes from the instrument's port go to the
// pseudo-terminal that the application opens, and back, unchanged and as soon
// as they arrive. Programs may open and close the pseudo-terminal as they like;
// the port stays open and waits for the next one.
#pragma once

#include <string>

#include "line/pty_line.h"
#include "line/served_line.h"
#include "tools/tap/tap_trace.h"

namespace zarnex::tap {

class LineTap {
public:
    // `port`: the instrument's serial port, open, non-blocking and raw.
    LineTap(int port, line::PtyLine &line, TapTrace &trace);
    LineTap(const LineTap &) = delete;
    LineTap &operator=(const LineTap &) = delete;

    // Forwards until `stopFd` becomes readable (answers true) or the port
    // fails (answers false with `error`): a serial adapter unplugged, or the
    // line hung up.
    bool Run(int stopFd, std::string &error);

private:
    void ProgramOpened(TimePoint now);
    void ProgramClosed(TimePoint now);
    bool ReadPort(TimePoint now, std::string &error);
    void ReadLine(TimePoint now);
    bool WritePort(std::string &error);
    void WriteLine(TimePoint now);

    int port_;
    line::ServedLine line_;
    TapTrace &trace_;
    bool program_ = false;
    std::string toPort_;  // not yet taken by the port's output queue
    std::string toLine_;  // not yet taken by the program's input queue
};

}  // namespace zarnex::tap
