// The instrument's port is opened by the library itself, so the tap holds it
// exactly as an application would: exclusively, at the library's line
// settings, raw, with reads that return at once. On POSIX the library's port
// handle is the port's file descriptor.
#include "tools/tap/tap_command.h"

#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>

#include "tools/commands.h"
#include "tools/results.h"
#include "tools/session.h"
#include "sim/device_link.h"
#include "sim/pty_line.h"
#include "sim/trace.h"
#include "tools/tap/line_tap.h"
#include "tools/tap/tap_trace.h"
#include "zarnexlib.h"

namespace zarnex::tool {

namespace {

// The instrument's port for the length of the tap; released on every way out.
class TappedPort {
public:
    explicit TappedPort(const std::string &name) : handle_(ZARN_OpenConnection(name.c_str())) {}
    ~TappedPort() {
        if (handle_ >= 0) ZARN_CloseConnection(handle_);
    }
    TappedPort(const TappedPort &) = delete;
    TappedPort &operator=(const TappedPort &) = delete;
    int32_t Handle() const { return handle_; }

private:
    int32_t handle_;
};

// SIGINT and SIGTERM as a descriptor that the event loop waits on. They stay
// blocked until the process ends: the one that ended the loop is still
// pending, and unblocking it would kill the tap before it has released the
// port and removed the link.
class StopSignals {
public:
    StopSignals() {
        sigemptyset(&signals_);
        sigaddset(&signals_, SIGINT);
        sigaddset(&signals_, SIGTERM);
        pthread_sigmask(SIG_BLOCK, &signals_, nullptr);
        fd_ = signalfd(-1, &signals_, SFD_CLOEXEC | SFD_NONBLOCK);
    }
    ~StopSignals() {
        if (fd_ >= 0) close(fd_);
    }
    StopSignals(const StopSignals &) = delete;
    StopSignals &operator=(const StopSignals &) = delete;
    int Fd() const { return fd_; }

private:
    sigset_t signals_{};
    int fd_ = -1;
};

struct FileCloser {
    void operator()(std::FILE *file) const { std::fclose(file); }
};

}  // namespace

CLI::App *AddTapCommand(CLI::App &app, TapOptions &options) {
    auto *command = app.add_subcommand(
        "tap", "pass the application's line through to the instrument's port, tracing every byte");
    command->add_option("--port", options.port, "the instrument's serial port: ttyUSB0, /dev/ttyUSB0, ...");
    command->add_option("--link", options.link, "also make a symbolic link PATH to the tap's device");
    command->add_option("--trace", options.traceFile, "write every byte each way, time-stamped, to FILE");
    command->footer(
        "Prints the device that the application opens instead of the port, then passes bytes both ways "
        "unchanged until SIGINT or SIGTERM.");
    return command;
}

int Tap(TapOptions options, const Connection &connection) {
    if (connection.simulate) throw UsageError("tap needs the instrument's port (--port), not --sim");
    if (options.port.empty()) options.port = connection.port;
    if (options.port.empty()) throw UsageError("tap: give --port PORT");

    std::unique_ptr<std::FILE, FileCloser> traceFile;
    if (!options.traceFile.empty()) {
        traceFile.reset(std::fopen(options.traceFile.c_str(), "w"));
        if (!traceFile) throw Failure(options.traceFile + ": " + std::strerror(errno));
    }
    StopSignals stop;
    if (stop.Fd() < 0) throw Failure(std::string("signalfd: ") + std::strerror(errno));

    TappedPort port(options.port);
    Check("ZARN_OpenConnection", port.Handle());

    sim::PtyLine line;
    std::string error;
    if (!line.Open(error)) throw Failure("the tap's pseudo-terminal: " + error);
    sim::DeviceLink link;
    if (!options.link.empty() && !link.Create(options.link, line.SlavePath(), error)) throw Failure(error);

    // Each line is written out at once, so that the trace can be followed
    // while the tap runs and survives a tap that is killed.
    std::FILE *sink = traceFile.get();
    const sim::Trace trace(sink != nullptr,
                           [sink](std::string_view text) {
                               std::fwrite(text.data(), 1, text.size(), sink);
                               std::fputc('\n', sink);
                               std::fflush(sink);
                           },
                           sim::Clock::now());
    trace.Log(sim::Clock::now(), "tapping " + options.port + " on " + line.SlavePath());

    std::cout << line.SlavePath() << std::endl;

    bool stopped = false;
    {
        tap::TapTrace tapTrace(trace);
        tap::LineTap tap(port.Handle(), line, tapTrace);
        stopped = tap.Run(stop.Fd(), error);
        tapTrace.Note(stopped ? "stopped" : "the port failed: " + error, sim::Clock::now());
    }
    // The program on the tap's side sees the line hang up, as when the
    // instrument is unplugged; then the port is released.
    line.Close();
    link.Remove();
    if (!stopped) throw Failure(options.port + ": " + error);
    return 0;
}

}  // namespace zarnex::tool
