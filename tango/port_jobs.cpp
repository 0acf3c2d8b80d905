/*
 * Carries out the work queued for one port: opening and closing it, wavelength and position moves,
 * the homing run, and the refresh of the position while idle. Run picks the method for a job; the
 * method works on the port held by line_ and publishes what it learned through host_. A step that
 * fails throws a Fault, which ends in FaultWith: port closed, values cleared, state FAULT. An
 * opening has to come first, since it sets settings_ and publishes the device data the moves use.
 * hearing_, the record of whether the controller answers, is shared by the jobs and renewed at
 * each opening.
 */
#include "port_jobs.h"

#include <chrono>
#include <cstdio>
#include <stdexcept>

#include "client/device_data.h"
#include "client/homing.h"
#include "client/line_watch.h"
#include "client/open_failure.h"
#include "client/raw_move.h"
#include "client/results.h"
#include "client/standard_output_aside.h"
#include "client/texts.h"
#include "client/wavelength_read_back.h"
#include "refusals.h"
#include "standard_output.h"
#include "status_text.h"
#include "zarnexlib.h"

namespace zarnex::tango_server {

namespace {

using client::kMayStillMove;
using client::kMismatchCauses;

// The remedy for faults of the line or the instrument; a faulty property gets PropertyRemedy's
// text instead (FaultWith).
constexpr char kInitAgain[] = "the port is closed; Init opens it again";

// Reads of the device data before the server gives up; every read is
// confirmed by a second, since the server moves by the table for as long as
// it runs.
constexpr client::DeviceDataRule kDeviceDataRule{3, true};

// The argument is either empty or starts with its own space: " during the final move" gives "the
// server is ending during the final move; ...".
std::string Ending(const std::string &during) {
    return "the server is ending" + during + "; " + kMayStillMove;
}

// "1.23 s", the time a move took, as the log says it.
std::string Took(client::Clock::time_point start) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f s", std::chrono::duration<double>(client::Clock::now() - start).count());
    return text;
}

// What Status adds for a position outside the calibration table, where the
// library reads back 190.0 (below it) or 1010.0 (above it): no wavelength.
std::string OutsideNote(int32_t position, double wavelength) {
    // Inside the table the note is empty, so callers append it without a test of their own.
    if (!OutsideTable(wavelength)) return {};
    // The value is known to be outside by now, so one comparison settles the side: 190.0 gives
    // "below", 1010.0 gives "above".
    const bool below = wavelength < client::kLowestWavelength;
    return "; position " + std::to_string(position) + " is outside the calibration table (" +
           (below ? "below " + Nm(client::kLowestWavelength) : "above " + Nm(client::kHighestWavelength)) +
           "), so Wavelength reads as invalid";
}

}  // namespace

// Ends the running job in FAULT with its text; `property` when a property is
// what is wrong, which Init mends only where the properties are read again.
class PortJobs::Fault : public std::runtime_error {
public:
    // The flag defaults to false, so a throw that concerns a property has to say so, or Status
    // would name the wrong remedy.
    explicit Fault(const std::string &what, bool property = false) : std::runtime_error(what), property_(property) {}
    bool Property() const { return property_; }

private:
    bool property_;
};

// True for the jobs that need an open port and drive the motor; opening and closing are not among
// them. A new kind of move has to be added here, or Run would start it without a port.
bool IsMove(const Job &job) {
    return std::holds_alternative<WavelengthJob>(job) || std::holds_alternative<PositionJob>(job) ||
           std::holds_alternative<HomingJob>(job);
}

// Meant for moves only: the homing text is the starting value and stays when neither of the two
// tests matches, so an opening would be called a homing run as well. A PositionJob for 1200 gives
// "moving to position 1200 on " and the port.
std::string MovingStatus(const Job &job, const std::string &port) {
    std::string status = "homing run";
    if (const auto *move = std::get_if<WavelengthJob>(&job)) status = "moving to " + Nm(move->wavelength);
    if (const auto *move = std::get_if<PositionJob>(&job)) {
        status = "moving to position " + std::to_string(move->position);
    }
    return status + " on " + port;
}

