#include "port_worker.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <system_error>

#include "open_failure.h"
#include "results.h"
#include "table_check.h"
#include "zarnexconv.h"

namespace zarnex::tango_server {

namespace {

using Clock = std::chrono::steady_clock;

// The controller answers a move and a homing start, and the library leaves
// that answer unread: it must have arrived before the first status query, or
// that query reads it as its status. The library's own wavelength moves
// allow 80 ms for it.
constexpr uint32_t kMoveAnswerPauseMs = 80;
// The least pass of a wait, the library's own poll interval: a status query
// whose question cannot be sent returns at once, and a wait must not spin.
constexpr uint32_t kLeastPollMs = 100;
// Reads of the device data before the server gives up: two that agree are
// what the controller holds, since noise on the line spoils a listing
// differently each time.
constexpr int kDeviceDataReads = 3;
// The largest node the library's wavelength moves take.
constexpr uint16_t kHighestWavelengthNode = 255;

using tool::kHomingNeverSeen;
using tool::kMayStillMove;
using tool::kMismatchCauses;
constexpr char kInitAgain[] = "the port is closed; Init opens it again";

double SecondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

std::string Seconds(double s) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", s);
    return text;
}

std::string Nm(double wavelength) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f nm", wavelength);
    return text;
}

using tool::Answered;

// On POSIX the library's handle is the port's file descriptor. A line that is
// gone (a USB adapter unplugged, a pseudo-terminal whose other side has
// closed) shows as a hang-up or an error on it, which poll reports with no
// events asked for and without touching the input.
bool LineGone(int32_t port) {
    if (port < 0) return false;
    pollfd watch{port, 0, 0};
    return poll(&watch, 1, 0) > 0 && (watch.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

// Lets go of the line under a library call that does not end on its own, from
// another thread: the descriptor is replaced, under the same number, by one
// on which every write and every input-count query fails, so that the
// library's next query cannot be sent and the call returns. The number stays
// taken until the port's thread closes it, so no descriptor that the process
// opens meanwhile (a client's socket) can receive the library's commands.
// The terminal's exclusive use is cleared first, as the library's close does.
void AbandonLine(int32_t port) {
    ioctl(port, TIOCNXCL);
    const int dead = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (dead < 0) return;
    dup2(dead, port);
    close(dead);
}

}  // namespace

// Ends the running job in FAULT with its text.
class PortWorker::Fault : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

PortWorker::PortWorker(std::function<void()> changed) : changed_(std::move(changed)) {
    // Without it no request would ever wake the port's thread.
    wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd_ < 0) throw std::system_error(errno, std::generic_category(), "eventfd for the port's thread");
    view_.status = "the port is not open yet";
    thread_ = std::thread([this] { Run(); });
}

PortWorker::~PortWorker() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        ending_ = true;
    }
    if (wakeFd_ >= 0) eventfd_write(wakeFd_, 1);
    {
        // A library call may last a minute (a reply that never falls quiet)
        // or for ever (a wavelength move that is never reported reached):
        // the line is let go under it, so that it ends at its next query and
        // the server can end.
        const std::lock_guard<std::mutex> lock(lineMutex_);
        if (openPort_ >= 0) AbandonLine(openPort_);
    }
    thread_.join();
    if (wakeFd_ >= 0) close(wakeFd_);
}

PortView PortWorker::Current() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return view_;
}

std::deque<PortView> PortWorker::TakePublished() {
    const std::lock_guard<std::mutex> lock(mutex_);
    std::deque<PortView> taken;
    taken.swap(published_);
    return taken;
}

std::string PortWorker::Idle() const {
    switch (view_.state) {
    case PortState::kOn: return {};
    case PortState::kMoving: return std::string("a move is running (") + kMayStillMove + "); wait for ON";
    case PortState::kInit: return "the port is being opened and the device data read; wait for ON";
    case PortState::kFault: return "the device is in FAULT (" + view_.status + "); Init opens the port again";
    }
    return "unknown state";
}

std::string PortWorker::Busy() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (view_.state == PortState::kMoving || view_.state == PortState::kInit) return Idle();
    return {};
}

