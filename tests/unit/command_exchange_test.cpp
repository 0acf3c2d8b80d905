// The command exchange: what a send counts as sent, what the discard drops,
// and how long a query listens, counted in the fake platform's virtual time.
#include <numeric>

#include "fake_test.h"
#include "link/command_exchange.h"

namespace zarnex::fake {
namespace {

using CommandExchangeTest = FakeTest;

// What distinguishes the commands in the exchange, besides their text.
struct Rules {
    uint32_t pauseMs;  // after the send
    FailedSend failedSend;
    uint32_t pauseBeforeMs = 0;
};
constexpr Rules kNoPause{0, FailedSend::kEnds};
constexpr Rules kStatusLike{30, FailedSend::kEnds};

// A row of `format`, sent for node 1.
Command Row(const char *format, Rules rules, uint32_t capacity) {
    return Command{CommandName::kStatus, format, rules.failedSend, rules.pauseBeforeMs, rules.pauseMs, capacity};
}

struct Reply {
    int32_t answer;
    std::string text;
};

Reply Query(const char *format, Rules rules, uint32_t capacity = 20) {
    char buffer[8000];
    uint32_t length = 0;
    const int32_t answer = RunQuery(kPort, Row(format, rules, capacity), 1, buffer, length);
    return Reply{answer, std::string(buffer, length)};
}

uint32_t TotalSleep() {
    const std::vector<uint32_t> sleeps = Fake().Sleeps();
    return std::accumulate(sleeps.begin(), sleeps.end(), 0u);
}

TEST_F(CommandExchangeTest, SendWritesTheWholeTextOnceAndCountsAnyByteAsSent) {
    OpenPort();
    EXPECT_EQ(SendCommand(kPort, "1VER\r"), kSent);
    Fake().writeLimit = 2;  // a write cut short by its time-out
    EXPECT_EQ(SendCommand(kPort, "1VER\r"), kSent);
    Fake().writeLimit = 0;
    EXPECT_EQ(SendCommand(kPort, "1VER\r"), kNothingWritten);
    EXPECT_EQ(Fake().Writes(), (std::vector<std::string>{"1VER\r", "1V", ""}));
    EXPECT_EQ(Fake().Calls(Call::kWrite)[2].value, 5u);  // all five bytes were offered

    Fake().writeLimit = UINT32_MAX;
    EXPECT_EQ(SendCommand(kPort, ""), kNothingWritten);
    EXPECT_EQ(Fake().Calls(Call::kWrite).size(), 3u);
}

TEST_F(CommandExchangeTest, DiscardDropsEveryWaitingByteAndNothingThatComesLater) {
    OpenPort();
    Fake().input = std::string(150, 'x');  // more than one scratch piece
    DiscardInput(kPort);
    EXPECT_TRUE(Fake().input.empty());
    EXPECT_GE(Fake().Calls(Call::kRead).size(), 2u);

    Reset();
    OpenPort();
    Fake().queryFails = [](int) { return true; };
    Fake().input = "late";
    DiscardInput(kPort);
    EXPECT_EQ(Fake().input, "late");
    EXPECT_TRUE(Fake().Calls(Call::kRead).empty());

    Reset();
    DiscardInput(platform::kInvalidHandle);
    EXPECT_TRUE(Fake().events.empty());
}

TEST_F(CommandExchangeTest, QueryDropsOldInputBeforeSending) {
    OpenPort();
    Fake().input = "stale answer\r\n";
    AnswerEveryCommand("42\r\n");
    const Reply reply = Query("%dPOS\r", kNoPause);
    EXPECT_EQ(reply.text, "42\r\n");
    const std::vector<Call> sequence = Fake().Sequence();
    const auto write = std::find(sequence.begin(), sequence.end(), Call::kWrite);
    ASSERT_NE(write, sequence.end());
    EXPECT_EQ(std::vector<Call>(sequence.begin(), write),
              (std::vector<Call>{Call::kQueryInputCount, Call::kRead}));
}

TEST_F(CommandExchangeTest, SleepsOfAQuery) {
    struct Case {
        const char *what;
        Rules rules;
        int64_t replyAfterMs;  // -1: no reply at all
        std::vector<uint32_t> sleeps;
        std::string reply;
    };
    const Case cases[] = {
        {"reply waiting at the first poll", kNoPause, 0, {25, 100, 100}, "7\r\n"},
        {"same with a 30 ms pause", kStatusLike, 0, {30, 25, 100, 100}, "7\r\n"},
        {"no reply", kNoPause, -1, {25, 25, 25, 25, 25, 100, 100}, ""},
        {"no reply, 30 ms pause", kStatusLike, -1, {30, 25, 25, 25, 25, 25, 100, 100}, ""},
        {"100 ms before, 30 ms after", Rules{30, FailedSend::kEnds, 100}, 0, {100, 30, 25, 100, 100}, "7\r\n"},
        {"reply seen at the third poll", kNoPause, 40, {25, 25, 25, 100, 100}, "7\r\n"},
        // First byte later than all five first-byte polls and both quiet polls.
        {"late reply missed", kNoPause, 330, {25, 25, 25, 25, 25, 100, 100}, ""},
    };
    for (const Case &c : cases) {
        Reset();
        OpenPort();
        if (c.replyAfterMs >= 0) AnswerEveryCommand("7\r\n", c.replyAfterMs);
        const Reply reply = Query("%dGST\r", c.rules);
        EXPECT_EQ(reply.answer, kQueryDone) << c.what;
        EXPECT_EQ(reply.text, c.reply) << c.what;
        EXPECT_EQ(Fake().Sleeps(), c.sleeps) << c.what;
    }
}

TEST_F(CommandExchangeTest, LateReplyWaitsForTheNextDiscard) {
    OpenPort();
    AnswerEveryCommand("late\r\n", 330);
    EXPECT_EQ(Query("%dPOS\r", kNoPause).text, "");
    Fake().responder = nullptr;
    Fake().nowMs += 10;  // the late answer has arrived by now
    Fake().Deliver();
    EXPECT_EQ(Fake().input, "late\r\n");
    AnswerEveryCommand("5\r\n");
    EXPECT_EQ(Query("%dPOS\r", kNoPause).text, "5\r\n");
}

TEST_F(CommandExchangeTest, TrickleIsCollectedWholeAndAPauseCutsIt) {
    OpenPort();
    // A byte every 90 ms for 4.5 s: the count never rests over 100 ms.
    Fake().responder = [](FakePlatform &f, const std::string &) {
        for (int i = 0; i < 50; ++i) f.ArriveIn(90 * i, std::string(1, static_cast<char>('a' + i % 26)));
    };
    const Reply whole = Query("%dGPROGSEQ\r", Rules{100, FailedSend::kEnds}, 8000);
    EXPECT_EQ(whole.text.size(), 50u);

    Reset();
    OpenPort();
    // Half the reply, then a pause that two quiet polls see unchanged.
    Fake().responder = [](FakePlatform &f, const std::string &) {
        f.ArriveIn(0, "first");
        f.ArriveIn(400, "second");
    };
    EXPECT_EQ(Query("%dVER\r", Rules{100, FailedSend::kEnds}).text, "first");
    EXPECT_EQ(Fake().input, "");  // "second" is still on its way
    Fake().nowMs += 200;
    Fake().Deliver();
    EXPECT_EQ(Fake().input, "second");
}

TEST_F(CommandExchangeTest, ReplyIsCutAtTheCapacityAndTheRestStaysQueued) {
    OpenPort();
    AnswerEveryCommand("0123456789ABCDEFGHIJ");
    EXPECT_EQ(Query("%dGST\r", kStatusLike, 12).text, "0123456789AB");
    EXPECT_EQ(Fake().Calls(Call::kRead).back().value, 12u);  // never asked for more
    EXPECT_EQ(Fake().input, "CDEFGHIJ");
}

TEST_F(CommandExchangeTest, PauseBeforeComesAheadOfTheDiscardAndStaysWhenTheSendFails) {
    OpenPort();
    Fake().input = "stale";
    Query("%dGAST\r", Rules{30, FailedSend::kEnds, 100});
    const std::vector<Call> sequence = Fake().Sequence();
    ASSERT_GE(sequence.size(), 3u);
    EXPECT_EQ(std::vector<Call>(sequence.begin(), sequence.begin() + 3),
              (std::vector<Call>{Call::kSleep, Call::kQueryInputCount, Call::kRead}));
    EXPECT_EQ(Fake().Sleeps().front(), 100u);

    Reset();
    OpenPort();
    Fake().writeLimit = 0;
    EXPECT_EQ(Query("%dGAST\r", Rules{30, FailedSend::kEnds, 100}).answer, kQueryNotSent);
    EXPECT_EQ(Fake().Sleeps(), std::vector<uint32_t>{100});
}

// A command without a reply: its pauses around the one write, and no read at
// all, whatever waits in the input.
TEST_F(CommandExchangeTest, CommandPausesAroundItsWriteAndReadsNothing) {
    struct Case {
        const char *what;
        Rules rules;
        uint32_t writeLimit;
        int32_t answer;
        std::vector<Call> sequence;
        std::vector<uint32_t> sleeps;
    };
    const Case cases[] = {
        {"no pauses", Rules{0, FailedSend::kEnds}, UINT32_MAX, kSent, {Call::kWrite}, {}},
        {"pause after", Rules{50, FailedSend::kEnds}, UINT32_MAX, kSent, {Call::kWrite, Call::kSleep}, {50}},
        {"pauses before and after", Rules{50, FailedSend::kEnds, 20}, UINT32_MAX, kSent,
         {Call::kSleep, Call::kWrite, Call::kSleep}, {20, 50}},
        {"failed send that ends it", Rules{50, FailedSend::kEnds, 20}, 0, kNothingWritten,
         {Call::kSleep, Call::kWrite}, {20}},
        {"failed send that goes on", Rules{50, FailedSend::kGoesOn, 20}, 0, kNothingWritten,
         {Call::kSleep, Call::kWrite, Call::kSleep}, {20, 50}},
    };
    for (const Case &c : cases) {
        Reset();
        OpenPort();
        Fake().input = "OK\r\n";
        Fake().writeLimit = c.writeLimit;
        EXPECT_EQ(RunCommand(kPort, Row("%dLA%d\rM\r", c.rules, kNoReply), 3, -40), c.answer) << c.what;
        EXPECT_EQ(Fake().Sequence(), c.sequence) << c.what;
        EXPECT_EQ(Fake().Sleeps(), c.sleeps) << c.what;
        if (c.writeLimit > 0) {
            EXPECT_EQ(Fake().Writes(), std::vector<std::string>{"3LA-40\rM\r"}) << c.what;
        }
        EXPECT_EQ(Fake().input, "OK\r\n") << c.what;
    }
}

TEST_F(CommandExchangeTest, FailedSendEndsOnlyTheQueriesThatSaySo) {
    OpenPort();
    Fake().writeLimit = 0;
    char buffer[12] = "untouched";
    uint32_t length = 99;
    EXPECT_EQ(RunQuery(kPort, Row("%dGST\r", kStatusLike, sizeof buffer), 1, buffer, length), kQueryNotSent);
    EXPECT_STREQ(buffer, "untouched");
    EXPECT_EQ(length, 99u);
    EXPECT_TRUE(Fake().Sleeps().empty());
    EXPECT_TRUE(Fake().Calls(Call::kRead).empty());

    // A query that goes on after a failed send still waits and reads: whatever
    // arrives is its reply.
    Fake().ArriveIn(30, "noise");
    const Reply reply = Query("%dPOS\r", Rules{0, FailedSend::kGoesOn});
    EXPECT_EQ(reply.answer, kQueryDone);
    EXPECT_EQ(reply.text, "noise");
    EXPECT_EQ(Fake().Sleeps(), (std::vector<uint32_t>{25, 25, 25, 100, 100}));
}

TEST_F(CommandExchangeTest, FailedPollsCountAsNothingSeenOrEndTheWaitWithNoRead) {
    OpenPort();
    AnswerEveryCommand("7\r\n");
    // Query 0 is the discard's, 1 the first first-byte poll: it fails although
    // the reply waits, so the wait polls once more.
    Fake().queryFails = [](int query) { return query == 1; };
    EXPECT_EQ(Query("%dPOS\r", kNoPause).text, "7\r\n");
    EXPECT_EQ(Fake().Sleeps(), (std::vector<uint32_t>{25, 25, 100, 100}));

    Reset();
    OpenPort();
    AnswerEveryCommand("7\r\n");
    Fake().queryFails = [](int query) { return query == 2; };  // the first quiet poll
    EXPECT_EQ(Query("%dPOS\r", kNoPause).text, "");
    EXPECT_TRUE(Fake().Calls(Call::kRead).empty());
    EXPECT_EQ(Fake().input, "7\r\n");
}

TEST_F(CommandExchangeTest, QuietWaitGivesUpAfterOneMinuteOfChangingInput) {
    OpenPort();
    for (int i = 0; i < 2000; ++i) Fake().Arrive(50 * i, "x");  // for 100 s
    const int32_t count = WaitForQuietInput(kPort);
    EXPECT_EQ(Fake().Sleeps(), std::vector<uint32_t>(600, 100));
    EXPECT_EQ(TotalSleep(), 60000u);
    EXPECT_EQ(count, 1201);  // 60 s of a byte every 50 ms, and the one at 0
}

}  // namespace
}  // namespace zarnex::fake
