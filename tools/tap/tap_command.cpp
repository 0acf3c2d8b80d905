// The instrument's port is opened by the library itself, so the tap holds it
// exactly as an application would: exclusively, at the library's line
// settings, raw, with reads that return at once. On POSIX the library's port
// handle is the port's file descriptor.
// zarnex tap: a transparent tap on the instrument's serial line, for seeing
// every byte that the measuring application and the controller exchange.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>

#include "tools/commands.h"
#include "tools/errors.h"
#include "tools/session.h"
#include "tools/stop.h"
#include "client/open_failure.h"
#include "client/port_terminal.h"
#include "line/device_link.h"
#include "line/pty_line.h"
#include "line/trace.h"
#include "tools/tap/line_tap.h"
#include "tools/tap/tap_trace.h"
#include "zarnexlib.h"

namespace zarnex::tool {

namespace {

// The instrument's port for the length of the tap; released on every way out.
class TappedPort {
public:
    // Held by the stop control too, so that a second signal closes it. The
    // terminal the tool runs in is refused before it is opened, and a
    // terminal that is no serial line gets its settings back at the end.
    TappedPort(const std::string &name, StopControl &stop) : stop_(stop), handle_(-1) {
        const std::string path = client::DevicePath(name);
        if (client::IsOwnTerminal(path)) throw Failure(client::OwnTerminalRefusal(path));
        const client::KeptSettings kept(path);
        handle_ = ZARN_OpenConnection(name.c_str());
        if (handle_ >= 0) stop_.HoldPort(handle_, kept);
    }
    ~TappedPort() { stop_.ClosePort(); }
    TappedPort(const TappedPort &) = delete;
    TappedPort &operator=(const TappedPort &) = delete;
    int32_t Handle() const { return handle_; }

private:
    StopControl &stop_;
    int32_t handle_;
};

struct FileCloser {
    void operator()(std::FILE *file) const { std::fclose(file); }
};

struct TapOptions {
    std::string port;       // the instrument's port, as ZARN_OpenConnection takes it
    std::string link;       // also make this symbolic link to the tap's device
    std::string traceFile;  // write the trace here
};

// Runs the tap until `stop` has seen SIGINT or SIGTERM. The port may also
// come from the tool's own --port.
void Tap(TapOptions options, const Connection &connection, StopControl &stop) {
    if (connection.simulate) throw UsageError("tap needs the instrument's port (--port), not --sim");
    if (options.port.empty()) options.port = connection.port;
    if (options.port.empty()) throw UsageError("tap: give --port PORT");

    std::unique_ptr<std::FILE, FileCloser> traceFile;
    if (!options.traceFile.empty()) {
        traceFile.reset(std::fopen(options.traceFile.c_str(), "w"));
        if (!traceFile) throw Failure(options.traceFile + ": " + std::strerror(errno));
    }
    // The tool's stop control takes SIGINT and SIGTERM: the first makes its
    // descriptor readable, which ends the event loop; a second closes the
    // port and ends the tool at once.
    if (stop.WakeFd() < 0) throw Failure(std::string("eventfd: ") + std::strerror(errno));
    stop.SetFirstSignalNote("stopping the tap: the application's line is hung up and the port released");

    TappedPort port(options.port, stop);
    CheckOpened(options.port, port.Handle());

    line::PtyLine line;
    std::string error;
    if (!line.Open(error)) throw Failure("the tap's pseudo-terminal: " + error);
    line::DeviceLink link;
    if (!options.link.empty() && !link.Create(options.link, line.SlavePath(), error)) throw Failure(error);

    // Each line is written out at once, so that the trace can be followed
    // while the tap runs and survives a tap that is killed.
    std::FILE *sink = traceFile.get();
    const line::Trace trace(sink != nullptr,
                           [sink](std::string_view text) {
                               std::fwrite(text.data(), 1, text.size(), sink);
                               std::fputc('\n', sink);
                               std::fflush(sink);
                           },
                           line::Clock::now());
    trace.Log(line::Clock::now(), "tapping " + options.port + " on " + line.SlavePath());

    std::cout << line.SlavePath() << std::endl;

    bool stopped = false;
    {
        tap::TapTrace tapTrace(trace);
        tap::LineTap tap(port.Handle(), line, tapTrace);
        stopped = tap.Run(stop.WakeFd(), error);
        tapTrace.Note(stopped ? "stopped" : "the port failed: " + error, line::Clock::now());
    }
    // The program on the tap's side sees the line hang up, as when the
    // instrument is unplugged; then the port is released.
    line.Close();
    link.Remove();
    if (!stopped) throw Failure(options.port + ": " + error);
}

}  // namespace

void AddTapCommand(CLI::App &app, ToolContext &context) {
    auto options = std::make_shared<TapOptions>();
    auto *command = app.add_subcommand(
        "tap", "pass the application's line through to the instrument's port, tracing every byte");
    command->add_option("--port", options->port, "the instrument's serial port: ttyUSB0, /dev/ttyUSB0, ...");
    command->add_option("--link", options->link, "also make a symbolic link PATH to the tap's device");
    command->add_option("--trace", options->traceFile, "write every byte each way, time-stamped, to FILE");
    command->footer(
        "Prints the device that the application opens instead of the port, then passes bytes both ways "
        "unchanged until SIGINT or SIGTERM.");
    command->callback([options, &context] { Tap(*options, context.connection, context.stop); });
}

}  // namespace zarnex::tool
