// How the simulator waits: its loop's deadline comes only from scheduled
// events, a watch on the device tells it when a program opens or closes the
// line, and the program's main thread sleeps until a signal or the hang-up.
// Nothing here is timed; waits are bounded by generous time-outs.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <optional>

#include "sim/line_server.h"
#include "sim/peer_watch.h"
#include "sim/pty_line.h"
#include "sim/simulator.h"
#include "sim_peer.h"

namespace zarnex::sim {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

const TimePoint kNow = TimePoint{} + seconds(100);

struct DeadlineCase {
    const char *what;
    bool peer;
    bool watched;
    std::optional<TimePoint> nextEvent;
    std::optional<TimePoint> deadline;
};

TEST(ServingWaitTest, DeadlineIsTheNextEventAndATimerOnlyWithoutWatch) {
    const DeadlineCase cases[] = {
        {"idle, no peer, watched: sleeps without limit", false, true, std::nullopt, std::nullopt},
        {"idle, peer on the line: sleeps without limit", true, true, std::nullopt, std::nullopt},
        {"peer, not watched: the watch is not needed", true, false, std::nullopt, std::nullopt},
        {"a byte due: wakes for it", true, true, kNow + milliseconds(1), kNow + milliseconds(1)},
        {"hang-up due, no peer, watched", false, true, kNow + seconds(3), kNow + seconds(3)},
        {"no peer, no watch: looks on a timer", false, false, std::nullopt, kNow + kPeerPoll},
        {"no peer, no watch, event sooner than the look", false, false, kNow + milliseconds(2),
         kNow + milliseconds(2)},
        {"no peer, no watch, event later than the look", false, false, kNow + seconds(1), kNow + kPeerPoll},
    };
    for (const DeadlineCase &c : cases) {
        EXPECT_EQ(WaitDeadline(kNow, c.peer, c.watched, c.nextEvent), c.deadline) << c.what;
    }
}

TEST(ServingWaitTest, TimeLeftIsNoneZeroOrTheRest) {
    EXPECT_EQ(TimeLeft(kNow, std::nullopt), std::nullopt);
    EXPECT_EQ(TimeLeft(kNow, kNow - milliseconds(5)), std::chrono::nanoseconds::zero());
    EXPECT_EQ(TimeLeft(kNow, kNow + milliseconds(1500)), std::chrono::nanoseconds(1'500'000'000));
}

bool Readable(int fd, int timeoutMs) {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, timeoutMs) == 1 && (p.revents & POLLIN) != 0;
}

TEST(ServingWaitTest, WatchWakesOnEveryOpenAndCloseOfTheDevice) {
    PtyLine line;
    std::string error;
    ASSERT_TRUE(line.Open(error)) << error;
    PeerWatch watch;
    ASSERT_TRUE(watch.Watch(line.SlavePath()));
    watch.Drain();
    EXPECT_FALSE(Readable(watch.Fd(), 0)) << "nothing happened to the device yet";

    const int peer = open(line.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(peer, 0);
    EXPECT_TRUE(Readable(watch.Fd(), 5000)) << "an open wakes the wait";
    watch.Drain();
    EXPECT_FALSE(Readable(watch.Fd(), 0)) << "drained";
    close(peer);
    EXPECT_TRUE(Readable(watch.Fd(), 5000)) << "a close wakes the wait";
}

TEST(ServingWaitTest, NoWatchOnAMissingDevice) {
    PeerWatch watch;
    EXPECT_FALSE(watch.Watch("/dev/pts/no-such-device"));
    EXPECT_FALSE(watch.Watching());
    EXPECT_EQ(watch.Fd(), -1);
}

// The peer comes long after the simulator went to sleep without a timer: the
// watch alone must bring it to the line.
TEST(ServingWaitTest, PeerThatComesLaterIsServed) {
    Options options;
    options.instant = true;
    Simulator simulator(options);
    std::string error;
    ASSERT_TRUE(simulator.Start(error)) << error;
    for (int round = 0; round < 3; ++round) {
        SimPeer peer(simulator.DevicePath());
        ASSERT_TRUE(peer.IsOpen());
        ASSERT_TRUE(peer.Send("1POS\r"));
        EXPECT_EQ(peer.ReceiveUntil("\r\n"), "0\r\n") << "round " << round;
    }
}

class BlockedSignal {
public:
    explicit BlockedSignal(int signal) {
        sigemptyset(&set_);
        sigaddset(&set_, signal);
        pthread_sigmask(SIG_BLOCK, &set_, &before_);
    }
    ~BlockedSignal() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
    const sigset_t &Set() const { return set_; }

private:
    sigset_t set_;
    sigset_t before_;
};

TEST(ServingWaitTest, MainWaitEndsOnASignalWhileServing) {
    BlockedSignal blocked(SIGUSR1);
    Options options;
    options.instant = true;
    Simulator simulator(options);
    std::string error;
    ASSERT_TRUE(simulator.Start(error)) << error;
    pthread_kill(pthread_self(), SIGUSR1);
    EXPECT_EQ(simulator.WaitForStopOrSignal(blocked.Set()), SIGUSR1);
    EXPECT_TRUE(simulator.Serving());
}

TEST(ServingWaitTest, MainWaitEndsWhenTheLineIsHungUp) {
    BlockedSignal blocked(SIGUSR1);
    Options options;
    options.instant = true;
    options.hangupAfter = 1;
    Simulator simulator(options);
    std::string error;
    ASSERT_TRUE(simulator.Start(error)) << error;
    EXPECT_TRUE(simulator.Serving());
    SimPeer peer(simulator.DevicePath());
    ASSERT_TRUE(peer.Send("1POS\r"));
    EXPECT_EQ(simulator.WaitForStopOrSignal(blocked.Set()), 0);
    EXPECT_FALSE(simulator.Serving());
}

}  // namespace
}  // namespace zarnex::sim
