#include "line_guard.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>

#include "zarnexlib.h"

namespace zarnex::tango_server {

namespace {

using Clock = std::chrono::steady_clock;

// How often the guard looks at the clock and at the worker's end.
constexpr std::chrono::milliseconds kGuardLook{100};

// The terminal's exclusive use is cleared first, as the library's close does.
void AbandonLine(int32_t port) {
    ioctl(port, TIOCNXCL);
    const int dead = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (dead < 0) return;
    dup2(dead, port);
    close(dead);
}

}  // namespace

void LineGuard::Hold(int32_t port, const std::function<bool()> &ending) {
    const std::lock_guard<std::mutex> lock(mutex_);
    port_ = port;
    if (ending()) AbandonLine(port_);
}

void LineGuard::Close() {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (port_ >= 0) ZARN_CloseConnection(port_);
    port_ = -1;
}

void LineGuard::LetGo() {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (port_ >= 0) AbandonLine(port_);
}

MoveTimeoutGuard::MoveTimeoutGuard(int32_t port, double timeoutS, std::function<bool()> ending)
    : isEnding_(std::move(ending)), thread_([this, port, timeoutS] { Watch(port, timeoutS); }) {}

MoveTimeoutGuard::~MoveTimeoutGuard() { Stop(); }

void MoveTimeoutGuard::Stop() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        callEnded_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void MoveTimeoutGuard::Watch(int32_t port, double timeoutS) {
    const Clock::time_point start = Clock::now();
    // Kept in doubles: a time-out of any size compares without overflow.
    const auto elapsedS = [&] { return std::chrono::duration<double>(Clock::now() - start).count(); };
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        if (callEnded_) return;
        ending_ = isEnding_();
        if (ending_ || elapsedS() >= timeoutS) break;
        wake_.wait_for(lock, kGuardLook);
    }
    gaveUp_ = true;
    AbandonLine(port);
}

}  // namespace zarnex::tango_server
