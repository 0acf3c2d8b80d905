// A pseudo-terminal whose master side the test plays: the library opens the
// slave by its path as it would open a serial port.
#pragma once

#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>

class PtyPeer {
public:
    PtyPeer() {
        char name[256] = {};
        if (openpty(&master_, &slave_, name, nullptr, nullptr) == 0) path_ = name;
    }
    ~PtyPeer() {
        if (master_ >= 0) close(master_);
        if (slave_ >= 0) close(slave_);
    }
    PtyPeer(const PtyPeer &) = delete;
    PtyPeer &operator=(const PtyPeer &) = delete;

    const std::string &Path() const { return path_; }
    int Master() const { return master_; }
    // The test's own descriptor on the slave, for presetting the line.
    int Slave() const { return slave_; }

    void Send(const std::string &bytes) const {
        ssize_t ignored = write(master_, bytes.data(), bytes.size());
        (void)ignored;
    }

    // Reads from the master until `count` bytes have come or `timeout` has
    // passed.
    std::string Receive(size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;

    // Reads one command line up to and including its carriage return.
    std::string ReceiveLine(std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;

private:
    int master_ = -1;
    int slave_ = -1;
    std::string path_;
};
