// Tells the serving loop when a program opens or closes the slave device. A
// closed slave shows on the master only as a hang-up that poll reports at
// once, again and again, so the master cannot be waited on while the line has
// no peer; the device's open and close events can.
#pragma once

#include <string>

namespace zarnex::line {

class PeerWatch {
public:
    PeerWatch() = default;
    ~PeerWatch();
    PeerWatch(const PeerWatch &) = delete;
    PeerWatch &operator=(const PeerWatch &) = delete;

    // Watches the device at `path`. Answers false when the system gives no
    // watch (its inotify instances or watches used up); the loop must then
    // look at the line on a timer.
    bool Watch(const std::string &path);
    bool Watching() const { return fd_ >= 0; }

    // Readable once some program (this one included) has opened or closed
    // the device since the last Drain(); -1 without a watch, which poll
    // passes over.
    int Fd() const { return fd_; }
    // Forgets the events so far. Called before the line is looked at, so an
    // open after the look always wakes the wait that follows it.
    void Drain() const;

private:
    int fd_ = -1;
};

}  // namespace zarnex::line