// The host and the line are kept as references, so both must outlive this object.
PortJobs::PortJobs(JobHost &host, LineGuard &line) : host_(host), line_(line), hearing_(Pacing()) {}

void PortJobs::Run(const Job &job) {
    // A move that was still queued when a fault closed the port is dropped here. Nothing is
    // published for it, so the FAULT status with its cause stays in view.
    if (IsMove(job) && line_.Port() < 0) return;
    try {
        if (const auto *open = std::get_if<OpenJob>(&job)) {
            Open(open->settings);
        } else if (std::holds_alternative<CloseJob>(job)) {
            Close();
        } else if (const auto *move = std::get_if<WavelengthJob>(&job)) {
            MoveToWavelength(move->wavelength);
        } else if (const auto *move = std::get_if<PositionJob>(&job)) {
            MoveToPosition(move->position);
        } else if (std::holds_alternative<HomingJob>(job)) {
            Home();
        }
    } catch (const Fault &fault) {
        // Only a Fault is turned into the FAULT state; an exception of another type passes on to
        // the caller.
        FaultWith(fault.what(), fault.Property());
    }
}

// Open calls this before each opening, the first included, so it also runs when no port is held.
// It publishes nothing: the view is the caller's business.
void PortJobs::Close() { line_.Close(); }

// Built from settings_, which Open sets before its first use of this text.
std::string PortJobs::Where() const {
    return settings_.serialPort + " (node " + std::to_string(settings_.node) + ")";
}

void PortJobs::FaultWith(const std::string &what, bool property) {
    // Nothing more is sent once something has gone wrong: the port is let go,
    // and the values read before are no longer known to hold.
    Close();
    // The text is made once, so the log and Status say the same.
    const std::string status =
        "FAULT on " + Where() + ": " + what + "; " + (property ? PropertyRemedy(settings_.source) : kInitAgain);
    host_.Log(LogLevel::kError, status);
    // State, text and cleared values go out in a single update, so FAULT does not appear beside
    // values from before it. The device data and the limits are left in the view.
    host_.Publish([&](PortView &view) {
        view.state = PortState::kFault;
        view.status = status;
        view.position.reset();
        view.wavelength.reset();
        view.reached.reset();
        view.homingActive.reset();
    });
}

// Called right after a library call and before its result is judged. A hung-up line also makes
// calls fail or answer nothing useful, and the reason shown should then be the line, not the
// controller.
void PortJobs::CheckLine(const std::string &during) const {
    if (client::LineGone(line_.Port())) {
        throw Fault("the line is gone while " + during +
                    " (the port hung up: an adapter unplugged, or the line closed at its other end)");
    }
}

void PortJobs::CheckHeard(client::ReadingEnd end, const std::string &during) const {
    switch (end) {
    case client::ReadingEnd::kHeard: return;
    case client::ReadingEnd::kLineGone:
        // CheckLine throws the fuller text when the port still shows the hang-up. The throw after
        // it covers the case where the reading noticed the loss but the port no longer shows it.
        CheckLine(during);
        throw Fault("the line is gone while " + during);
    case client::ReadingEnd::kNoAnswer: throw Fault("no answer from the controller while " + during);
    }
}

// Leaves only by a throw, which is why the switch cases that call it need no break. An end that is
// neither a lost line nor a missing answer is reported as the server's ending.
void PortJobs::ThrowUnheard(client::MotionEnd end, const std::string &during) const {
    if (end == client::MotionEnd::kLineGone) {
        CheckLine(during);
        throw Fault("the line is gone while " + during + "; " + kMayStillMove);
    }
    if (end == client::MotionEnd::kNoAnswer) {
        throw Fault("no answer from the controller while " + during + "; " + kMayStillMove);
    }
    throw Fault(Ending(""));
}

// Goes to FaultWith directly and not by a throw, so it needs no job around it to catch a Fault.
void PortJobs::HungUp() {
    FaultWith("the line is gone (the port hung up: an adapter unplugged, or the line closed at its other end)");
}

client::Pacing PortJobs::Pacing() const {
    // Asleep on the port's thread's own wake-up, so that the end of the
    // worker cuts a pause short.
    return {[] { return client::Clock::now(); },
            [this](std::chrono::milliseconds pause) { return host_.Sleep(pause); }};
}

