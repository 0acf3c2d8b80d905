// The client's motions against a made-up controller: when each query comes,
// and how each motion ends.
#include <gtest/gtest.h>

#include <algorithm>

#include "client/homing.h"
#include "client/raw_move.h"
#include "client/wavelength_read_back.h"
#include "fake_controller.h"

namespace zarnex::client::test {
namespace {

Table LinearTable() {
    Table table{};
    for (size_t k = 0; k < table.size(); ++k) table[k] = static_cast<int32_t>(10000 + 1000 * k);
    return table;
}

// The library's final wait ends at an early "reached" of a controller that
// answered the final move late: the first position read is short of the
// target. The read-back waits out the move's answer and the controller's
// "reached" before it reads again.
TEST(ClientMotionTest, TheSettledPositionIsReadAgainAfterTheMovesAnswerAndReached) {
    FakeController fake;
    fake.positions = {4200, 5000};
    fake.reached = {false, true};
    const Settled settled = SettledPosition(fake.Controller(), fake.Pacing(), 5000, 10.0, {});
    EXPECT_EQ(settled.wait, WaitEnd::kDone);
    EXPECT_EQ(settled.position, 5000);
    EXPECT_EQ(fake.calls, (std::vector<std::string>{"POS", "sleep 80", "GST", "sleep 100", "GST", "POS"}));

    // At the target at once: read once, nothing waited for.
    FakeController there;
    there.positions = {5000};
    EXPECT_EQ(SettledPosition(there.Controller(), there.Pacing(), 5000, 10.0, {}).position, 5000);
    EXPECT_EQ(there.calls, std::vector<std::string>{"POS"});
}

TEST(ClientMotionTest, AWavelengthMoveEndsOnlyWhereBothReadBacksAreRight) {
    const Table table = LinearTable();
    int32_t target = 0;
    ASSERT_EQ(MoveTarget(table, 500.0, target), 1);
    const double right = WavelengthAt(table, target);
    const struct {
        const char *what;
        std::deque<int32_t> positions;
        double wavelength;
        MotionEnd end;
    } cases[] = {
        {"both right", {target}, right, MotionEnd::kEnded},
        {"right after the second read", {target - 7, target}, right, MotionEnd::kEnded},
        {"still short after the second read", {target - 7, target - 7}, right, MotionEnd::kNotAtTarget},
        {"a wavelength that is not the position's", {target}, right + 0.1, MotionEnd::kWavelengthDiffers},
    };
    for (const auto &c : cases) {
        FakeController fake;
        fake.positions = c.positions;
        fake.wavelengths = {c.wavelength};
        std::vector<ReadBackQuery> reads;
        const WavelengthMoveEnd end = CheckWavelengthMove(fake.Controller(), fake.Pacing(), table, 500.0, 10.0,
                                                          {{}, {}, [&](ReadBackQuery q) { reads.push_back(q); }});
        EXPECT_EQ(end.end, c.end) << c.what;
        EXPECT_EQ(end.target, target) << c.what;
        EXPECT_EQ(end.position, c.positions.back()) << c.what;
        // The caller's check after every read-back, the wavelength's too.
        EXPECT_EQ(reads.size(), c.positions.size() + (c.end == MotionEnd::kNotAtTarget ? 0 : 1)) << c.what;
    }
    FakeController fake;
    EXPECT_EQ(CheckWavelengthMove(fake.Controller(), fake.Pacing(), table, 1200.0, 10.0, {}).end,
              MotionEnd::kNoTarget);
    EXPECT_TRUE(fake.calls.empty());
}

TEST(ClientMotionTest, ARawMoveIsSentPausedWaitedAndReadBack) {
    FakeController fake;
    fake.reached = {false, true};
    fake.positions = {30000};
    bool sent = false;
    const RawMove move =
        MoveAndWait(fake.Controller(), fake.Pacing(), 30000, 10.0, {[&] { sent = true; }, {}, {}});
    EXPECT_EQ(move.end, MotionEnd::kEnded);
    EXPECT_TRUE(sent);
    EXPECT_EQ(fake.calls, (std::vector<std::string>{"LA30000", "sleep 80", "GST", "sleep 100", "GST", "POS"}));

    FakeController elsewhere;
    elsewhere.positions = {30007};
    const RawMove off = MoveAndWait(elsewhere.Controller(), elsewhere.Pacing(), 30000, 10.0, {});
    EXPECT_EQ(off.end, MotionEnd::kNotAtTarget);
    EXPECT_EQ(off.position, 30007);

    FakeController unsent;
    unsent.moveResult = -1;
    const RawMove refused = MoveAndWait(unsent.Controller(), unsent.Pacing(), 30000, 10.0, {});
    EXPECT_EQ(refused.end, MotionEnd::kNotSent);
    EXPECT_EQ(refused.sent, -1);
    EXPECT_EQ(unsent.calls, std::vector<std::string>{"LA30000"});

    FakeController stuck;
    stuck.reached = {false};
    stuck.queryTime = milliseconds(255);
    EXPECT_EQ(MoveAndWait(stuck.Controller(), stuck.Pacing(), 30000, 2.0, {}).end, MotionEnd::kTimedOut);
}

// A silent line answers "not active" as well: a run never seen active ends as
// kNeverSeen, with no position read as if it were the home position.
TEST(ClientMotionTest, AHomingRunMustBeSeenActiveBeforeItsEnd) {
    const struct {
        std::deque<bool> homing;
        MotionEnd end;
        size_t statusQueries;
    } cases[] = {
        {{false}, MotionEnd::kNeverSeen, 1},
        {{true, true, false}, MotionEnd::kEnded, 3},
    };
    for (const auto &c : cases) {
        FakeController fake;
        fake.homing = c.homing;
        fake.positions = {0};
        const HomingRun run = Home(fake.Controller(), fake.Pacing(), 10.0, {});
        EXPECT_EQ(run.end, c.end);
        EXPECT_EQ(std::count(fake.calls.begin(), fake.calls.end(), "GAST"), static_cast<long>(c.statusQueries));
        EXPECT_EQ(std::count(fake.calls.begin(), fake.calls.end(), "POS"), c.end == MotionEnd::kEnded ? 1 : 0);
        EXPECT_EQ(fake.calls[1], "sleep 80") << "the homing start's answer has its time";
    }
}

}  // namespace
}  // namespace zarnex::client::test
