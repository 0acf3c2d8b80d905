// How the simulator waits: it serves its line (tests/line) and its main
// thread sleeps until a signal or the hang-up. Nothing here is timed; waits
// are bounded by generous time-outs.
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include "sim/simulator.h"
#include "sim_peer.h"

namespace zarnex::sim {
namespace {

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