std::string PortWorker::Queue(Job job, bool move) {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (move) {
            const std::string refusal = Idle();
            if (!refusal.empty()) return refusal;
            // As the library's wavelength move refuses them, before anything
            // changes: the attribute's limits can be widened by a client.
            if (job.kind == Job::kWavelength &&
                !(job.wavelength >= ZARN_LOWEST_WAVELENGTH && job.wavelength <= ZARN_HIGHEST_WAVELENGTH)) {
                return "the wavelength " + Nm(job.wavelength) + " is outside " + Nm(ZARN_LOWEST_WAVELENGTH) + " to " +
                       Nm(ZARN_HIGHEST_WAVELENGTH);
            }
            if (job.kind == Job::kWavelength && requested_.node > kHighestWavelengthNode) {
                return "wavelength moves take node numbers up to " + std::to_string(kHighestWavelengthNode) +
                       ", and the Node property is " + std::to_string(requested_.node);
            }
            // MOVING before the request returns: the move itself runs on the
            // port's thread, and the client's reply must not wait for it.
            view_.state = PortState::kMoving;
            switch (job.kind) {
            case Job::kWavelength: view_.status = "moving to " + Nm(job.wavelength); break;
            case Job::kPosition: view_.status = "moving to position " + std::to_string(job.position); break;
            default: view_.status = "homing run"; break;
            }
            view_.status += " on " + requested_.serialPort;
            published_.push_back(view_);
        }
        jobs_.push_back(std::move(job));
    }
    eventfd_write(wakeFd_, 1);
    return {};
}

void PortWorker::Open(const PortSettings &settings) {
    {
        // The settings the next requests are checked against; the port's
        // thread takes its own copy with the job.
        const std::lock_guard<std::mutex> lock(mutex_);
        requested_ = settings;
        view_.state = PortState::kInit;
        view_.status = "opening " + settings.serialPort;
        published_.push_back(view_);
    }
    Queue({Job::kOpen, settings}, false);
}

void PortWorker::Close() { Queue({Job::kClose, {}}, false); }

std::string PortWorker::StartWavelength(double wavelength) {
    Job job{Job::kWavelength, {}};
    job.wavelength = wavelength;
    return Queue(job, true);
}

std::string PortWorker::StartPosition(int32_t position) {
    Job job{Job::kPosition, {}};
    job.position = position;
    return Queue(job, true);
}

std::string PortWorker::StartHoming() { return Queue({Job::kHoming, {}}, true); }

void PortWorker::Publish(const std::function<void(PortView &)> &change) {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        change(view_);
        published_.push_back(view_);
    }
    changed_();
}

void PortWorker::Enter(PortState state, const std::string &status) {
    Publish([&](PortView &view) {
        view.state = state;
        view.status = status;
    });
}

std::string PortWorker::Where() const { return settings_.serialPort + " (node " + std::to_string(settings_.node) + ")"; }

void PortWorker::FaultWith(const std::string &what) {
    // Nothing more is sent once something has gone wrong: the port is let go,
    // and the values read before are no longer known to hold.
    ClosePort();
    Publish([&](PortView &view) {
        view.state = PortState::kFault;
        view.status = "FAULT on " + Where() + ": " + what + "; " + kInitAgain;
        view.positionKnown = view.wavelengthKnown = view.reachedKnown = view.homingKnown = false;
    });
}

void PortWorker::Run() {
    for (;;) {
        std::optional<Job> job;
        uint32_t refreshMs = 0;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            if (ending_) break;
            if (!jobs_.empty()) {
                job = std::move(jobs_.front());
                jobs_.pop_front();
            } else if (view_.state == PortState::kOn) {
                refreshMs = settings_.refreshPeriodMs;
            }
        }
        if (job) {
            Execute(*job);
            continue;
        }
        // Idle: asleep until a request comes, the refresh is due, or the line
        // hangs up (seen at once, with no query sent).
        pollfd watch[2] = {{wakeFd_, POLLIN, 0}, {port_, 0, 0}};
        const int timeout = refreshMs > 0 ? static_cast<int>(refreshMs) : -1;
        const int ready = poll(watch, port_ >= 0 ? 2 : 1, timeout);
        if (ready > 0 && (watch[0].revents & POLLIN) != 0) {
            eventfd_t ignored = 0;
            eventfd_read(wakeFd_, &ignored);
            continue;
        }
        if (port_ < 0) continue;
        try {
            if (ready > 0 && (watch[1].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
                throw Fault("the line is gone (the port hung up: an adapter unplugged, or the line closed at its "
                            "other end)");
            }
            if (ready == 0) Refresh();
        } catch (const Fault &fault) {
            FaultWith(fault.what());
        }
    }
    ClosePort();
}

void PortWorker::Execute(const Job &job) {
    // A move queued while the job before it ended in FAULT (the refresh saw
    // the line go) finds the port closed: the FAULT already says why.
    const bool move = job.kind == Job::kWavelength || job.kind == Job::kPosition || job.kind == Job::kHoming;
    if (move && port_ < 0) return;
    try {
        switch (job.kind) {
        case Job::kOpen: OpenPort(job.settings); return;
        case Job::kClose: ClosePort(); return;
        case Job::kWavelength: MoveToWavelength(job.wavelength); break;
        case Job::kPosition: MoveToPosition(job.position); break;
        case Job::kHoming: Home(); break;
        }
    } catch (const Fault &fault) {
        FaultWith(fault.what());
    }
}

