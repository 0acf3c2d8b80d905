// A program on the slave side of the simulator's line, opening it the plain
// way (no line settings of its own) as a simple user program would.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>

class SimPeer {
public:
    explicit SimPeer(const std::string &path) : fd_(open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK)) {}
    ~SimPeer() { Close(); }
    SimPeer(const SimPeer &) = delete;
    SimPeer &operator=(const SimPeer &) = delete;

    bool IsOpen() const { return fd_ >= 0; }
    void Close() {
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
    }
    bool Send(const std::string &bytes) const {
        return write(fd_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    }

    // Writes all of `bytes`, waiting for room on a line whose queue is full
    // (the simulator still taking in what was sent before), at most `timeout`.
    bool SendAll(std::string bytes, std::chrono::milliseconds timeout = std::chrono::seconds(5)) const {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!bytes.empty() && std::chrono::steady_clock::now() < deadline) {
            const ssize_t count = write(fd_, bytes.data(), bytes.size());
            if (count > 0) {
                bytes.erase(0, static_cast<std::size_t>(count));
            } else if (count < 0 && errno != EAGAIN && errno != EINTR) {
                return false;
            } else {
                pollfd p{fd_, POLLOUT, 0};
                poll(&p, 1, 10);
            }
        }
        return bytes.empty();
    }

    // Reads until the bytes end with `end`, the line hangs up, or `timeout`.
    std::string ReceiveUntil(const std::string &end,
                             std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
        std::string got;
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!hungUp_ && !(end.size() > 0 && got.size() >= end.size() &&
                              got.compare(got.size() - end.size(), end.size(), end) == 0)) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) break;
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
            char buffer[1024];
            const ssize_t count = read(fd_, buffer, sizeof buffer);
            if (count > 0) {
                got.append(buffer, static_cast<std::size_t>(count));
            } else if (count == 0 || errno != EAGAIN) {
                hungUp_ = true;
            }
        }
        return got;
    }
    // Everything that arrives until the line hangs up.
    std::string ReceiveUntilHangup(std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
        return ReceiveUntil("", timeout);
    }
    bool HungUp() const { return hungUp_; }

private:
    int fd_;
    bool hungUp_ = false;
};
