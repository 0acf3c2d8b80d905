// The library's work for one device, on the port's thread only: opening the
// port and reading the device data, the moves and the homing run with their
// read-backs, and the idle refresh. A job that goes wrong ends in FAULT,
// with the port closed and a Status that names the port and what happened.
// All that the jobs need of the thread is behind JobHost.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <variant>

#include "client/controller.h"
#include "client/hearing.h"
#include "client/motion.h"
#include "client/wait.h"
#include "line_guard.h"
#include "port_settings.h"
#include "port_view.h"

namespace zarnex::tango_server {

// The work a request queues for the port's thread.
struct OpenJob {
    PortSettings settings;
};
struct CloseJob {};
struct WavelengthJob {
    double wavelength = 0;
};
struct PositionJob {
    int32_t position = 0;
};
struct HomingJob {};
using Job = std::variant<OpenJob, CloseJob, WavelengthJob, PositionJob, HomingJob>;

// Whether `job` is a move (or the homing run), which only ON takes.
bool IsMove(const Job &job);

// The Status of MOVING for a move `job` on `port`: "moving to 532.0 nm on
// /dev/ttyUSB0".
std::string MovingStatus(const Job &job, const std::string &port);

// A line of the device's log, at Tango's levels.
enum class LogLevel { kDebug, kInfo, kWarning, kError };
struct LogLine {
    LogLevel level = LogLevel::kInfo;
    std::string text;
};

// What the jobs ask of the port's thread.
class JobHost {
public:
    virtual ~JobHost() = default;
    // The view as last published, and a change to it, published.
    virtual PortView Current() const = 0;
    virtual void Publish(const std::function<void(PortView &)> &change) = 0;
    // Sleeps for `pause`; false when cut short because the worker is ending.
    virtual bool Sleep(std::chrono::milliseconds pause) = 0;
    // Whether the worker is ending.
    virtual bool Ending() const = 0;
    // A line for the device's log.
    virtual void Log(LogLevel level, const std::string &text) = 0;
};

class PortJobs {
public:
    PortJobs(JobHost &host, LineGuard &line);

    // Runs `job`. A move queued while the job before it ended in FAULT (the
    // refresh saw the line go) finds the port closed, and does nothing: the
    // FAULT already says why.
    void Run(const Job &job);
    // The idle device's read of the position, every RefreshPeriod.
    void Refresh();
    // The idle device's line was seen to hang up.
    void HungUp();
    void Close();

    uint32_t RefreshPeriodMs() const { return settings_.refreshPeriodMs; }

private:
    class Fault;

    void Open(const PortSettings &settings);
    void ReadDeviceData();
    void ReadStatus();
    void MoveToWavelength(double wavelength);
    void MoveToPosition(int32_t position);
    void Home();
    void FaultWith(const std::string &what, bool property = false);
    // At the open: when the controller still runs a move or a homing run
    // (the server before this one was stopped during it), MOVING until it
    // is seen to end; answers what Status adds then, or empty.
    std::string AwaitMotionBefore();
    // Ends the running job in FAULT when the line is gone, saying `during`
    // what it went.
    void CheckLine(const std::string &during) const;
    // Ends it in FAULT, too, when a reading made `during` heard nothing of
    // the controller: a silent controller's 0 is no position.
    void CheckHeard(client::ReadingEnd end, const std::string &during) const;
    // The Fault of a move or a homing run that ended on a line gone or a
    // silent controller, `during` what.
    [[noreturn]] void ThrowUnheard(client::MotionEnd end, const std::string &during) const;
    std::string Where() const;
    client::Pacing Pacing() const;
    // The library's exports on the open port, watched: every query is
    // timed, and what it heard of the controller kept in hearing_; `publish`
    // makes the status queries of a wait publish their answers.
    client::Controller Controller(bool publish);
    // Publishes the end of a raw move or a homing run: ON at `position`.
    void EndMoveAt(int32_t position, const std::string &status);
    double WavelengthAt(int32_t position) const;

    JobHost &host_;
    LineGuard &line_;
    PortSettings settings_;
    // What has been heard of the controller since the open.
    client::Hearing hearing_;
};

}  // namespace zarnex::tango_server