void PortWorker::ClosePort() {
    const std::lock_guard<std::mutex> lock(lineMutex_);
    if (port_ >= 0) ZARN_CloseConnection(port_);
    port_ = openPort_ = -1;
}

void PortWorker::OpenPort(const PortSettings &settings) {
    ClosePort();
    settings_ = settings;
    Publish([&](PortView &view) { view = PortView{}; view.status = "opening " + Where(); });
    try {
        if (!settings.propertyFault.empty()) throw Fault(settings.propertyFault);
        const int32_t port = ZARN_OpenConnection(settings.serialPort.c_str());
        if (port == -1) throw Fault(tool::OpenFailure(settings.serialPort));
        if (port < 0) throw Fault(Answered("ZARN_OpenConnection", port));
        {
            const std::lock_guard<std::mutex> lock(lineMutex_);
            port_ = openPort_ = port;
            bool ending = false;
            {
                const std::lock_guard<std::mutex> state(mutex_);
                ending = ending_;
            }
            if (ending) AbandonLine(port_);
        }
        ReadDeviceData();
        ReadStatus();
    } catch (const Fault &fault) {
        FaultWith(fault.what());
        return;
    }
    PortView now = Current();
    Enter(PortState::kOn, "ON: instrument " + std::to_string(now.identifier) + " on " + Where() + ", position " +
                              std::to_string(now.position));
}

void PortWorker::ReadDeviceData() {
    std::optional<std::array<int32_t, ZARN_TABLE_ENTRIES>> previous;
    int32_t previousIdentifier = 0;
    std::string results;
    int16_t firstResult = 0;
    bool sameResult = true;
    for (int read = 1; read <= kDeviceDataReads; ++read) {
        std::array<int32_t, ZARN_TABLE_ENTRIES> table{};
        int32_t identifier = 0;
        // The library echoes the controller's listing to standard output,
        // which is the server's log.
        const int16_t result = ZARN_GetDeviceData(port_, settings_.node, table.data(), &identifier);
        CheckLine("reading the device data");
        if (read == 1) firstResult = result;
        sameResult = sameResult && result == firstResult;
        results += (read > 1 ? ", " : "") + std::to_string(result);
        if (result != 1) {
            previous.reset();
            continue;
        }
        if (previous && *previous == table && previousIdentifier == identifier) {
            // Read the same twice, so the controller holds it as it is: the
            // tool's check says whether the conversions can search it.
            const std::string fault = tool::TableFault(table);
            if (!fault.empty()) throw Fault("the calibration table the controller holds cannot be used: " + fault);
            Publish([&](PortView &view) {
                view.deviceDataKnown = true;
                view.identifier = identifier;
                view.table = table;
            });
            return;
        }
        previous = table;
        previousIdentifier = identifier;
    }
    // The same refusal every time is the controller's answer (another
    // instrument, another node); anything else is a listing spoiled as it
    // arrived.
    if (sameResult && firstResult != 1) throw Fault(Answered("ZARN_GetDeviceData", firstResult));
    throw Fault("the device data did not read the same twice in " + std::to_string(kDeviceDataReads) +
                " reads (ZARN_GetDeviceData answered " + results +
                "): noise on the line spoils the listing as it arrives (check the cable, the adapter and what else "
                "shares the line)");
}

void PortWorker::ReadStatus() {
    const int32_t position = ZARN_GetPosition(port_, settings_.node);
    const bool reached = ZARN_PositionReached(port_, settings_.node) == 1;
    const bool homing = ZARN_HomingRunActive(port_, settings_.node) == 1;
    CheckLine("reading the position and the status");
    const double wavelength = WavelengthAt(position);
    Publish([&](PortView &view) {
        view.positionKnown = view.wavelengthKnown = view.reachedKnown = view.homingKnown = true;
        view.position = position;
        view.wavelength = wavelength;
        view.reached = reached;
        view.homingActive = homing;
    });
}