// Gives the queries and moves on the open port. With publish set, each status answer also goes
// into the view, so that clients can follow a running move; without it the caller checks the
// answers first and publishes them itself.
client::Controller PortJobs::Controller(bool publish) {
    client::Controller controller = client::Watched(line_.Port(), settings_.node, Pacing(), hearing_);
    if (publish) {
        // The old function is copied into the lambda before the member is overwritten. Calling
        // controller.reached from inside instead would reach the lambda itself, on an object that
        // is gone once this method has returned.
        controller.reached = [this, reached = controller.reached] {
            const bool answer = reached();
            host_.Publish([&](PortView &view) { view.reached = answer; });
            return answer;
        };
        controller.homingActive = [this, active = controller.homingActive] {
            const bool answer = active();
            host_.Publish([&](PortView &view) { view.homingActive = answer; });
            return answer;
        };
    }
    return controller;
}

// Worked out from the published table, with no query to the controller. Without device data the
// answer is 0.0, which is a placeholder and not a wavelength.
double PortJobs::WavelengthAt(int32_t position) const {
    const PortView now = host_.Current();
    return now.deviceData ? client::WavelengthAt(now.deviceData->table, position) : 0.0;
}

void PortJobs::Open(const PortSettings &settings) {
    // An opening may come while a port is still held; that one is let go before settings_ changes.
    Close();
    settings_ = settings;
    // The view is replaced as a whole just below, which would set this count back. Carrying it
    // over lets it only grow: 4 before the opening stays 4 while it runs and becomes 5 once it
    // succeeds, so an observer can tell that something new has settled.
    const uint64_t settled = host_.Current().settled;
    host_.Publish([&](PortView &view) {
        view = PortView{};
        view.settled = settled;
        view.status = "opening " + Where();
    });
    host_.Log(LogLevel::kInfo, "opening " + Where());
    std::string before;
    try {
        // Tested before the port is touched, so a wrong property does not disturb the line.
        if (!settings.propertyFault.empty()) throw Fault(settings.propertyFault, true);
        const int32_t port = ZARN_OpenConnection(settings.serialPort.c_str());
        // -1 gets an explanation worked out from the port's name; the other negative answers are
        // reported as the library gave them.
        if (port == -1) throw Fault(client::OpenFailure(settings.serialPort));
        if (port < 0) throw Fault(client::Answered("ZARN_OpenConnection", port));
        // The guard takes the port before the first step that can fail, so that FaultWith's Close
        // also ends an opening that got only halfway.
        line_.Hold(port, [this] { return host_.Ending(); });
        // What was heard on an earlier connection says nothing about this one.
        hearing_ = client::Hearing(Pacing());
        // The order matters: ReadStatus turns the position into a wavelength by the table read
        // here, and AwaitMotionBefore judges by the two flags ReadStatus publishes.
        ReadDeviceData();
        ReadStatus();
        before = AwaitMotionBefore();
    } catch (const Fault &fault) {
        FaultWith(fault.what(), fault.Property());
        // Without this return the update below would replace FAULT with ON.
        return;
    }
    // deviceData can be used without a test: ReadDeviceData has either published it or thrown.
    host_.Publish([&](PortView &view) {
        const int32_t position = view.position.value_or(0);
        view.state = PortState::kOn;
        view.status = "ON: instrument " + std::to_string(view.deviceData->identifier) + " on " + Where() +
                      ", position " + std::to_string(position) + before +
                      OutsideNote(position, view.wavelength.value_or(0.0));
        ++view.settled;
    });
    host_.Log(LogLevel::kInfo, host_.Current().status);
}

