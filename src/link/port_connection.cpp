// The open fixes the line at 9600 baud, 8 data bits, no parity checking and
// abort-on-error, with reads that return at once with what has arrived and
// writes that give up after a fixed time. Every other line setting (parity
// scheme, stop bits, flow control) stays as the port had it. The settings and
// time-out records belong to this one call, so opens on different threads do
// not meet.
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

    platform::LineSettings line{};
    if (!platform::ReadLineSettings(port, line)) return GiveUp(port, kReadSettingsFailed);
    line.baudRate = 9600;
    line.dataBits = 8;
    line.parityCheck = false;
    line.abortOnError = true;
    if (!platform::WriteLineSettings(port, line)) return GiveUp(port, kWriteSettingsFailed);

    platform::Timeouts timeouts{};
    if (!platform::ReadTimeouts(port, timeouts)) return GiveUp(port, kReadTimeoutsFailed);
    // All five are set whatever was read: reads never wait, writes may take
    // the give-up time in all, with no allowance per byte.
    timeouts = platform::Timeouts{platform::kNoReadInterval, 0, 0, 0, platform::kWriteGiveUpMs};
    if (!platform::WriteTimeouts(port, timeouts)) return GiveUp(port, kWriteTimeoutsFailed);

    return port;
}

int32_t ClosePort(int32_t port) {
    return platform::CloseDevice(port) ? 1 : -1;
}

}  // namespace zarnex