void PortWorker::Refresh() {
    const PortView now = Current();
    int32_t position = ZARN_GetPosition(port_, settings_.node);
    CheckLine("reading the position");
    if (now.positionKnown && position != now.position) {
        // The motor does not move while the device is idle: a position that
        // differs from the last one is a reply spoiled by noise, or a silent
        // controller's 0, until a second read agrees with it.
        const int32_t again = ZARN_GetPosition(port_, settings_.node);
        CheckLine("reading the position");
        if (again != position) return;
    }
    if (now.positionKnown && position == now.position) return;
    const double wavelength = WavelengthAt(position);
    Publish([&](PortView &view) {
        view.positionKnown = view.wavelengthKnown = true;
        view.position = position;
        view.wavelength = wavelength;
    });
}

void PortWorker::CheckLine(const std::string &during) const {
    if (LineGone(port_)) {
        throw Fault("the line is gone while " + during +
                    " (the port hung up: an adapter unplugged, or the line closed at its other end)");
    }
}

bool PortWorker::Sleep(uint32_t ms) {
    // Asleep on the wake-up descriptor, so that the end of the worker cuts a
    // pause short; a request that comes meanwhile only waits its turn.
    const Clock::time_point until = Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            if (ending_) return false;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
        if (left <= 0) return true;
        // A wake-up for a queued job is taken here too: the loop that takes
        // the job looks at the queue itself before it sleeps.
        pollfd watch{wakeFd_, POLLIN, 0};
        if (poll(&watch, 1, static_cast<int>(left)) > 0) {
            eventfd_t ignored = 0;
            eventfd_read(wakeFd_, &ignored);
        }
    }
}

void PortWorker::WaitFor(const std::string &what, double timeoutS, const std::function<bool()> &done) {
    const Clock::time_point start = Clock::now();
    for (;;) {
        const Clock::time_point pollStart = Clock::now();
        const bool ended = done();
        CheckLine("waiting for the " + what);
        if (ended) return;
        const auto pollMs = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - pollStart).count();
        if (pollMs < kLeastPollMs && !Sleep(static_cast<uint32_t>(kLeastPollMs - pollMs))) {
            throw Fault("the server is ending during the " + what + "; " + kMayStillMove);
        }
        if (SecondsSince(start) > timeoutS) {
            throw Fault("the " + what + " did not end within MoveTimeout, " + Seconds(timeoutS) + " s; " +
                        kMayStillMove);
        }
    }
}

int32_t PortWorker::SettledPosition(int32_t target, double timeoutS) {
    const int32_t read = ZARN_GetPosition(port_, settings_.node);
    CheckLine("reading the position back");
    if (read == target) return read;
    // The library ends a wavelength move's final wait at the first status
    // reply that reads "reached", 20 ms after the final move; a controller
    // that answers that move later has its answer taken for that reply while
    // the motor is still on its way. So the position is read once more, after
    // the answer has had its time and the controller reports it reached.
    if (!Sleep(kMoveAnswerPauseMs)) throw Fault(std::string("the server is ending; ") + kMayStillMove);
    WaitFor("final move", timeoutS, [&] { return ZARN_PositionReached(port_, settings_.node) == 1; });
    const int32_t again = ZARN_GetPosition(port_, settings_.node);
    CheckLine("reading the position back");
    return again;
}

void PortWorker::MoveToWavelength(double wavelength) {
    const PortView before = Current();
    int32_t target = 0;
    // The conversion refuses what the library's move refuses: outside 200 to
    // 1000, or not a number.
    if (ZARN_WavelengthToPosition(wavelength, before.table.data(), &target) != 1) {
        throw Fault("the wavelength " + Nm(wavelength) + " is outside 200 to 1000 nm");
    }
    // ZARN_SetWavelength waits for as long as the controller does not report
    // the position reached. A guard gives up on it after MoveTimeout (or when
    // the server ends) by letting go of the line, which makes the library's
    // next query fail so that the call returns; every library call stays on
    // this thread.
    std::mutex guardMutex;
    std::condition_variable guardWake;
    bool callEnded = false;
    bool gaveUp = false;
    bool ending = false;
    const int32_t port = port_;
    const double timeoutS = settings_.moveTimeoutS;
    std::thread guard([&] {
        const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                 std::chrono::duration<double>(timeoutS));
        std::unique_lock<std::mutex> lock(guardMutex);
        for (;;) {
            if (callEnded) return;
            {
                const std::lock_guard<std::mutex> state(mutex_);
                ending = ending_;
            }
            if (ending || Clock::now() >= deadline) break;
            guardWake.wait_for(lock, std::chrono::milliseconds(100));
        }
        gaveUp = true;
        AbandonLine(port);
    });
    const int16_t result = ZARN_SetWavelength(port_, settings_.node, wavelength, before.table.data());
    {
        const std::lock_guard<std::mutex> lock(guardMutex);
        callEnded = true;
    }
    guardWake.notify_all();
    guard.join();
    if (gaveUp) {
        throw Fault(ending ? std::string("the server ended during the wavelength move; ") + kMayStillMove
                           : "ZARN_SetWavelength did not end within MoveTimeout, " + Seconds(timeoutS) +
                                 " s, so the server let go of the line; " + kMayStillMove);
    }
    CheckLine("moving to " + Nm(wavelength));
    if (result != 1) throw Fault(Answered("ZARN_SetWavelength", result));

    // The tool's read-back check: the position must be the move's target,
    // and the wavelength read back that of the position.
    const int32_t position = SettledPosition(target, timeoutS);
    if (position != target) {
        throw Fault("the move to " + Nm(wavelength) + " ended at position " + std::to_string(position) +
                    ", not the target " + std::to_string(target) + "; likely causes: " + kMismatchCauses);
    }
    const double read = ZARN_GetWavelength(port_, settings_.node, before.table.data());
    CheckLine("reading the wavelength back");
    if (read != WavelengthAt(position)) {
        throw Fault("after the move to " + Nm(wavelength) + ", the wavelength read back, " + Nm(read) +
                    ", is not that of the position read back just before, " + std::to_string(position) +
                    "; likely causes: " + kMismatchCauses);
    }
    Publish([&](PortView &view) {
        view.positionKnown = view.wavelengthKnown = view.reachedKnown = true;
        view.position = position;
        view.wavelength = read;
        view.reached = true;
        view.state = PortState::kOn;
        view.status = "ON: at " + Nm(read) + ", position " + std::to_string(position) + ", on " + Where();
    });
}