// Returns the words that Open adds to its ON status, empty when nothing was running.
std::string PortJobs::AwaitMotionBefore() {
    const PortView now = host_.Current();
    const bool homing = now.homingActive.value_or(false);
    // A flag that has no value counts as idle. Homing is looked at first, since it decides which
    // of the two flags the wait below follows.
    if (!homing && now.reached.value_or(true)) return {};
    // A move or a homing run that a server before this one started (it was
    // stopped or killed meanwhile): the controller goes on with it, and this
    // server takes nothing until it is seen to end.
    const std::string what = homing ? "homing run" : "move";
    host_.Publish([&](PortView &view) {
        view.state = PortState::kMoving;
        view.status = std::string("MOVING: a move started before this server ran") + (homing ? " (a homing run)" : "") +
                      " is still running on " + Where() + "; waiting until the controller reports its end";
    });
    host_.Log(LogLevel::kInfo, host_.Current().status);
    const client::Controller controller = Controller(true);
    // A homing run has ended when it is no longer active, a move when its position is reached. The
    // wait is bounded by MoveTimeout, counted from here and not from the unknown start of the
    // motion.
    const client::WaitEnd wait = client::WaitOn(
        controller, Pacing(), settings_.moveTimeoutS,
        [&] { return homing ? !controller.homingActive() : controller.reached(); },
        [&] { CheckLine("waiting for the end of the " + what + " started before this server ran"); });
    switch (wait) {
    case client::WaitEnd::kDone: break;
    case client::WaitEnd::kTimedOut:
        throw Fault("the " + what + " started before this server ran did not end within MoveTimeout, " +
                    Seconds(settings_.moveTimeoutS) + " s; " + kMayStillMove);
    case client::WaitEnd::kCutShort: throw Fault(Ending(" during the " + what + " started before it ran"));
    case client::WaitEnd::kLineGone:
    case client::WaitEnd::kNoAnswer:
        ThrowUnheard(client::EndOf(wait), "waiting for the end of the " + what + " started before this server ran");
    }
    // The values read before the wait belong to a motor on its way, so they are read again before
    // Open reports them with ON.
    ReadStatus();
    return " (a " + what + " started before this server ran has ended)";
}

void PortJobs::ReadDeviceData() {
    int reads = 0;
    const client::DeviceData data = client::ReadDeviceData(
        [&] {
            // A fresh record for each attempt, so that nothing from a spoiled read is left in the
            // next one.
            client::DeviceDataRead read;
            // The library echoes the controller's listing to standard output:
            // taken aside, and logged as one line.
            const std::string echo = client::TakeStandardOutputAside([&] {
                read.result = ZARN_GetDeviceData(line_.Port(), settings_.node, read.table.data(), &read.identifier);
            });
            host_.Log(LogLevel::kDebug, "the controller's listing, read " + std::to_string(++reads) + " (" +
                                            std::to_string(echo.size()) + " bytes): " + OneLine(echo));
            // A lost line ends the reading at once; otherwise the attempt would count as a bad
            // read and the next would be tried on a dead port.
            CheckLine("reading the device data");
            return read;
        },
        kDeviceDataRule);
    switch (data.verdict) {
    case client::DeviceDataVerdict::kTaken: {
        const DeviceData read{data.reads.back().identifier, data.reads.back().table};
        const PositionLimits limits = LimitsFor(settings_, read.table);
        // Each limit comes from its property or else from the table, so the two can cross. With
        // PositionMinimum at 9000 and a table limit of 8000, 9000 > 8000 ends in a fault that
        // names PositionMinimum. Equal limits pass and leave one position.
        if (limits.lowest > limits.highest) {
            // One of them given, the other the table's.
            throw Fault("the device property " +
                            std::string(settings_.positionMinimum ? "PositionMinimum" : "PositionMaximum") +
                            " crosses the table's limit: PositionMinimum " + std::to_string(limits.lowest) +
                            " would be above PositionMaximum " + std::to_string(limits.highest),
                        true);
        }
        // Table and limits are published together, and only after the check, so a view does not
        // pair a new table with old limits.
        host_.Publish([&](PortView &view) {
            view.deviceData = read;
            view.limits = limits;
        });
        return;
    }
    case client::DeviceDataVerdict::kTableFault:
        // Read the same twice, so the controller holds it as it is.
        throw Fault("the calibration table the controller holds cannot be used: " + data.fault);
    case client::DeviceDataVerdict::kRefused:
        // The same refusal every time is the controller's answer (another
        // instrument, another node).
        throw Fault(client::Answered("ZARN_GetDeviceData", data.reads.front().result));
    // The other verdicts return or throw inside the switch; only this one goes on to the text
    // below.
    case client::DeviceDataVerdict::kSpoiled: break;
    }
    std::string results;
    // Lists the answer of each read in order, such as "1, 0, 1", so that Status shows whether the
    // reads failed or merely disagreed.
    for (const client::DeviceDataRead &read : data.reads) {
        results += (results.empty() ? "" : ", ") + std::to_string(read.result);
    }
    throw Fault("the device data did not read the same twice in " + std::to_string(data.reads.size()) +
                " reads (ZARN_GetDeviceData answered " + results +
                "): noise on the line spoils the listing as it arrives (check the cable, the adapter and what else "
                "shares the line)");
}

