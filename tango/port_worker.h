// The port's thread of one device: it owns the instrument's port and makes
// every library call for it, one at a time, as the library requires. Client
// requests never call the library: they read the last view this thread
// published and queue work for it (port_jobs.h). Nothing here knows Tango;
// the device (monochromator.h) turns the published views into attributes,
// states and events.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "line_guard.h"
#include "port_jobs.h"
#include "port_settings.h"
#include "port_view.h"
#include "refusals.h"

namespace zarnex::tango_server {

class PortWorker : private JobHost {
public:
    // `changed` is called on the port's thread after every change of the view;
    // it must not call back into the worker's requests, and may block only
    // briefly (it takes the device's lock to publish). `log` takes a line for
    // the device's log, from the port's thread, at once.
    PortWorker(std::function<void()> changed, std::function<void(LogLevel, const std::string &)> log);
    // Ends the port's thread. A move still running is abandoned: the line is
    // let go so that the library's next query fails, and the port closed;
    // the motor may still be moving, since the controller has no stop command.
    ~PortWorker() override;
    PortWorker(const PortWorker &) = delete;
    PortWorker &operator=(const PortWorker &) = delete;

    // The current view, and every view published since the last call, in
    // order (so that no state a subscriber should see is skipped).
    PortView Current() const override;
    std::deque<PortView> TakePublished();

    // Closes the port (when open) and opens it with `settings`, reading the
    // device data: the state is INIT from now until that has ended.
    void Open(const PortSettings &settings);
    // Closes the port; the state stays as it is until the next Open.
    void Close();

    // Why `request` cannot be taken now, or empty (refusals.h).
    std::string Refusal(Request request) const;
    // A refusal, or empty: a move or the homing run has been queued and the
    // state is MOVING.
    std::string StartWavelength(double wavelength);
    std::string StartPosition(int32_t position);
    std::string StartHoming();

private:
    // Queues `job`; a move only as `request` is taken, with the state MOVING
    // before the request returns.
    std::string Queue(Job job, std::optional<Request> request, std::optional<double> wavelength = std::nullopt,
                      std::optional<int64_t> position = std::nullopt);
    void Run();

    void Publish(const std::function<void(PortView &)> &change) override;
    void Log(LogLevel level, const std::string &text) override;
    bool Sleep(std::chrono::milliseconds pause) override;
    bool Ending() const override;

    std::function<void()> changed_;
    std::function<void(LogLevel, const std::string &)> log_;
    mutable std::mutex mutex_;
    std::deque<Job> jobs_;
    bool ending_ = false;
    PortView view_;
    std::deque<PortView> published_;
    PortSettings requested_;  // as the last Open gave them
    int wakeFd_ = -1;

    LineGuard line_;
    PortJobs work_;
    std::thread thread_;
};

}  // namespace zarnex::tango_server