void PortWorker::MoveToPosition(int32_t position) {
    const int32_t sent = ZARN_SetPosition(port_, settings_.node, position);
    if (sent != 1) {
        CheckLine("starting the move");
        throw Fault(Answered("ZARN_SetPosition", sent));
    }
    // Guarded as the C guide's example is: the move's answer has its time
    // before the first status query, every poll is bounded by MoveTimeout.
    if (!Sleep(kMoveAnswerPauseMs)) throw Fault(std::string("the server is ending; ") + kMayStillMove);
    WaitFor("move to position " + std::to_string(position), settings_.moveTimeoutS, [&] {
        const bool reached = ZARN_PositionReached(port_, settings_.node) == 1;
        Publish([&](PortView &view) {
            view.reachedKnown = true;
            view.reached = reached;
        });
        return reached;
    });
    const int32_t read = ZARN_GetPosition(port_, settings_.node);
    CheckLine("reading the position back");
    if (read != position) {
        throw Fault("the move to position " + std::to_string(position) + " ended at position " +
                    std::to_string(read) + "; likely causes: " + kMismatchCauses);
    }
    EndMoveAt(read, "ON: at position " + std::to_string(read) + " (" + Nm(WavelengthAt(read)) + "), on " + Where());
}

void PortWorker::Home() {
    const int16_t sent = ZARN_RunReferenceSequence(port_, settings_.node);
    if (sent != 1) {
        CheckLine("starting the homing run");
        throw Fault(Answered("ZARN_RunReferenceSequence", sent));
    }
    if (!Sleep(kMoveAnswerPauseMs)) throw Fault(std::string("the server is ending; ") + kMayStillMove);
    // A silent line answers "not active" as well, so a run never seen active
    // proves nothing: refused, as the tool refuses it.
    bool seen = false;
    WaitFor("homing run", settings_.moveTimeoutS, [&] {
        const bool active = ZARN_HomingRunActive(port_, settings_.node) == 1;
        Publish([&](PortView &view) {
            view.homingKnown = true;
            view.homingActive = active;
        });
        if (!active && !seen) {
            CheckLine("waiting for the homing run");
            throw Fault(kHomingNeverSeen);
        }
        seen = seen || active;
        return !active;
    });
    const int32_t read = ZARN_GetPosition(port_, settings_.node);
    CheckLine("reading the position after the homing run");
    EndMoveAt(read, "ON: homed, position " + std::to_string(read) + ", on " + Where());
}

double PortWorker::WavelengthAt(int32_t position) const {
    double wavelength = 0;
    ZARN_PositionToWavelength(position, Current().table.data(), &wavelength);
    return wavelength;
}

void PortWorker::EndMoveAt(int32_t position, const std::string &status) {
    const double wavelength = WavelengthAt(position);
    Publish([&](PortView &view) {
        view.positionKnown = view.wavelengthKnown = true;
        view.position = position;
        view.wavelength = wavelength;
        view.state = PortState::kOn;
        view.status = status;
    });
}

}  // namespace zarnex::tango_server