void PortJobs::ReadStatus() {
    // Not the publishing kind: these answers are not to be shown until both checks below have
    // passed.
    const client::Controller controller = Controller(false);
    // Made before the queries, so that its Check covers them.
    const client::Reading reading(controller);
    const int32_t position = controller.position();
    const bool reached = controller.reached();
    const bool homing = controller.homingActive();
    CheckLine("reading the position and the status");
    // A silent controller's answers look like ordinary values, so nothing is published before this
    // check.
    CheckHeard(reading.Check(), "reading the position and the status");
    const double wavelength = WavelengthAt(position);
    host_.Publish([&](PortView &view) {
        view.position = position;
        view.wavelength = wavelength;
        view.reached = reached;
        view.homingActive = homing;
    });
}

// Reads the position between jobs. It is not started through Run, so it catches its own faults.
void PortJobs::Refresh() {
    // After a fault or a close there is no port to ask, and the status stays as it is.
    if (line_.Port() < 0) return;
    try {
        const PortView now = host_.Current();
        const client::Controller controller = Controller(false);
        const client::Reading reading(controller);
        const int32_t position = controller.position();
        CheckLine("reading the position");
        if (now.position && position != *now.position) {
            // The motor does not move while the device is idle: a position
            // that differs from the last one is a reply spoiled by noise
            // until a second read agrees with it.
            const int32_t again = controller.position();
            CheckLine("reading the position");
            // Two reads that disagree change nothing, and the next refresh starts anew. With 5000
            // known, reads of 4870 and 5000 are dropped, while 4870 twice counts as a real change.
            if (again != position) return;
        }
        // A silent controller's 0 agrees with itself: only a reading that
        // heard the controller is a position.
        CheckHeard(reading.Check(), "reading the position");
        host_.Log(LogLevel::kDebug, "refresh: position " + std::to_string(position) +
                                        (now.position == position ? ", as before" : ""));
        // An unchanged position ends here without an update.
        if (now.position == position) return;
        // Moved with nothing asked of it: by hand, or another program on
        // the line.
        const double wavelength = WavelengthAt(position);
        // The new position and wavelength are stored in any state; only the ON text depends on the
        // state still being ON.
        host_.Publish([&](PortView &view) {
            view.position = position;
            view.wavelength = wavelength;
            // A move queued meanwhile has said MOVING already.
            if (view.state != PortState::kOn) return;
            view.status = "ON: at position " + std::to_string(position) + ", read while idle, on " + Where() +
                          OutsideNote(position, wavelength);
        });
        host_.Log(LogLevel::kWarning, host_.Current().status);
    } catch (const Fault &fault) {
        FaultWith(fault.what(), fault.Property());
    }
}

