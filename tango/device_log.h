// The device's log, written by a thread of its own. The library's echo of
// the controller's listing holds the process's standard output while a
// device-data read runs (standard_output.h), and Tango's console logging
// writes there: so neither a port's thread (a move on another device) nor a
// client's request (a refusal) waits for the console to log a line.
#pragma once

#include <tango.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "port_jobs.h"

namespace zarnex::tango_server {

class DeviceLog {
public:
    // `logger` is the device's, which outlives this.
    explicit DeviceLog(log4tango::Logger *logger);
    // Writes every line still queued, then ends the thread.
    ~DeviceLog();
    DeviceLog(const DeviceLog &) = delete;
    DeviceLog &operator=(const DeviceLog &) = delete;

    // From any thread: queues the line, at once.
    void Write(LogLevel level, const std::string &text);

private:
    void Run();

    log4tango::Logger *logger_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<LogLine> lines_;
    bool ending_ = false;
    std::thread thread_;
};

}  // namespace zarnex::tango_server
