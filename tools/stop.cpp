#include "stop.h"

#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdio>
#include <thread>

#include "zarnexlib.h"

namespace zarnex::tool {

namespace {

sigset_t StopSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    return signals;
}

}  // namespace

StopControl::StopControl() {
    // Blocked everywhere and taken by sigwait on the watching thread alone:
    // no library call ever sees a signal, so none of its pauses is cut short.
    const sigset_t signals = StopSignals();
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    // Kept for the life of the process, as the watching thread is.
    wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    std::thread([this] { Watch(); }).detach();
}

void StopControl::Watch() {
    const sigset_t signals = StopSignals();
    for (;;) {
        int received = 0;
        if (sigwait(&signals, &received) != 0) continue;
        int expected = 0;
        if (signal_.compare_exchange_strong(expected, received)) {
            std::fprintf(stderr, "\nzarnex: %s\n", firstSignalNote_.load());
            if (wakeFd_ >= 0) eventfd_write(wakeFd_, 1);
            continue;
        }
        Abandon(std::string("stopped at once by a second signal; the port is closed, and ") + kMayStillMove,
                SignalStatus(signal_.load()));
    }
}

void StopControl::Check(const std::string &progress) const {
    if (Signal() != 0) throw Interrupted(progress);
}

void StopControl::HoldPort(int32_t port, const client::KeptSettings &kept) {
    const std::lock_guard<std::mutex> lock(portMutex_);
    port_ = port;
    kept_ = kept;
}

void StopControl::ClosePort() {
    const std::lock_guard<std::mutex> lock(portMutex_);
    if (port_ >= 0) {
        kept_.GiveBack(port_);
        ZARN_CloseConnection(port_);
    }
    port_ = -1;
}

void StopControl::Abandon(const std::string &message, int status) {
    // Held until the end: whoever gives up first closes the port, and no
    // other thread closes or uses the lock after it.
    portMutex_.lock();
    // Closing clears the port's exclusive use, which a pseudo-terminal would
    // otherwise keep after this process has gone.
    if (port_ >= 0) {
        kept_.GiveBack(port_);
        ZARN_CloseConnection(port_);
    }
    std::fprintf(stderr, "\nzarnex: %s\n", message.c_str());
    std::fflush(stdout);
    _exit(status);
}

}  // namespace zarnex::tool