void PortJobs::MoveToWavelength(double wavelength) {
    // This copy must live to the end of the method, since table below refers into it.
    const PortView before = host_.Current();
    // ON, which a move needs, is reached only with the device data read.
    if (!before.deviceData) throw Fault("no device data has been read");
    const client::Table &table = before.deviceData->table;
    int32_t target = 0;
    // The conversion refuses what the library's move refuses.
    if (client::MoveTarget(table, wavelength, target) != 1) throw Fault(WavelengthOutside(wavelength));
    const auto start = client::Clock::now();
    // The library goes first to a point above the target by the approach offset and then down to
    // it, so the log names both positions.
    host_.Log(LogLevel::kInfo, "wavelength move to " + Nm(wavelength) + " started on " + Where() + ": to position " +
                                   std::to_string(target) + ", approached from " +
                                   std::to_string(target + client::kApproachOffset));
    const double timeoutS = settings_.moveTimeoutS;
    // The library's move waits with no look at the controller: one not heard
    // from lately is asked first whether it answers at all.
    CheckHeard(client::CheckAnswering(Controller(false)), "starting the move to " + Nm(wavelength));
    int16_t result = 0;
    {
        // ZARN_SetWavelength waits for as long as the controller does not
        // report the position reached.
        MoveTimeoutGuard guard(line_.Port(), timeoutS, [this] { return host_.Ending(); });
        result = ZARN_SetWavelength(line_.Port(), settings_.node, wavelength, table.data());
        // Stopped before it is asked, so that the answer can no longer change between GaveUp and
        // ForTheEnd.
        guard.Stop();
        // Asked before the result is used: once the guard has let go of the line, what the library
        // returned says nothing about the move.
        if (guard.GaveUp()) {
            throw Fault(guard.ForTheEnd() ? std::string("the server ended during the wavelength move; ") + kMayStillMove
                                          : "ZARN_SetWavelength did not end within MoveTimeout, " + Seconds(timeoutS) +
                                                " s, so the server let go of the line; " + kMayStillMove);
        }
    }
    CheckLine("moving to " + Nm(wavelength));
    if (result != 1) throw Fault(client::Answered("ZARN_SetWavelength", result));
    // Both stages were reported reached: the controller answers.
    hearing_.Record(true);

    // The hooks run inside the client's functions. A Fault thrown in one passes straight through
    // them to Run, so a line lost there does not come back as a MotionEnd.
    const client::MotionChecks checks{
        {},
        [this] { CheckLine("waiting for the final move"); },
        [this](client::ReadBackQuery query) {
            CheckLine(query == client::ReadBackQuery::kPosition ? "reading the position back"
                                                                : "reading the wavelength back");
        },
    };
    // The library's return is not taken as the end: this waits for the final move, then compares
    // the position with the target and the wavelength with the one the table gives. The wait gets
    // the full timeoutS again, apart from the time the library's call used.
    const client::WavelengthMoveEnd end =
        client::CheckWavelengthMove(Controller(false), Pacing(), table, wavelength, timeoutS, checks);
    switch (end.end) {
    case client::MotionEnd::kEnded: break;
    case client::MotionEnd::kNotAtTarget:
        throw Fault("the move to " + Nm(wavelength) + " ended at position " + std::to_string(end.position) +
                    ", not the target " + std::to_string(end.target) + "; likely causes: " + kMismatchCauses);
    case client::MotionEnd::kWavelengthDiffers:
        throw Fault("after the move to " + Nm(wavelength) + ", the wavelength read back, " + Nm(end.wavelength) +
                    ", is not that of the position read back just before, " + std::to_string(end.position) +
                    "; likely causes: " + kMismatchCauses);
    case client::MotionEnd::kTimedOut:
        throw Fault("the final move did not end within MoveTimeout, " + Seconds(timeoutS) + " s; " + kMayStillMove);
    case client::MotionEnd::kLineGone:
    case client::MotionEnd::kNoAnswer: ThrowUnheard(end.end, "waiting for the final move");
    // The ends not named above are taken as the server's ending.
    default: throw Fault(Ending(" during the final move"));
    }
    // Values and ON go out together, so a client that waits for ON then reads the values of the
    // finished move. The settled count is not raised, unlike after an opening or a homing run.
    host_.Publish([&](PortView &view) {
        view.position = end.position;
        view.wavelength = end.wavelength;
        view.reached = true;
        view.state = PortState::kOn;
        view.status = "ON: at " + Nm(end.wavelength) + ", position " + std::to_string(end.position) + ", on " + Where();
    });
    host_.Log(LogLevel::kInfo, "wavelength move to " + Nm(wavelength) + " ended at position " +
                                   std::to_string(end.position) + ", " + Nm(end.wavelength) + " read back, in " +
                                   Took(start));
}

