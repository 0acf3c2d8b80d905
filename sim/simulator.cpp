#include "sim/simulator.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "sim/device_link.h"
#include "sim/line_server.h"
#include "sim/pty_line.h"
#include "sim/trace.h"

namespace zarnex::sim {

struct Simulator::State {
    explicit State(Options given) : options(std::move(given)) {}

    Options options;
    PtyLine line;
    DeviceLink link;
    std::string devicePath;
    std::unique_ptr<Trace> trace;
    std::unique_ptr<LineServer> server;
    int wake[2] = {-1, -1};  // written to stop the serving thread
    std::thread thread;

    mutable std::mutex mutex;
    mutable std::condition_variable ended;
    bool serving = false;

    void Serve() {
        const bool hungUp = server->Run(wake[0]);
        std::lock_guard lock(mutex);
        if (hungUp) {
            // The device vanishes with the master; a link to it would dangle.
            line.Close();
            link.Remove();
        }
        serving = false;
        ended.notify_all();
    }
};

Simulator::Simulator(Options options) : state_(std::make_unique<State>(std::move(options))) {}

Simulator::~Simulator() { Stop(); }

bool Simulator::Start(std::string &error) {
    State &s = *state_;
    if (s.thread.joinable() || !s.devicePath.empty()) {
        error = "the simulator was started already";
        return false;
    }
    if (!CheckOptions(s.options, error)) return false;
    if (!s.options.table_file.empty() && !ReadTableFile(s.options.table_file, s.options.table, error)) return false;
    if (!s.line.Open(error)) return false;
    if (!s.options.link.empty() && !s.link.Create(s.options.link, s.line.SlavePath(), error)) {
        s.line.Close();
        return false;
    }
    if (pipe2(s.wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        error = std::string("pipe: ") + std::strerror(errno);
        s.link.Remove();
        s.line.Close();
        return false;
    }
    s.devicePath = s.line.SlavePath();
    s.trace = std::make_unique<Trace>(s.options.trace, s.options.traceSink, Clock::now());
    s.server = std::make_unique<LineServer>(s.options, s.line, *s.trace);
    s.trace->Log(Clock::now(), "serving node " + std::to_string(s.options.node) + " on " + s.devicePath);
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
    return state_->ended.wait_for(lock, timeout, [this] { return !state_->serving; });
}

void Simulator::Stop() {
    State &s = *state_;
    if (s.thread.joinable()) {
        const char stop = 0;
        if (write(s.wake[1], &stop, 1) < 0) {
            // The pipe cannot be full: this is its only write.
        }
        s.thread.join();
    }
    for (int &fd : s.wake) {
        if (fd >= 0) close(fd);
        fd = -1;
    }
    std::lock_guard lock(s.mutex);
    s.line.Close();
    s.link.Remove();
    s.serving = false;
    s.ended.notify_all();
}

}  // namespace zarnex::sim
