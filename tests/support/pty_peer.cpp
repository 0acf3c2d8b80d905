/*
 * Reads what arrives on the master one byte at a time against a single deadline per call, so
 * nothing beyond the wanted count or line end is consumed.
 */
#include "pty_peer.h"

#include <poll.h>

namespace {

// One byte from the master, or false when none came before `deadline`.
bool ReadByte(int fd, std::chrono::steady_clock::time_point deadline, char &c) {
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // Less than a whole millisecond left truncates to 0 and ends the wait, so poll is never
        // given a negative timeout, which would block without limit.
        if (left.count() <= 0) return false;
        pollfd pfd{fd, POLLIN, 0};
        if (poll(&pfd, 1, static_cast<int>(left.count())) <= 0) continue;
        if (read(fd, &c, 1) == 1) return true;
    }
}

}  // namespace

std::string PtyPeer::Receive(size_t count, std::chrono::milliseconds timeout) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::string got;
    char c = 0;
    while (got.size() < count && ReadByte(master_, deadline, c)) got += c;
    return got;
}

std::string PtyPeer::ReceiveLine(std::chrono::milliseconds timeout) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::string got;
    char c = 0;
    while (ReadByte(master_, deadline, c)) {
        got += c;
        if (c == '\r') break;
    }
    // On a timeout this is the partial line, without its carriage return.
    return got;
}