void PortJobs::MoveToPosition(int32_t position) {
    // Guarded as the C guide's example is: the move's answer has its time
    // before the first status query, every poll is bounded by MoveTimeout.
    const std::string what = "move to position " + std::to_string(position);
    const auto start = client::Clock::now();
    host_.Log(LogLevel::kInfo, what + " started on " + Where() + ", from position " +
                                   std::to_string(host_.Current().position.value_or(0)));
    const client::MotionChecks checks{
        {},
        [&] { CheckLine("waiting for the " + what); },
        [this](client::ReadBackQuery) { CheckLine("reading the position back"); },
    };
    // The publishing controller is used, so PositionReached follows the polls while the motor
    // runs.
    const client::RawMove move =
        client::MoveAndWait(Controller(true), Pacing(), position, settings_.moveTimeoutS, checks);
    switch (move.end) {
    case client::MotionEnd::kEnded: break;
    case client::MotionEnd::kNotSent:
        // A line that hung up also keeps a move from being sent; it is looked for first, and only
        // then is the library's refusal given as the cause.
        CheckLine("starting the move");
        throw Fault(client::Answered("ZARN_SetPosition", move.sent));
    case client::MotionEnd::kNotAtTarget:
        throw Fault("the " + what + " ended at position " + std::to_string(move.position) + "; likely causes: " +
                    kMismatchCauses);
    case client::MotionEnd::kTimedOut:
        throw Fault("the " + what + " did not end within MoveTimeout, " + Seconds(settings_.moveTimeoutS) + " s; " +
                    kMayStillMove);
    case client::MotionEnd::kLineGone:
    case client::MotionEnd::kNoAnswer: ThrowUnheard(move.end, "waiting for the " + what);
    default: throw Fault(Ending(""));
    }
    const double wavelength = WavelengthAt(move.position);
    const std::string at = "position " + std::to_string(move.position) +
                           (OutsideTable(wavelength) ? std::string() : " (" + Nm(wavelength) + ")");
    EndMoveAt(move.position, "ON: at " + at + ", on " + Where() + OutsideNote(move.position, wavelength));
    host_.Log(LogLevel::kInfo, what + " ended at " + at + ", in " + Took(start));
}

void PortJobs::Home() {
    // A silent line answers "not active" as well, so a run never seen active
    // proves nothing: refused, as the tool refuses it.
    const auto start = client::Clock::now();
    host_.Log(LogLevel::kInfo, "homing run started on " + Where());
    const client::MotionChecks checks{
        {},
        [this] { CheckLine("waiting for the homing run"); },
        [this](client::ReadBackQuery) { CheckLine("reading the position after the homing run"); },
    };
    // The run counts only if it was seen active and then inactive; its end is polled under the
    // same MoveTimeout as a move.
    const client::HomingRun run = client::Home(Controller(true), Pacing(), settings_.moveTimeoutS, checks);
    switch (run.end) {
    case client::MotionEnd::kEnded: break;
    case client::MotionEnd::kNotSent:
        CheckLine("starting the homing run");
        throw Fault(client::Answered("ZARN_RunReferenceSequence", run.sent));
    case client::MotionEnd::kNeverSeen: throw Fault(client::kHomingNeverSeen);
    case client::MotionEnd::kTimedOut:
        throw Fault("the homing run did not end within MoveTimeout, " + Seconds(settings_.moveTimeoutS) + " s; " +
                    kMayStillMove);
    case client::MotionEnd::kLineGone:
    case client::MotionEnd::kNoAnswer: ThrowUnheard(run.end, "waiting for the homing run");
    default: throw Fault(Ending(""));
    }
    // A home position outside the table is not a fault: the state becomes ON and the note says why
    // Wavelength is invalid.
    EndMoveAt(run.position, "ON: homed, position " + std::to_string(run.position) + ", on " + Where() +
                                OutsideNote(run.position, WavelengthAt(run.position)));
    // Where the motor now rests is the set points' position too.
    host_.Publish([](PortView &view) { ++view.settled; });
    host_.Log(LogLevel::kInfo, "homing run ended at position " + std::to_string(run.position) + ", in " + Took(start));
}

// Sets neither reached nor homingActive: its callers work with the publishing controller, whose
// last answers are in the view already.
void PortJobs::EndMoveAt(int32_t position, const std::string &status) {
    const double wavelength = WavelengthAt(position);
    host_.Publish([&](PortView &view) {
        view.position = position;
        view.wavelength = wavelength;
        view.state = PortState::kOn;
        view.status = status;
    });
}

}  // namespace zarnex::tango_server
