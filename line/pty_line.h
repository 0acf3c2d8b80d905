// The pseudo-terminal on which the simulated controller sits: the simulator
// holds the master, and any program opens the slave by its path as it would
// open a serial port.
#pragma once

#include <string>

namespace zarnex::line {

class PtyLine {
public:
    PtyLine() = default;
    ~PtyLine() { Close(); }
    PtyLine(const PtyLine &) = delete;
    PtyLine &operator=(const PtyLine &) = delete;

    // Creates the pair, with the master non-blocking and the slave in raw
    // mode at 9600 baud.
    bool Open(std::string &error);
    // Closing the master hangs the line up for whoever has the slave open,
    // and the slave's device goes away.
    void Close();

    int Master() const { return master_; }
    const std::string &SlavePath() const { return slavePath_; }

    // Drops what was sent to a peer that closed the slave before reading it,
    // so that the next peer starts with an empty input queue. Answers false
    // when the slave cannot be opened to do so: a peer that made it
    // exclusive (TIOCEXCL) leaves it so for everyone but root, for as long
    // as the master is open.
    bool DropUnreadOutput() const;

private:
    int master_ = -1;
    std::string slavePath_;
};

}  // namespace zarnex::line
