// A controller played by the test on the master side of a pseudo-terminal:
// it answers the library's commands for node 1 at once, reports every move
// reached, and records the command lines it saw.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "pty_peer.h"

inline constexpr int32_t kIdentifier = 65610042;

inline int32_t Entry(int k) { return 10000 + 1000 * k; }

// The controller's program listing: the identifier and the table above.
inline std::string StandardListing() {
    std::string listing = "PROGSEQ\rla" + std::to_string(kIdentifier) + "\r";
    for (int k = 0; k < 81; ++k) listing += "la" + std::to_string(Entry(k)) + "\r";
    return listing;
}

// Answers the library's commands for node 1 until stopped. `listing` gives
// the listing sent for the n-th listing command (counted from 0).
class ScriptedController {
public:
    explicit ScriptedController(const PtyPeer &peer, std::string version = "V3050\r\n",
                                std::function<std::string(int)> listing = [](int) { return StandardListing(); })
        : peer_(peer), version_(std::move(version)), listing_(std::move(listing)), thread_([this] { Serve(); }) {}
    ~ScriptedController() {
        stop_ = true;
        thread_.join();
    }
    std::vector<std::string> Commands() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return commands_;
    }

private:
    void Serve() {
        // A line that the 50 ms wait cuts in two (a busy machine) is put
        // together again, not dropped.
        std::string pending;
        while (!stop_) {
            pending += peer_.ReceiveLine(std::chrono::milliseconds(50));
            if (pending.empty() || pending.back() != '\r') continue;
            const std::string line = pending;
            pending.clear();
            {
                std::lock_guard<std::mutex> lock(mutex_);
                commands_.push_back(line);
            }
            if (line == "1GPROGSEQ\r") {
                peer_.Send(listing_(listings_++));
            } else if (line == "1VER\r") {
                peer_.Send(version_);
            } else if (line.rfind("1LA", 0) == 0) {
                position_ = std::stoi(line.substr(3));
            } else if (line == "1POS\r") {
                peer_.Send(std::to_string(position_) + "\r\n");
            } else if (line == "1GST\r") {
                peer_.Send("0000100\r\n");
            } else if (line == "1GAST\r") {
                peer_.Send("0000\r\n");
            } else if (line == "1GOHOSEQ\r") {
                position_ = 0;
            }
        }
    }

    const PtyPeer &peer_;
    std::string version_;
    std::function<std::string(int)> listing_;
    int listings_ = 0;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    std::vector<std::string> commands_;
    int32_t position_ = 0;
    std::thread thread_;
};

