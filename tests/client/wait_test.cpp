// The client's wait on a clock of the test's own: the least poll interval,
// the time-out, a pause cut short, and the caller's check after every poll.
#include <gtest/gtest.h>

#include <stdexcept>

#include "client/wait.h"
#include "fake_controller.h"

namespace zarnex::client::test {
namespace {

TEST(ClientWaitTest, APollShorterThanThePollIntervalSleepsTheRestOfIt) {
    const struct {
        milliseconds queryTime;
        std::vector<std::string> calls;
    } cases[] = {
        // A silent line's query comes back at once: a wait must not spin.
        {milliseconds(0), {"GST", "sleep 100", "GST", "sleep 100", "GST"}},
        {milliseconds(30), {"GST", "sleep 70", "GST", "sleep 70", "GST"}},
        // An answered query takes longer than the interval.
        {milliseconds(255), {"GST", "GST", "GST"}},
    };
    for (const auto &c : cases) {
        FakeController fake;
        fake.queryTime = c.queryTime;
        fake.reached = {false, false, true};
        int checks = 0;
        EXPECT_EQ(WaitFor(fake.Pacing(), 10.0, fake.Controller().reached, [&] { ++checks; }), WaitEnd::kDone);
        EXPECT_EQ(fake.calls, c.calls) << c.queryTime.count();
        EXPECT_EQ(checks, 3) << "the caller's check after every poll";
    }
}

TEST(ClientWaitTest, TheTimeOutEndsTheWaitOnceItHasPassed) {
    FakeController fake;
    fake.reached = {false};
    EXPECT_EQ(WaitFor(fake.Pacing(), 1.0, fake.Controller().reached), WaitEnd::kTimedOut);
    // Ended at the first look past one second, not before and not later.
    EXPECT_GT(fake.SecondsSinceStart(), 1.0);
    EXPECT_LE(fake.SecondsSinceStart(), 1.1);

    // A time-out of any size compares without overflow.
    FakeController forever;
    forever.reached = {false, false, true};
    EXPECT_EQ(WaitFor(forever.Pacing(), 1e300, forever.Controller().reached), WaitEnd::kDone);
}

TEST(ClientWaitTest, APauseCutShortOrACheckThatThrowsEndsTheWait) {
    FakeController fake;
    fake.reached = {false};
    Pacing ending = fake.Pacing();
    ending.sleep = [](milliseconds) { return false; };
    EXPECT_EQ(WaitFor(ending, 10.0, fake.Controller().reached), WaitEnd::kCutShort);
    EXPECT_FALSE(PauseForMoveAnswer(ending));

    FakeController stopped;
    stopped.reached = {false};
    int polls = 0;
    EXPECT_THROW(WaitFor(stopped.Pacing(), 10.0, stopped.Controller().reached,
                         [&] {
                             if (++polls == 2) throw std::runtime_error("stop");
                         }),
                 std::runtime_error);
    EXPECT_EQ(polls, 2);
}

}  // namespace
}  // namespace zarnex::client::test
