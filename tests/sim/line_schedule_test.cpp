// The pacing of the controller's replies, with made-up time points.
#include "sim/line_schedule.h"

#include <gtest/gtest.h>

namespace zarnex::sim {
namespace {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;

// The base for all due times below; the schedule gets the time as an argument in each call that
// needs it.
const TimePoint kT0 = TimePoint{} + std::chrono::hours(1);
constexpr nanoseconds kByte = kByteTime9600;

TEST(LineScheduleTest, ByteTimeIsThatOf9600Baud) {
    // Ten bit times at 9600 baud are 1,041,666.67 ns, cut to whole nanoseconds.
    EXPECT_EQ(kByte.count(), 1'041'666);
}

TEST(LineScheduleTest, SpacesBytesFromAbsoluteStartTimes) {
    LineSchedule line(kByte);
    const std::string listing(1000, 'x');
    // Queue returns when the first byte is due. TakeDue includes a byte due at exactly the given
    // time, so one nanosecond decides between 999 bytes and the last one.
    EXPECT_EQ(line.Queue(listing, kT0), kT0);
    // The last byte is due exactly 999 byte times after the first: nothing
    // accumulates from byte to byte.
    EXPECT_EQ(line.TakeDue(kT0 + kByte * 999 - nanoseconds(1)).size(), 999u);
    EXPECT_EQ(line.NextDue(), kT0 + kByte * 999);
    EXPECT_EQ(line.TakeDue(kT0 + kByte * 999).size(), 1u);
    EXPECT_TRUE(line.Empty());
}

TEST(LineScheduleTest, RepliesQueueBehindEachOtherOrStartWhenReady) {
    LineSchedule line(kByte);
    line.Queue("ab", kT0);
    EXPECT_EQ(line.Queue("cd", kT0), kT0 + kByte * 2);  // the line is busy until then
    // "abcd" keeps the line busy for four byte times, a little over 4 ms, so "e" waits for its own
    // ready time instead.
    EXPECT_EQ(line.Queue("e", kT0 + milliseconds(500)), kT0 + milliseconds(500));
    EXPECT_EQ(line.TakeDue(kT0 + kByte * 3), "abcd");
    EXPECT_EQ(line.TakeDue(kT0 + milliseconds(499)), "");
    EXPECT_EQ(line.TakeDue(kT0 + milliseconds(500)), "e");
}

TEST(LineScheduleTest, PauseHoldsBackTheSecondHalf) {
    LineSchedule line(kByte);
    // The pause falls between the halves: "OK" goes at 0 and 1 byte times, "\r" at 2 plus 50 ms,
    // "\n" at 3 plus 50 ms.
    line.Queue("OK\r\n", kT0, milliseconds(50));
    EXPECT_EQ(line.TakeDue(kT0 + kByte + milliseconds(49)), "OK");
    EXPECT_EQ(line.NextDue(), kT0 + kByte * 2 + milliseconds(50));
    EXPECT_EQ(line.TakeDue(kT0 + kByte * 3 + milliseconds(50)), "\r\n");
}

TEST(LineScheduleTest, NoiseBreaksIntoAReplyAndPushesItBack) {
    LineSchedule line(kByte);
    line.Queue("abcd", kT0);
    ASSERT_EQ(line.TakeDue(kT0), "a");
    // In byte times, the noise goes out at 0.5 and moves "b", "c" and "d" from 1, 2 and 3 to 1.5,
    // 2.5 and 3.5. The line is then free at 4.5.
    const TimePoint noiseAt = kT0 + kByte / 2;
    line.Inject('~', noiseAt);
    EXPECT_EQ(line.TakeDue(noiseAt), "~");
    // 'b' was due one byte time after 'a'; it now follows the noise byte.
    EXPECT_EQ(line.NextDue(), noiseAt + kByte);
    EXPECT_EQ(line.TakeDue(noiseAt + kByte * 3 - nanoseconds(1)), "bc");
    EXPECT_EQ(line.TakeDue(noiseAt + kByte * 3), "d");
    // A reply queued now starts behind the shifted ones.
    EXPECT_EQ(line.Queue("e", kT0), noiseAt + kByte * 4);
}

TEST(LineScheduleTest, NoiseInAPauseMovesNothing) {
    LineSchedule line(kByte);
    line.Queue("abcd", kT0, milliseconds(100));
    ASSERT_EQ(line.TakeDue(kT0 + kByte), "ab");
    // The noise byte is through after about 11 ms, while "c" is due only after about 102 ms, so
    // there is no overlap to make room for.
    line.Inject('~', kT0 + milliseconds(10));
    EXPECT_EQ(line.TakeDue(kT0 + milliseconds(10)), "~");
    EXPECT_EQ(line.NextDue(), kT0 + kByte * 2 + milliseconds(100));
}

TEST(LineScheduleTest, InstantLineSendsWhateverIsReady) {
    // With a byte time of zero a whole reply is due at once, but still not before its ready time.
    LineSchedule line(nanoseconds::zero());
    line.Queue(std::string(900, 'x'), kT0);
    line.Queue("late", kT0 + milliseconds(20));
    EXPECT_EQ(line.TakeDue(kT0).size(), 900u);
    EXPECT_EQ(line.TakeDue(kT0 + milliseconds(19)), "");
    EXPECT_EQ(line.TakeDue(kT0 + milliseconds(20)), "late");
}

TEST(LineScheduleTest, ClearForgetsTheQueueAndTheBusyLine) {
    LineSchedule line(kByte);
    line.Queue(std::string(100, 'x'), kT0);
    line.Clear();
    EXPECT_TRUE(line.Empty());
    // The 100 dropped bytes would have held the line for about 104 ms; starting at kT0 shows that
    // this is forgotten as well.
    EXPECT_EQ(line.Queue("y", kT0), kT0);
}

}  // namespace
}  // namespace zarnex::sim
