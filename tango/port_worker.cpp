#include "port_worker.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <system_error>

#include "client/line_watch.h"

namespace zarnex::tango_server {

PortWorker::PortWorker(std::function<void()> changed, std::function<void(LogLevel, const std::string &)> log)
    : changed_(std::move(changed)), log_(std::move(log)), work_(*this, line_) {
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
    // A library call may last a minute (a reply that never falls quiet) or
    // for ever (a wavelength move that is never reported reached): the line
    // is let go under it, so that it ends at its next query and the server
    // can end.
    line_.LetGo();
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

std::string PortWorker::Refusal(Request request) const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return tango_server::Refusal(request, view_, requested_);
}

std::string PortWorker::Queue(Job job, std::optional<Request> request, std::optional<double> wavelength,
                              std::optional<int64_t> position) {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (request) {
            // Asked again under the lock that the queue is taken under:
            // nothing comes between the answer and the state MOVING.
            const std::string refusal = tango_server::Refusal(*request, view_, requested_, wavelength, position);
            if (!refusal.empty()) return refusal;
            // MOVING before the request returns: the move itself runs on the
            // port's thread, and the client's reply must not wait for it.
            view_.state = PortState::kMoving;
            view_.status = MovingStatus(job, requested_.serialPort);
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
    Queue(OpenJob{settings}, std::nullopt);
}

void PortWorker::Close() { Queue(CloseJob{}, std::nullopt); }

std::string PortWorker::StartWavelength(double wavelength) {
    return Queue(WavelengthJob{wavelength}, Request::kWavelength, wavelength);
}

std::string PortWorker::StartPosition(int32_t position) {
    return Queue(PositionJob{position}, Request::kPosition, std::nullopt, position);
}

std::string PortWorker::StartHoming() { return Queue(HomingJob{}, Request::kHoming); }

void PortWorker::Publish(const std::function<void(PortView &)> &change) {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        change(view_);
        published_.push_back(view_);
    }
    changed_();
}

void PortWorker::Log(LogLevel level, const std::string &text) { log_(level, text); }

bool PortWorker::Ending() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return ending_;
}

bool PortWorker::Sleep(std::chrono::milliseconds pause) {
    // Asleep on the wake-up descriptor, so that the end of the worker cuts a
    // pause short; a request that comes meanwhile only waits its turn.
    const auto until = std::chrono::steady_clock::now() + pause;
    for (;;) {
        if (Ending()) return false;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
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

void PortWorker::Run() {
    for (;;) {
        std::optional<Job> job;
        uint32_t refreshMs = 0;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            if (ending_) break;
            if (!jobs_.empty()) {
                job = std::move(jobs_.front());
                jobs_.pop_front();
            } else if (view_.state == PortState::kOn) {
                refreshMs = work_.RefreshPeriodMs();
            }
        }
        if (job) {
            work_.Run(*job);
            continue;
        }
        // Idle: asleep until a request comes, the refresh is due, or the line
        // hangs up (seen at once, with no query sent, and told as the
        // client's line test tells it).
        const int port = line_.Port();
        pollfd watch[2] = {{wakeFd_, POLLIN, 0}, {port, 0, 0}};
        const int timeout = refreshMs > 0 ? static_cast<int>(refreshMs) : -1;
        const int ready = poll(watch, port >= 0 ? 2 : 1, timeout);
        if (ready > 0 && (watch[0].revents & POLLIN) != 0) {
            eventfd_t ignored = 0;
            eventfd_read(wakeFd_, &ignored);
            continue;
        }
        if (port < 0) continue;
        if (ready > 0 && watch[1].revents != 0 && client::LineGone(port)) {
            work_.HungUp();
        } else if (ready == 0) {
            work_.Refresh();
        }
    }
    work_.Close();
}

}  // namespace zarnex::tango_server
