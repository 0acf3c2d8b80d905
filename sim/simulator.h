// The simulated controller on a pseudo-terminal, served on a thread of its
// own: a program starts it, opens DevicePath() as its serial port and talks to
// it as to the real controller.
#pragma once

#include <signal.h>

#include <chrono>
#include <memory>
#include <string>

#include "sim/options.h"

namespace zarnex::sim {

class Simulator {
public:
    explicit Simulator(Options options);
    ~Simulator();  // stops
    Simulator(const Simulator &) = delete;
    Simulator &operator=(const Simulator &) = delete;

    // Reads the table file, creates the pseudo-terminal and the link, and
    // starts serving. Answers false with a message when any of it fails.
    bool Start(std::string &error);
    // The slave device to open as the serial port; empty before Start().
    const std::string &DevicePath() const;
    // From Start() until Stop() or until the line was hung up.
    bool Serving() const;
    // Waits until serving ends, at most `timeout`; answers !Serving().
    bool WaitUntilStopped(std::chrono::milliseconds timeout) const;
    // Sleeps until serving ends or one of `signals` arrives, which the
    // calling thread has blocked (and the serving thread with it, by
    // blocking them before Start). Answers the signal, or 0 when serving
    // ended.
    int WaitForStopOrSignal(const sigset_t &signals) const;
    // Ends serving, closes the line and removes the link. Any number of times.
    void Stop();

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace zarnex::sim
