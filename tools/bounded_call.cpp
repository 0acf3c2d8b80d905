#include "bounded_call.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>

#include "client/fill.h"
#include "client/texts.h"
#include "client/wait.h"
#include "number_text.h"

namespace zarnex::tool {

namespace {

using Clock = std::chrono::steady_clock;

// How often the waiting thread looks at the clock and redraws its progress.
constexpr std::chrono::milliseconds kLookInterval{100};
constexpr int kGaveUp = 1;

// Shared with the calling thread, which may be left behind when the tool
// gives up; it lives for as long as either side needs it.
struct Outcome {
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    int32_t result = 0;
};

}  // namespace

int32_t RunBounded(Session &session, const std::string &what, double timeoutS, std::function<int32_t()> call) {
    const auto outcome = std::make_shared<Outcome>();
    std::thread([outcome, call = std::move(call)] {
        const int32_t result = call();
        const std::lock_guard<std::mutex> lock(outcome->mutex);
        outcome->result = result;
        outcome->done = true;
        outcome->ended.notify_one();
    }).detach();

    const bool terminal = isatty(STDERR_FILENO) != 0;
    const double bound = std::min(timeoutS, client::kLongestLibraryMoveS);
    const Clock::time_point start = Clock::now();
    std::unique_lock<std::mutex> lock(outcome->mutex);
    for (;;) {
        if (outcome->ended.wait_for(lock, kLookInterval, [&] { return outcome->done; })) break;
        // Kept in doubles: a time-out of any size compares without overflow.
        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        if (elapsed > bound) {
            const std::string ended =
                client::Fill(timeoutS > bound ? client::kLibraryMoveBound : client::kWaitTimedOut,
                             {{"what", what}, {"seconds", FormatSeconds(bound)}});
            session.Stop().Abandon(ended + "; the port is closed, and " + kMayStillMove, kGaveUp);
        }
        if (terminal) std::fprintf(stderr, "\r\033[K%s... %.1f s", what.c_str(), elapsed);
    }
    if (terminal) std::fputs("\r\033[K", stderr);
    return outcome->result;
}

}  // namespace zarnex::tool
