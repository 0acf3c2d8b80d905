// The port's thread of one device: it owns the instrument's port and makes
// every library call for it, one at a time, as the library requires. Client
// requests never call the library: they read the last values this thread
// published and queue work for it. Nothing here knows Tango; the device
// (monochromator.h) turns the published values into attributes, states and
// events.
#pragma once

#include <array>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "zarnexlib.h"

namespace zarnex::tango_server {

enum class PortState { kInit, kOn, kMoving, kFault };

// How to reach the instrument, from the device's properties.
struct PortSettings {
    std::string serialPort;  // as ZARN_OpenConnection takes it; empty: the property is missing
    uint16_t node = 1;
    uint32_t refreshPeriodMs = 1000;  // 0: the idle device reads nothing
    double moveTimeoutS = 600.0;
    std::string propertyFault;  // a property that could not be taken, in words; empty when all are good
};

// What the port's thread last read and did. A value that has not been read
// (or is no longer known, after a fault) has its `...Known` false.
struct PortView {
    PortState state = PortState::kInit;
    std::string status;
    bool positionKnown = false;
    int32_t position = 0;
    bool wavelengthKnown = false;
    double wavelength = 0.0;  // nm, the read-back of `position` through the table
    bool reachedKnown = false;
    bool reached = false;
    bool homingKnown = false;
    bool homingActive = false;
    bool deviceDataKnown = false;
    int32_t identifier = 0;
    std::array<int32_t, ZARN_TABLE_ENTRIES> table{};
};

class PortWorker {
public:
    // `changed` is called on the port's thread after every change of the view;
    // it must not call back into the worker's requests, and may block only
    // briefly (it takes the device's lock to publish).
    explicit PortWorker(std::function<void()> changed);
    // Ends the port's thread. A move still running is abandoned: the line is
    // let go so that the library's next query fails, and the port closed;
    // the motor may still be moving, since the controller has no stop command.
    ~PortWorker();
    PortWorker(const PortWorker &) = delete;
    PortWorker &operator=(const PortWorker &) = delete;

    // The current view, and every view published since the last call, in
    // order (so that no state a subscriber should see is skipped).
    PortView Current() const;
    std::deque<PortView> TakePublished();

    // Closes the port (when open) and opens it with `settings`, reading the
    // device data: the state is INIT until that has ended. Answers the
    // refusal, or empty when queued.
    void Open(const PortSettings &settings);
    // Closes the port; the state stays as it is until the next Open.
    void Close();
    // A refusal, or empty: a move or the homing run has been queued and the
    // state is MOVING.
    std::string StartWavelength(double wavelength);
    std::string StartPosition(int32_t position);
    std::string StartHoming();
    // Why a request that needs the port's thread free cannot be taken now,
    // or empty.
    std::string Busy() const;

private:
    struct Job {
        enum Kind { kOpen, kClose, kWavelength, kPosition, kHoming } kind;
        PortSettings settings;
        double wavelength = 0;
        int32_t position = 0;
    };
    class Fault;

    std::string Queue(Job job, bool move);
    void Run();
    void Execute(const Job &job);
    void Publish(const std::function<void(PortView &)> &change);
    void Enter(PortState state, const std::string &status);
    void FaultWith(const std::string &what);

    // The library's work, on the port's thread only.
    void OpenPort(const PortSettings &settings);
    void ClosePort();
    void ReadDeviceData();
    void ReadStatus();
    void Refresh();
    void MoveToWavelength(double wavelength);
    void MoveToPosition(int32_t position);
    void Home();
    // Waits until `done` answers true, polling with the library's poll
    // interval as the least pass; throws a Fault at the time-out, on a line
    // that is gone, or when the worker is ended.
    void WaitFor(const std::string &what, double timeoutS, const std::function<bool()> &done);
    // The position after a move to `target`, read once more after the
    // controller reports it reached when the first read is not the target.
    int32_t SettledPosition(int32_t target, double timeoutS);
    void CheckLine(const std::string &during) const;
    bool Sleep(uint32_t ms);
    std::string Where() const;
    std::string Idle() const;
    // The wavelength the library reads back at `position` with the device's
    // table, through the conversion library.
    double WavelengthAt(int32_t position) const;
    // Publishes the end of a raw move or a homing run: ON at `position`.
    void EndMoveAt(int32_t position, const std::string &status);

    std::function<void()> changed_;
    mutable std::mutex mutex_;
    std::deque<Job> jobs_;
    bool ending_ = false;
    PortView view_;
    std::deque<PortView> published_;
    PortSettings requested_;  // as the last Open gave them
    int wakeFd_ = -1;

    // The port's thread's own, except that the end of the worker may let go
    // of the open port's line (openPort_, under lineMutex_) while a library
    // call runs on it.
    PortSettings settings_;
    int32_t port_ = -1;
    std::mutex lineMutex_;
    int32_t openPort_ = -1;
    std::thread thread_;
};

// "ON", "MOVING", ... as Tango names the states.

}  // namespace zarnex::tango_server
