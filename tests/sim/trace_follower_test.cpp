// The replay's judgement on made-up time points: what a trace makes of a
// session, when the controller's entries are sent, how far an application
// may drift in its polling, and how a departure is said.
#include "sim/trace_follower.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/replay_script.h"

namespace zarnex::sim {
namespace {

using std::chrono::milliseconds;

const TimePoint kStart = TimePoint{} + std::chrono::seconds(1000);

TimePoint At(int ms) { return kStart + milliseconds(ms); }

ReplayScript Script(const std::string &text) {
    std::vector<line::TraceLine> lines;
    std::size_t badLine = 0;
    std::string error;
    ReplayScript script;
    script.name = "t.trace";
    EXPECT_TRUE(line::ReadTrace(text, lines, badLine, error)) << error;
    EXPECT_TRUE(BuildReplayScript(lines, script, badLine, error)) << error;
    return script;
}

// What was scheduled, as "ms:bytes" (times from kStart), "ms:~bytes" for
// noise and "ms:hang-up".
std::vector<std::string> Sends(TraceFollower &follower) {
    std::vector<std::string> shown;
    for (const ReplaySend &send : follower.TakeSends()) {
        const auto ms = std::chrono::duration_cast<milliseconds>(send.due - kStart).count();
        switch (send.kind) {
            case ScriptSend::Kind::kBytes: shown.push_back(std::to_string(ms) + ":" + send.bytes); break;
            case ScriptSend::Kind::kNoise: shown.push_back(std::to_string(ms) + ":~" + send.bytes); break;
            case ScriptSend::Kind::kHangUp: shown.push_back(std::to_string(ms) + ":hang-up"); break;
        }
    }
    return shown;
}

using Shown = std::vector<std::string>;

// A move waited out and read back, as the tool makes it: the status polled
// until the move has ended, then the position.
const std::string kMove =
    "[     0.000] serving node 1 on /dev/pts/3\n"        // 1
    "[     0.500] a peer opened the line\n"              // 2
    "[     0.500] <- 1LA20000\\r\n"                      // 3
    "[     0.500] <- M\\r\n"                             // 4
    "[     0.540] -> OK\\r\\n\n"                         // 5
    "[     0.541] -> OK\\r\\n\n"                         // 6
    "[     0.580] <- 1GST\\r\n"                          // 7
    "[     0.620] -> 0000000\\r\\n\n"                    // 8
    "[     0.900] ~> \\x07 (noise)\n"                    // 9
    "[     0.920] <- 1GST\\r\n"                          // 10
    "[     0.960] -> 0000000\\r\\n\n"                    // 11
    "[     1.260] <- 1GST\\r\n"                          // 12
    "[     1.300] -> 0000100\\r\\n\n"                    // 13
    "[     1.600] <- 1POS\\r\n"                          // 14
    "[     1.640] -> 200\\r\\n\n"                        // 15
    "[     1.700] -> 00\\r\\n\n"                         // 16
    "[     1.900] the peer closed the line\n";          // 17

TEST(ReplayScriptTest, StepsCarryWhatFollowedThemAndTheirRepeats) {
    const ReplayScript script = Script(kMove);
    ASSERT_EQ(script.steps.size(), 8u);
    EXPECT_EQ(script.steps[0].kind, ScriptStep::Kind::kOpen);
    EXPECT_EQ(script.steps[1].bytes, "1LA20000\r");
    EXPECT_TRUE(script.steps[1].sends.empty());
    ASSERT_EQ(script.steps[2].sends.size(), 2u);
    EXPECT_EQ(script.steps[2].sends[1].after, milliseconds(41));
    EXPECT_EQ(script.steps[2].sends[1].line, 6u);
    // The first status query after the move is no repeat; the ones after it are.
    EXPECT_FALSE(script.steps[3].repeat);
    EXPECT_EQ(script.steps[3].sends[1].kind, ScriptSend::Kind::kNoise);
    EXPECT_TRUE(script.steps[4].repeat);
    EXPECT_TRUE(script.steps[5].repeat);
    EXPECT_FALSE(script.steps[6].repeat);
    EXPECT_EQ(script.steps[7].kind, ScriptStep::Kind::kClose);
    EXPECT_EQ(script.lastLine, 17u);
}

TEST(ReplayScriptTest, ATraceThatMakesNoSessionIsRefusedAtItsLine) {
    const std::string open = "[ 0.100] a peer opened the line\n";
    const std::string reply = "[ 0.300] -> 0\\r\\n\n";
    const struct {
        const char *what;
        std::string text;
        std::size_t badLine;
        const char *error;
    } cases[] = {
        {"bytes before an open", "[ 0.100] <- 1POS\\r\n" + reply, 1,
         "the application sends while no peer has the line (\"a peer opened the line\" first)"},
        {"the controller to nobody", open + "[ 0.200] the peer closed the line\n" + reply, 3,
         "the controller sends while no peer has the line (remove the line)"},
        {"two opens", open + open + reply, 2, "the line opened again, with no close since it opened"},
        {"a close without an open", "[ 0.100] the peer closed the line\n" + reply, 1,
         "the line closed, with no open before"},
        {"an entry after a hang-up",
         open + reply + "[ 0.400] line hung up after 1 command lines\n[ 0.500] <- 1POS\\r\n", 4,
         "an entry after the line was hung up, which ended the session"},
        {"no controller entries", open + "[ 0.200] <- 1POS\\r\n[ 0.300] the peer closed the line\n", 0,
         "no entry of the controller's (\"-> \" or \"~> \" while a peer has the line): nothing to replay"},
        {"only dropped ones", open + "[ 0.200] the peer closed the line\n"
                                     "[ 0.300] -> 0\\r\\n  (no program has the line, dropped)\n", 0,
         "no entry of the controller's"},
        {"an empty file", "", 0, "no entry of the controller's"},
    };
    for (const auto &c : cases) {
        std::vector<line::TraceLine> lines;
        std::size_t badLine = 99;
        std::string error;
        ASSERT_TRUE(line::ReadTrace(c.text, lines, badLine, error)) << c.what << ": " << error;
        ReplayScript script;
        EXPECT_FALSE(BuildReplayScript(lines, script, badLine, error)) << c.what;
        EXPECT_EQ(badLine, c.badLine) << c.what;
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.what << ": " << error;
    }
}

TEST(ReplayScriptTest, PollQueriesAreTheStatusAndPositionQueriesOfAnyNode) {
    for (const char *query : {"1GST\r", "1GAST\r", "1POS\r", "65535POS\r", "01GST\r"}) {
        EXPECT_TRUE(IsPollQuery(query)) << query;
    }
    for (const char *other : {"GST\r", "1GST", "1VER\r", "1GPROGSEQ\r", "1LA5\rM\r", "1GST\r1GST\r", "x1POS\r"}) {
        EXPECT_FALSE(IsPollQuery(other)) << other;
    }
}

TEST(TraceFollowerTest, EachEntryGoesOutAtItsRecordedDelayFromTheStepBeforeIt) {
    const ReplayScript script = Script(kMove);
    TraceFollower follower(script);
    follower.Opened(At(0));
    EXPECT_EQ(Sends(follower), Shown{});
    // One write holds the two recorded lines of the move.
    follower.Received("1LA20000\rM\r", At(10));
    EXPECT_EQ(Sends(follower), (Shown{"50:OK\r\n", "51:OK\r\n"}));
    // The application is slower than the recorded one: the delays count from
    // its own steps.
    follower.Received("1GST\r", At(200));
    EXPECT_EQ(Sends(follower), (Shown{"240:0000000\r\n", "520:~\x07"}));
    follower.Received("1GST\r", At(500));
    EXPECT_EQ(Sends(follower), Shown{"540:0000000\r\n"});
    follower.Received("1GST\r", At(800));
    EXPECT_EQ(Sends(follower), Shown{"840:0000100\r\n"});
    // A reply recorded in two pieces goes out in two, the pause kept.
    follower.Received("1POS\r", At(1100));
    EXPECT_EQ(Sends(follower), (Shown{"1140:200\r\n", "1200:00\r\n"}));
    EXPECT_FALSE(follower.AtEnd());  // the close is still to come
    EXPECT_FALSE(follower.Finished());
    follower.Closed();
    EXPECT_TRUE(follower.AtEnd());
    EXPECT_TRUE(follower.Finished());
    EXPECT_FALSE(follower.Departed());
}

TEST(TraceFollowerTest, TheByteStreamCountsNotHowItWasSplit) {
    // The recorded move's lines in one entry (as a tap joins them), the
    // application's bytes in pieces across them: the delays count from the
    // first byte of each step.
    const ReplayScript script = Script(
        "[ 0.100] a peer opened the line\n"
        "[ 0.200] <- 1LA20000\\rM\\r1GST\\r\n"
        "[ 0.250] -> OK\\r\\nOK\\r\\n0000100\\r\\n\n"
        "[ 0.500] <- 1POS\\r\n"
        "[ 0.540] -> 20000\\r\\n\n"
        "[ 0.600] the peer closed the line\n");
    TraceFollower follower(script);
    follower.Opened(At(0));
    follower.Received("1LA2", At(100));
    follower.Received("0000\r", At(101));
    follower.Received("M\r", At(102));
    EXPECT_EQ(Sends(follower), Shown{});
    follower.Received("1GST\r1P", At(120));
    EXPECT_EQ(Sends(follower), Shown{"150:OK\r\nOK\r\n0000100\r\n"});
    follower.Received("OS\r", At(400));
    EXPECT_EQ(Sends(follower), Shown{"160:20000\r\n"});  // from the "1P" at 120: overdue, sent at once
    follower.Closed();
    EXPECT_TRUE(follower.Finished());
    EXPECT_FALSE(follower.Departed()) << follower.Departure();
}

TEST(TraceFollowerTest, PollingMoreOftenGetsTheLastAnswerAgain) {
    const ReplayScript script = Script(kMove);
    TraceFollower follower(script);
    follower.Opened(At(0));
    follower.Received("1LA20000\rM\r", At(0));
    follower.Received("1GST\r", At(100));
    Sends(follower);
    // Asked again where the trace holds its repeat: followed in order.
    follower.Received("1GST\r", At(200));
    EXPECT_EQ(Sends(follower), Shown{"240:0000000\r\n"});
    follower.Received("1GST\r", At(300));
    EXPECT_EQ(Sends(follower), Shown{"340:0000100\r\n"});
    // Asked again where the trace holds the position: the last answer again,
    // as often as asked.
    follower.Received("1GST\r1GST\r", At(400));
    EXPECT_EQ(Sends(follower), (Shown{"440:0000100\r\n", "440:0000100\r\n"}));
    follower.Received("1POS\r", At(500));
    EXPECT_EQ(Sends(follower), (Shown{"540:200\r\n", "600:00\r\n"}));
    follower.Received("1POS\r", At(700));
    EXPECT_EQ(Sends(follower), (Shown{"740:200\r\n", "800:00\r\n"}));
    // And a query of the same run asked again after another one.
    follower.Received("1GST\r", At(900));
    EXPECT_EQ(Sends(follower), Shown{"940:0000100\r\n"});
    follower.Closed();
    EXPECT_FALSE(follower.Departed()) << follower.Departure();
    EXPECT_TRUE(follower.Finished());
}

// The Tango server's open and idle refreshes: the status queries once, then
// the position every so often, then a move.
const std::string kRefreshes =
    "[ 0.100] a peer opened the line\n"
    "[ 0.200] <- 1POS\\r\n[ 0.240] -> 0\\r\\n\n"
    "[ 0.500] <- 1GST\\r\n[ 0.540] -> 0000100\\r\\n\n"
    "[ 0.800] <- 1GAST\\r\n[ 0.840] -> 0000\\r\\n\n"
    "[ 1.800] <- 1POS\\r\n[ 1.840] -> 0\\r\\n\n"
    "[ 2.800] <- 1POS\\r\n[ 2.840] -> 0\\r\\n\n"
    "[ 3.000] <- 1LA100\\r\n[ 3.000] <- M\\r\n[ 3.040] -> OK\\r\\nOK\\r\\n\n"
    "[ 3.500] the peer closed the line\n";

TEST(TraceFollowerTest, ARunOfDifferentPollsDriftsAsAWhole) {
    const ReplayScript script = Script(kRefreshes);
    // The refreshes are repeats of the open's position query.
    EXPECT_FALSE(script.steps[3].repeat);
    EXPECT_TRUE(script.steps[4].repeat);
    EXPECT_TRUE(script.steps[5].repeat);
    {
        // Refreshed less often: the move comes where the trace holds them.
        TraceFollower follower(script);
        follower.Opened(At(0));
        follower.Received("1POS\r1GST\r1GAST\r", At(0));
        follower.Received("1LA100\rM\r", At(500));
        EXPECT_FALSE(follower.Departed()) << follower.Departure();
        follower.Closed();
        EXPECT_TRUE(follower.Finished() && !follower.Departed()) << follower.Departure();
    }
    {
        // Refreshed more often, and every query of the run asked again:
        // each answered as it was last.
        TraceFollower follower(script);
        follower.Opened(At(0));
        follower.Received("1POS\r1GST\r1GAST\r1POS\r1POS\r", At(0));
        Sends(follower);
        follower.Received("1POS\r", At(1000));
        follower.Received("1GAST\r", At(2000));
        EXPECT_EQ(Sends(follower), (Shown{"1040:0\r\n", "2040:0000\r\n"}));
        follower.Received("1LA100\rM\r", At(3000));
        follower.Closed();
        EXPECT_TRUE(follower.Finished() && !follower.Departed()) << follower.Departure();
    }
}

TEST(TraceFollowerTest, ARepeatedAnswerIsTheReplyWithoutTheNoiseThatFollowedIt) {
    const ReplayScript script = Script(kMove);
    TraceFollower follower(script);
    follower.Opened(At(0));
    follower.Received("1LA20000\rM\r1GST\r", At(0));
    Sends(follower);
    // The trace holds a repeat here, so this one is followed in order; the
    // first query's noise is not sent again.
    follower.Received("1GST\r", At(100));
    follower.Received("1GST\r", At(200));
    follower.Received("1GST\r", At(300));
    EXPECT_EQ(Sends(follower), (Shown{"140:0000000\r\n", "240:0000100\r\n", "340:0000100\r\n"}));
}

TEST(TraceFollowerTest, PollingLessOftenPassesOverTheRecordedRepeats) {
    const ReplayScript script = Script(kMove);
    TraceFollower follower(script);
    follower.Opened(At(0));
    follower.Received("1LA20000\rM\r", At(0));
    follower.Received("1GST\r", At(100));
    Sends(follower);
    // The position asked after one status query: both recorded repeats are
    // passed over, and the position is the recorded one.
    follower.Received("1POS\r", At(300));
    EXPECT_EQ(Sends(follower), (Shown{"340:200\r\n", "400:00\r\n"}));
    follower.Closed();
    EXPECT_FALSE(follower.Departed()) << follower.Departure();
    EXPECT_TRUE(follower.Finished());

    // And the close, where the trace holds one more repeat.
    const ReplayScript homing = Script(
        "[ 0.100] a peer opened the line\n[ 0.200] <- 1GAST\\r\n[ 0.240] -> 0001\\r\\n\n"
        "[ 0.500] <- 1GAST\\r\n[ 0.540] -> 0000\\r\\n\n[ 0.600] the peer closed the line\n");
    TraceFollower closing(homing);
    closing.Opened(At(0));
    closing.Received("1GAST\r", At(10));
    closing.Closed();
    EXPECT_FALSE(closing.Departed()) << closing.Departure();
}

struct DepartureCase {
    const char *what;
    std::vector<std::string> writes;  // after the open; "close" closes the line
    const char *departure;
};

TEST(TraceFollowerTest, AnythingElseIsADepartureSaidWithWhatWasExpectedAndWhatCame) {
    const DepartureCase cases[] = {
        {"another target", {"1LA50322\rM\r"},
         "t.trace:3: departure: expected <- 1LA20000\\r, came <- 1LA50322\\rM\\r"},
        {"another query in place of a repeat", {"1LA20000\rM\r", "1GST\r", "1GAST\r"},
         "t.trace:10: departure: expected <- 1GST\\r, came <- 1GAST\\r"},
        {"the first status query left out: no repeat", {"1LA20000\rM\r", "1POS\r"},
         "t.trace:7: departure: expected <- 1GST\\r, came <- 1POS\\r"},
        {"a repeat left out for what the trace does not hold next", {"1LA20000\rM\r", "1GST\r", "1VER\r"},
         "t.trace:10: departure: expected <- 1GST\\r, came <- 1VER\\r"},
        {"a query the run did not ask", {"1LA20000\rM\r", "1GST\r", "1GST\r", "1GST\r", "1POS\r", "1GAST\r"},
         "t.trace:17: departure: expected the peer closed the line, came <- 1GAST\\r"},
        {"a query asked again after another command", {"1LA20000\rM\r", "1GST\r", "1LA20000\rM\r"},
         "t.trace:10: departure: expected <- 1GST\\r, came <- 1LA20000\\rM\\r"},
        {"a close in the middle", {"1LA20000\rM\r", "1GST\r", "close"},
         "t.trace:10: departure: expected <- 1GST\\r, came the peer closed the line"},
        {"a close after half a command", {"1LA20000\rM\r", "1GS", "close"},
         "t.trace:7: departure: expected <- 1GST\\r, came <- 1GS, then the peer closed the line"},
        {"a line too long to be a command", {std::string(300, 'x')},
         "t.trace:3: departure: expected <- 1LA20000\\r, came <- xxxx"},
    };
    for (const DepartureCase &c : cases) {
        const ReplayScript script = Script(kMove);
        TraceFollower follower(script);
        follower.Opened(At(0));
        int ms = 0;
        for (const std::string &write : c.writes) {
            ms += 100;
            if (write == "close") {
                follower.Closed();
            } else {
                follower.Received(write, At(ms));
            }
        }
        EXPECT_TRUE(follower.Departed()) << c.what;
        EXPECT_EQ(follower.Departure().rfind(c.departure, 0), 0u) << c.what << ": " << follower.Departure();
        // From here on nothing is sent, whatever comes.
        Sends(follower);
        follower.Received("1GST\r", At(5000));
        follower.Received("1LA20000\rM\r", At(5100));
        EXPECT_EQ(Sends(follower), Shown{}) << c.what;
        EXPECT_FALSE(follower.AtEnd()) << c.what;
        follower.Closed();
        EXPECT_TRUE(follower.Finished()) << c.what;
    }
}

TEST(TraceFollowerTest, OpensAndClosesAreFollowedAcrossSessions) {
    const std::string twoSessions =
        "[ 0.100] a peer opened the line\n[ 0.200] <- 1POS\\r\n[ 0.240] -> 5\\r\\n\n"
        "[ 0.300] the peer closed the line\n"
        "[ 0.400] a peer opened the line\n[ 0.400] ~> x (noise)\n[ 0.500] <- 1GST\\r\n[ 0.540] -> 0000100\\r\\n\n"
        "[ 0.600] the peer closed the line\n";
    const ReplayScript script = Script(twoSessions);
    TraceFollower follower(script);
    follower.Opened(At(0));
    follower.Received("1POS\r", At(10));
    EXPECT_EQ(Sends(follower), Shown{"50:5\r\n"});
    follower.Closed();
    EXPECT_FALSE(follower.Finished());
    follower.Opened(At(1000));
    EXPECT_EQ(Sends(follower), Shown{"1000:~x"});  // counted from the open
    follower.Received("1GST\r", At(1200));
    EXPECT_EQ(Sends(follower), Shown{"1240:0000100\r\n"});
    follower.Closed();
    EXPECT_TRUE(follower.Finished());
    EXPECT_FALSE(follower.Departed()) << follower.Departure();

    // An open that the trace does not hold: the second session opened
    // before the first one's command.
    TraceFollower early(script);
    early.Opened(At(0));
    early.Closed();
    EXPECT_EQ(early.Departure(), "t.trace:2: departure: expected <- 1POS\\r, came the peer closed the line");
}

TEST(TraceFollowerTest, TheTracesEndIsFollowedByAClose) {
    // A trace that ends with the line open (a tap stopped, a simulator
    // interrupted): the application's close is the end.
    const ReplayScript script = Script("[ 0.100] a peer opened the line\n[ 0.200] <- 1POS\\r\n[ 0.240] -> 5\\r\\n\n");
    TraceFollower follower(script);
    EXPECT_EQ(follower.Expected(), "t.trace:1: a peer opened the line");
    follower.Opened(At(0));
    EXPECT_EQ(follower.Expected(), "t.trace:2: <- 1POS\\r");
    EXPECT_FALSE(follower.AtEnd());
    follower.Received("1POS\r1POS\r", At(10));  // the second one asked again
    EXPECT_TRUE(follower.AtEnd());
    follower.Closed();
    EXPECT_TRUE(follower.Finished());
    EXPECT_FALSE(follower.Departed());

    // Going past the end is a departure at the end.
    TraceFollower past(script);
    past.Opened(At(0));
    past.Received("1POS\r1GST\r", At(10));
    EXPECT_EQ(past.Departure(), "t.trace:3: departure: expected the end of the trace, came <- 1GST\\r");
}

TEST(TraceFollowerTest, AHangUpIsScheduledAsRecordedAndOnlyWhileThePeerHadTheLine) {
    const ReplayScript script = Script(
        "[ 0.100] a peer opened the line\n[ 0.200] <- 1POS\\r\n[ 0.240] -> 5\\r\\n\n"
        "[ 0.800] line hung up after 1 command lines\n");
    TraceFollower follower(script);
    follower.Opened(At(0));
    follower.Received("1POS\r", At(10));
    EXPECT_EQ(Sends(follower), (Shown{"50:5\r\n", "610:hang-up"}));
    EXPECT_TRUE(follower.AtEnd());

    // A tap stopped after the application had gone: nothing to hang up.
    const ReplayScript closed = Script(
        "[ 0.100] a peer opened the line\n[ 0.200] <- 1POS\\r\n[ 0.240] -> 5\\r\\n\n"
        "[ 0.300] the peer closed the line\n[ 9.000] stopped\n");
    ASSERT_EQ(closed.steps.size(), 3u);
    EXPECT_TRUE(closed.steps[1].sends.size() == 1 && closed.steps[2].sends.empty());
}

}  // namespace
}  // namespace zarnex::sim
