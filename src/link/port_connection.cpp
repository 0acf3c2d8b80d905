// The open fixes the line at 9600 baud, 8 data bits, no parity checking and
// abort-on-error, with reads that return at once with what has arrived and
// writes that give up after platform::kWriteDeadlineMs. Every other line
// setting (parity scheme, stop bits, flow control) stays as the port had it.
// The port's records belong to this one call, so opens on different threads
// do not meet.
#include "link/port_connection.h"

#include "platform/platform.h"

namespace zarnex {

namespace {

enum OpenResult : int32_t {
    kCannotOpen = -1,
    kReadSettingsFailed = -2,
    kWriteSettingsFailed = -3,
    kReadTimeoutsFailed = -4,
    kWriteTimeoutsFailed = -5,
};

// The line the controller talks on.
constexpr platform::LineSettings kControllerLine{
    .baudRate = 9600,
    .dataBits = 8,
    .parityCheck = false,
    .abortOnError = true,
};

// A failed setting step leaves the caller without a handle to close, so the
// port is released here rather than held until the process ends.
int32_t GiveUp(platform::Handle port, OpenResult result) {
    platform::CloseDevice(port);
    return result;
}

}  // namespace

int32_t OpenPort(const char *portName) {
    const platform::Handle port = platform::OpenDevice(portName);
    if (port == platform::kInvalidHandle) return kCannotOpen;

    platform::PortRecord line;
    if (!platform::ReadLineSettings(port, line)) return GiveUp(port, kReadSettingsFailed);
    if (!platform::WriteLineSettings(port, line, kControllerLine)) return GiveUp(port, kWriteSettingsFailed);

    platform::PortRecord timeouts;
    if (!platform::ReadTimeouts(port, timeouts)) return GiveUp(port, kReadTimeoutsFailed);
    if (!platform::WriteTimeouts(port, timeouts)) return GiveUp(port, kWriteTimeoutsFailed);

    return port;
}

int32_t ClosePort(int32_t port) {
    return platform::CloseDevice(port) ? 1 : -1;
}

}  // namespace zarnex
