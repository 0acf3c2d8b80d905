/*
 * Runs the simulated controller on a background thread and lets other threads wait for its end.
 * Start acquires what is needed in order and gives back the line and link when a later step fails;
 * the thread then serves until the wake pipe is written or the line is hung up. The end is
 * published twice, through a condition variable for timed waits and through an eventfd for waits
 * that also poll for signals.
 */
#include "sim/simulator.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "line/device_link.h"
#include "sim/line_server.h"
#include "line/pty_line.h"
#include "line/trace.h"

namespace zarnex::sim {

struct Simulator::State {
    explicit State(Options given) : options(std::move(given)) {}

    Options options;
    line::PtyLine line;
    line::DeviceLink link;
    std::string devicePath;
    line::TraceFile traceFile;
    std::unique_ptr<line::Trace> trace;
    std::unique_ptr<LineServer> server;
    int wake[2] = {-1, -1};  // written to stop the serving thread
    int endedFd = -1;        // readable once serving has ended
    std::thread thread;

    mutable std::mutex mutex;
    mutable std::condition_variable ended;
    bool serving = false;

    void Serve() {
        // True means the line was hung up; after a stop through the pipe, Stop closes the line and
        // removes the link once it has joined this thread.
        const bool hungUp = server->Run(wake[0]);
        std::lock_guard lock(mutex);
        if (hungUp) {
            // The device vanishes with the master; a link to it would dangle.
            line.Close();
            link.Remove();
        }
        serving = false;
        ended.notify_all();
        const uint64_t one = 1;
        // Nothing reads the counter back, so it stays readable for every thread polling it, and
        // serving is already false when they look.
        if (write(endedFd, &one, sizeof one) < 0) {
            // Cannot fail: an eventfd counter this far from overflow.
        }
    }
};

Simulator::Simulator(Options options) : state_(std::make_unique<State>(std::move(options))) {}

Simulator::~Simulator() { Stop(); }

bool Simulator::Start(std::string &error) {
    State &s = *state_;
    // devicePath stays set after Stop, so a simulator that has run cannot be started again.
    if (s.thread.joinable() || !s.devicePath.empty()) {
        error = "the simulator was started already";
        return false;
    }
    if (!CheckOptions(s.options, error)) return false;
    if (!s.options.table_file.empty() && !formats::ReadTableFile(s.options.table_file, s.options.table, error)) return false;
    if (!s.options.traceFile.empty() && !s.options.traceSink && !s.traceFile.Open(s.options.traceFile, error)) {
        return false;
    }
    if (!s.line.Open(error)) return false;
    if (!s.options.link.empty() && !s.link.Create(s.options.link, s.line.SlavePath(), error)) {
        s.line.Close();
        return false;
    }
    if (pipe2(s.wake, O_CLOEXEC | O_NONBLOCK) != 0 || (s.endedFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) < 0) {
        // If pipe2 fails, eventfd is not tried and both wake ends are still -1, which is how the
        // message tells the two failures apart.
        error = std::string(s.wake[0] < 0 ? "pipe: " : "eventfd: ") + std::strerror(errno);
        for (int &fd : s.wake) {
            if (fd >= 0) close(fd);
            fd = -1;
        }
        s.link.Remove();
        s.line.Close();
        return false;
    }
    s.devicePath = s.line.SlavePath();
    auto sink = s.traceFile.IsOpen() ? s.traceFile.Sink() : s.options.traceSink;
    s.trace = std::make_unique<line::Trace>(s.options.trace, std::move(sink), Clock::now());
    s.server = std::make_unique<LineServer>(s.options, s.line, *s.trace);
    s.trace->Log(Clock::now(), "serving node " + std::to_string(s.options.node) + " on " + s.devicePath);
    // Set before the thread exists: a server that ended quickly would otherwise have its false
    // overwritten with true.
    s.serving = true;
    s.thread = std::thread([&s] { s.Serve(); });
    return true;
}

const std::string &Simulator::DevicePath() const { return state_->devicePath; }

bool Simulator::Serving() const {
    std::lock_guard lock(state_->mutex);
    return state_->serving;
}

bool Simulator::WaitUntilStopped(std::chrono::milliseconds timeout) const {
    std::unique_lock lock(state_->mutex);
    // Already stopped or never started, the condition holds at once; false comes back only when
    // the time runs out with the server still running.
    return state_->ended.wait_for(lock, timeout, [this] { return !state_->serving; });
}

int Simulator::WaitForStopOrSignal(const sigset_t &signals) const {
    const int signalFd = signalfd(-1, &signals, SFD_CLOEXEC);
    pollfd fds[2] = {{state_->endedFd, POLLIN, 0}, {signalFd, POLLIN, 0}};
    int taken = 0;
    while (taken == 0 && Serving()) {
        if (signalFd < 0) {
            // No descriptor for the signals to be had: look for them now and
            // then instead.
            constexpr timespec kSignalLook{0, 100'000'000};
            const int signal = sigtimedwait(&signals, nullptr, &kSignalLook);
            if (signal > 0) taken = signal;
            continue;
        }
        if (poll(fds, 2, -1) < 0) continue;  // EINTR
        signalfd_siginfo info{};
        // When a signal and the end of serving come together, the signal is answered; if only the
        // end came, taken stays 0 and Serving() ends the loop.
        if ((fds[1].revents & POLLIN) != 0 && read(signalFd, &info, sizeof info) == sizeof info) {
            taken = static_cast<int>(info.ssi_signo);
        }
    }
    if (signalFd >= 0) close(signalFd);
    return taken;
}

void Simulator::Stop() {
    State &s = *state_;
    if (s.thread.joinable()) {
        const char stop = 0;
        if (write(s.wake[1], &stop, 1) < 0) {
            // The pipe cannot be full: this is its only write.
        }
        // Joined before the descriptors are closed, because the thread still uses the pipe's read
        // end and writes endedFd; their numbers could be reused under it.
        s.thread.join();
    }
    for (int &fd : s.wake) {
        if (fd >= 0) close(fd);
        fd = -1;
    }
    if (s.endedFd >= 0) close(s.endedFd);
    s.endedFd = -1;
    std::lock_guard lock(s.mutex);
    s.line.Close();
    s.link.Remove();
    s.serving = false;
    s.ended.notify_all();
}

}  // namespace zarnex::sim
