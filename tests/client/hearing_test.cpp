// Telling a silent controller from one that answers "not yet", and a line
// that is gone, on a clock and a controller of the test's own: which queries
// heard the controller, and when a wait or a reading ends on silence.
#include <gtest/gtest.h>

#include "client/hearing.h"
#include "client/homing.h"
#include "client/raw_move.h"
#include "fake_controller.h"

namespace zarnex::client::test {
namespace {

TEST(ClientHearingTest, AQueryHearsByItsValueOrByItsTiming) {
    // The status query pauses 30 ms after its question: answered in 255 ms
    // at the soonest, silent in 355 ms. The homing query takes 100 ms more,
    // the position query 30 ms less.
    const struct {
        Query query;
        bool valueSpeaks;
        int tookMs;
        bool heard;
    } cases[] = {
        {Query::kReached, false, 0, false},    // a send that failed
        {Query::kReached, false, 254, false},  // sooner than any answer
        {Query::kReached, false, 255, true},   // a first byte at the first poll
        {Query::kReached, false, 354, true},   // at the fourth
        {Query::kReached, false, 355, false},  // silence, or a first byte at the fifth poll
        {Query::kReached, false, 454, false},  // silence on a loaded machine
        {Query::kReached, false, 455, true},   // a count that changed between quiet polls
        {Query::kReached, true, 355, true},    // "reached" is an answer
        {Query::kReached, true, 0, true},
        {Query::kHomingActive, false, 354, false},
        {Query::kHomingActive, false, 454, true},
        {Query::kHomingActive, false, 455, false},
        {Query::kHomingActive, false, 555, true},
        {Query::kPosition, false, 224, false},
        {Query::kPosition, false, 225, true},
        {Query::kPosition, false, 325, false},
        {Query::kPosition, true, 325, true},  // a position other than 0
    };
    for (const auto &c : cases) {
        EXPECT_EQ(Heard(c.query, c.valueSpeaks, milliseconds{c.tookMs}), c.heard)
            << static_cast<int>(c.query) << " " << c.valueSpeaks << " " << c.tookMs;
    }
}

// Every query takes `ms` of its name's, as a controller that answers with
// its first byte at the first poll does (+0), one whose replies come as late
// as silence (+100) or silence itself (+100, answering 0).
std::function<milliseconds(const std::string &)> Taking(int extraMs) {
    return [extraMs](const std::string &call) {
        const int answered = call == "POS" ? 225 : call == "GST" ? 255 : call == "GAST" ? 355 : 0;
        return milliseconds{answered + extraMs};
    };
}

void Silent(FakeController &fake) {
    fake.positions = {0};
    fake.reached = {false};
    fake.homing = {false};
    fake.timeOf = Taking(100);
}

TEST(ClientHearingTest, ASilentControllersReadingIsNoAnswerWithinAFewSeconds) {
    FakeController fake;
    Silent(fake);
    Hearing hearing(fake.Pacing());
    const Controller watched = fake.Watched(hearing);
    const Reading reading(watched);
    watched.position();
    EXPECT_EQ(reading.Check(), ReadingEnd::kNoAnswer);
    EXPECT_TRUE(hearing.Silent());
    EXPECT_GE(fake.SecondsSinceStart(), 2.5);
    EXPECT_LT(fake.SecondsSinceStart(), 4.0);
}

TEST(ClientHearingTest, AReadingIsHeardByItsTimingOrByWhatAProbeAnswers) {
    const struct {
        const char *what;
        int extraMs;
        bool reachedAtRest;
        std::vector<std::string> calls;
    } cases[] = {
        {"an answer in time", 0, false, {"POS"}},
        // As late as silence, but at rest it says "reached".
        {"a late controller", 100, true, {"POS", "POS", "GST"}},
    };
    for (const auto &c : cases) {
        FakeController fake;
        fake.positions = {0};
        fake.reached = {c.reachedAtRest};
        fake.timeOf = Taking(c.extraMs);
        Hearing hearing(fake.Pacing());
        const Controller watched = fake.Watched(hearing);
        const Reading reading(watched);
        watched.position();
        EXPECT_EQ(reading.Check(), ReadingEnd::kHeard) << c.what;
        EXPECT_EQ(fake.calls, c.calls) << c.what;
    }
}

TEST(ClientHearingTest, AWaitOnASilentControllerEndsWithinAFewSeconds) {
    FakeController fake;
    Silent(fake);
    Hearing hearing(fake.Pacing());
    const RawMove move = MoveAndWait(fake.Watched(hearing), fake.Pacing(), 100, 600.0, {});
    EXPECT_EQ(move.end, MotionEnd::kNoAnswer);
    EXPECT_LT(fake.SecondsSinceStart(), 4.0);

    FakeController homing;
    Silent(homing);
    Hearing heard(homing.Pacing());
    EXPECT_EQ(Home(homing.Watched(heard), homing.Pacing(), 600.0, {}).end, MotionEnd::kNoAnswer);
    EXPECT_LT(homing.SecondsSinceStart(), 6.0);

    // Not watched, the wait knows nothing of silence.
    FakeController unwatched;
    Silent(unwatched);
    EXPECT_EQ(MoveAndWait(unwatched.Controller(), unwatched.Pacing(), 100, 10.0, {}).end, MotionEnd::kTimedOut);
}

// A controller whose every reply takes as long as silence does is heard by
// its values: the position that changes as the motor runs, "reached", a
// homing run active.
TEST(ClientHearingTest, ALateControllersWaitsEndAsTheyShould) {
    FakeController fake;
    fake.timeOf = Taking(100);
    fake.positions = {3000, 9000, 20000, 30000};
    fake.reached = {false, false, false, false, false, false, false, false, false, true};
    Hearing hearing(fake.Pacing());
    const RawMove move = MoveAndWait(fake.Watched(hearing), fake.Pacing(), 30000, 600.0, {});
    EXPECT_EQ(move.end, MotionEnd::kEnded);
    EXPECT_EQ(move.position, 30000);

    // The run's end answers "not active" as late as silence would; the
    // status then says "reached".
    FakeController homing;
    homing.timeOf = Taking(100);
    homing.homing = {true, true, false};
    homing.reached = {true};
    Hearing heard(homing.Pacing());
    EXPECT_EQ(Home(homing.Watched(heard), homing.Pacing(), 600.0, {}).end, MotionEnd::kEnded);
    EXPECT_EQ(homing.calls, (std::vector<std::string>{"GOHOSEQ", "sleep 80", "GAST", "GAST", "GAST", "GST", "POS"}));

    // A run too short for one query, from a late controller: never seen,
    // not silence.
    FakeController shortRun;
    shortRun.timeOf = Taking(100);
    shortRun.homing = {false};
    shortRun.reached = {true};
    Hearing shortHearing(shortRun.Pacing());
    EXPECT_EQ(Home(shortRun.Watched(shortHearing), shortRun.Pacing(), 600.0, {}).end, MotionEnd::kNeverSeen);
}

// Before the library's own wavelength move, which waits with no look at
// silence: a controller not heard yet, or not lately, is asked first.
TEST(ClientHearingTest, AControllerNotHeardLatelyIsAskedBeforeTheLibrarysMove) {
    FakeController silent;
    Silent(silent);
    Hearing nothingHeard(silent.Pacing());
    EXPECT_EQ(CheckAnswering(silent.Watched(nothingHeard)), ReadingEnd::kNoAnswer);

    FakeController answering;
    answering.timeOf = Taking(0);
    Hearing heard(answering.Pacing());
    const Controller watched = answering.Watched(heard);
    watched.position();  // heard, just now
    answering.calls.clear();
    EXPECT_EQ(CheckAnswering(watched), ReadingEnd::kHeard);
    EXPECT_TRUE(answering.calls.empty()) << "no question needed";
    answering.now += milliseconds{1500};
    EXPECT_EQ(CheckAnswering(watched), ReadingEnd::kHeard);
    EXPECT_EQ(answering.calls, std::vector<std::string>{"POS"});
}

TEST(ClientHearingTest, ALineThatIsGoneEndsAWaitAndAReading) {
    FakeController fake;
    fake.timeOf = Taking(0);
    fake.reached = {false};
    int polls = 0;
    fake.lineGone = [&] { return ++polls > 3; };
    Hearing hearing(fake.Pacing());
    EXPECT_EQ(MoveAndWait(fake.Watched(hearing), fake.Pacing(), 100, 600.0, {}).end, MotionEnd::kLineGone);

    // The homing run's end, which a dead line answers at once.
    FakeController homing;
    homing.timeOf = Taking(0);
    homing.homing = {true, false};
    bool gone = false;
    homing.lineGone = [&] { return gone; };
    homing.reached = {true};
    Hearing heard(homing.Pacing());
    Controller watched = homing.Watched(heard);
    watched.homingActive = [&, active = watched.homingActive] {
        const bool answer = active();
        gone = !answer;
        return answer;
    };
    EXPECT_EQ(Home(watched, homing.Pacing(), 600.0, {}).end, MotionEnd::kLineGone);

    FakeController reading;
    reading.lineGone = [] { return true; };
    Hearing readingHearing(reading.Pacing());
    const Controller readingWatched = reading.Watched(readingHearing);
    const Reading position(readingWatched);
    readingWatched.position();
    EXPECT_EQ(position.Check(), ReadingEnd::kLineGone);
}

}  // namespace
}  // namespace zarnex::client::test
