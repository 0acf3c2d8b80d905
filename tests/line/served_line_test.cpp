// How a served line waits: its loop's deadline comes only from scheduled
// events, and a watch on the device tells it when a program opens or closes
// the line. Nothing here is timed; waits are bounded by generous time-outs.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <optional>

#include "line/peer_watch.h"
#include "line/pty_line.h"
#include "line/served_line.h"

namespace zarnex::line {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// Checks the serving loop's two time calculations, then a PeerWatch on the slave side of a live
// PtyLine. WaitDeadline and TimeLeft are handed their current time, so one fixed instant serves
// both tests and no clock is read. The watch tests go through Watch, Fd and Drain in that order,
// since a wake-up can be pinned to one open or close only after earlier ones are drained.
const TimePoint kNow = TimePoint{} + seconds(100);

// An absent nextEvent means nothing is scheduled; an absent deadline means the wait has no limit.
struct DeadlineCase {
    const char *what;
    bool peer;
    bool watched;
    std::optional<TimePoint> nextEvent;
    std::optional<TimePoint> deadline;
};

// Only with neither peer nor watch does kPeerPoll count, and then the earlier time wins: an event
// 2 ms away is kept, one a second away gives way to kNow + kPeerPoll.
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

// A deadline 5 ms past gives zero, not a negative time; no deadline stays distinct from zero,
// which would mean no waiting.
TEST(ServingWaitTest, TimeLeftIsNoneZeroOrTheRest) {
    EXPECT_EQ(TimeLeft(kNow, std::nullopt), std::nullopt);
    EXPECT_EQ(TimeLeft(kNow, kNow - milliseconds(5)), std::chrono::nanoseconds::zero());
    EXPECT_EQ(TimeLeft(kNow, kNow + milliseconds(1500)), std::chrono::nanoseconds(1'500'000'000));
}

// A time-out of 0 asks without waiting; a poll that fails or times out counts as not readable.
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

    // O_NOCTTY keeps the device from becoming the test's controlling terminal.
    const int peer = open(line.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(peer, 0);
    EXPECT_TRUE(Readable(watch.Fd(), 5000)) << "an open wakes the wait";
    // Without this drain the open's wake-up could pass for the close's below.
    watch.Drain();
    EXPECT_FALSE(Readable(watch.Fd(), 0)) << "drained";
    close(peer);
    EXPECT_TRUE(Readable(watch.Fd(), 5000)) << "a close wakes the wait";
}

// A failed watch leaves -1 as its descriptor, which poll ignores.
TEST(ServingWaitTest, NoWatchOnAMissingDevice) {
    PeerWatch watch;
    EXPECT_FALSE(watch.Watch("/dev/pts/no-such-device"));
    EXPECT_FALSE(watch.Watching());
    EXPECT_EQ(watch.Fd(), -1);
}

}  // namespace
}  // namespace zarnex::line
