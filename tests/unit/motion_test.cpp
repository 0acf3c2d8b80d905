// The motion commands through their exports: the exact bytes of every
// command, the discard before queries only, the position read from the reply,
// and the status characters the two status exports go by.
#include <climits>

#include "fake_test.h"
#include "zarnexlib.h"

namespace zarnex::fake {
namespace {

using MotionTest = FakeTest;

TEST_F(MotionTest, MoveIsOneWriteOfBothCommandLinesAndReadsNothing) {
    struct Case {
        uint16_t node;
        int32_t position;
        const char *text;
    };
    const Case cases[] = {
        {1, 750, "1LA750\rM\r"},
        {3, -500, "3LA-500\rM\r"},
        {3, 0, "3LA0\rM\r"},
        {0, INT32_MAX, "0LA2147483647\rM\r"},
        {65535, INT32_MIN, "65535LA-2147483648\rM\r"},
    };
    for (const Case &c : cases) {
        Reset();
        const int32_t port = OpenPort();
        Fake().input = "OK\r\n";  // left for the next query's discard
        EXPECT_EQ(ZARN_SetPosition(port, c.node, c.position), 1) << c.text;
        EXPECT_EQ(Fake().Sequence(), std::vector<Call>{Call::kWrite}) << c.text;
        EXPECT_EQ(Fake().Writes(), std::vector<std::string>{c.text});
        EXPECT_EQ(Fake().input, "OK\r\n");
    }
    Fake().writeLimit = 0;
    EXPECT_EQ(ZARN_SetPosition(kPort, 1, 750), -1);  // not SendCommand's -2
}

TEST_F(MotionTest, QueryTextsAndTheDiscardBeforeThem) {
    struct Case {
        const char *what;
        int32_t (*call)(int32_t, uint16_t);
        uint16_t node;
        const char *text;
    };
    const Case cases[] = {
        {"position", ZARN_GetPosition, 1, "1POS\r"},
        {"position, node 65535", ZARN_GetPosition, 65535, "65535POS\r"},
        {"status", ZARN_PositionReached, 2, "2GST\r"},
        {"actual status", ZARN_HomingRunActive, 2, "2GAST\r"},
        {"actual status, node 0", ZARN_HomingRunActive, 0, "0GAST\r"},
    };
    for (const Case &c : cases) {
        Reset();
        const int32_t port = OpenPort();
        Fake().input = "0001100\r\n";  // stale: would answer 1 if it were read
        AnswerEveryCommand("");
        EXPECT_EQ(c.call(port, c.node), 0) << c.what;
        EXPECT_EQ(Fake().Writes(), std::vector<std::string>{c.text}) << c.what;
        EXPECT_EQ(Fake().Calls(Call::kRead)[0].data, "0001100\r\n") << c.what;  // the discard
    }
}

TEST_F(MotionTest, PositionIsTheLeadingDecimalNumberOfTheReply) {
    struct Case {
        std::string reply;
        int32_t position;
    };
    const Case cases[] = {
        {"867\r", 867},
        {"  -77\r\n", -77},
        {"+5", 5},
        {"12ab", 12},
        {"x12\r\n", 0},
        {"678", 678},  // ends with the last byte received
        {"", 0},
        {"\t\n\v\f\r 9", 9},
        {"-2147483648\r\n", INT32_MIN},
        {"2147483648", INT32_MIN},     // wraps modulo 2^32
        {"4294967297", 1},             // likewise
        {"12345678901234567890", static_cast<int32_t>(12345678901234567890ull % 4294967296ull)},
        {"- 5", 0},
        {"3\0" "4", 3},
    };
    for (const Case &c : cases) {
        Reset();
        const int32_t port = OpenPort();
        AnswerEveryCommand(c.reply);
        EXPECT_EQ(ZARN_GetPosition(port, 1), c.position) << '"' << c.reply << '"';
    }
    // Only the first 20 bytes count.
    Reset();
    AnswerEveryCommand(std::string(19, ' ') + "42");
    EXPECT_EQ(ZARN_GetPosition(OpenPort(), 1), 4);
}

TEST_F(MotionTest, PositionQueryGoesOnAfterAFailedSend) {
    const int32_t port = OpenPort();
    Fake().writeLimit = 0;
    Fake().ArriveIn(40, "31\r\n");
    EXPECT_EQ(ZARN_GetPosition(port, 1), 31);
    EXPECT_EQ(Fake().Sleeps(), (std::vector<uint32_t>{25, 25, 25, 100, 100}));
}

TEST_F(MotionTest, PositionReachedGoesByTheFifthStatusCharacter) {
    struct Case {
        std::string reply;
        int32_t reached;
    };
    const Case cases[] = {
        {"0000100\r", 1},
        {"0000000\r", 0},
        {"1111011\r", 0},      // only the fifth character counts
        {"0000a00\r", 1},      // anything but '0' does
        {"0000 00\r", 1},
        {"0000\r", 1},         // the carriage return is the fifth
        {"0000000111111", 0},  // characters after the seventh are ignored
        {"0000", 0},           // too short: no fifth character
        {"", 0},
    };
    for (const Case &c : cases) {
        Reset();
        const int32_t port = OpenPort();
        AnswerEveryCommand(c.reply);
        EXPECT_EQ(ZARN_PositionReached(port, 1), c.reached) << '"' << c.reply << '"';
        EXPECT_EQ(Fake().Sleeps().front(), 30u);
    }
}

TEST_F(MotionTest, HomingRunActiveGoesByAOneInTheFourthCharacter) {
    struct Case {
        std::string reply;
        int32_t active;
    };
    const Case cases[] = {
        {"0001\r", 1}, {"0000\r", 0}, {"0002\r", 0}, {"1110\r", 0}, {"111", 0}, {"", 0},
    };
    for (const Case &c : cases) {
        Reset();
        const int32_t port = OpenPort();
        AnswerEveryCommand(c.reply);
        EXPECT_EQ(ZARN_HomingRunActive(port, 1), c.active) << '"' << c.reply << '"';
        // 100 ms before anything is sent, then the query's 30 ms pause.
        EXPECT_EQ(Fake().events.front().call, Call::kSleep);
        EXPECT_EQ(Fake().Sleeps()[0], 100u);
        EXPECT_EQ(Fake().Sleeps()[1], 30u);
    }
}

TEST_F(MotionTest, FailedStatusSendsAnswerZeroWithoutWaiting) {
    const int32_t port = OpenPort();
    Fake().writeLimit = 0;
    Fake().input = "0001100\r\n";
    EXPECT_EQ(ZARN_PositionReached(port, 1), 0);
    EXPECT_TRUE(Fake().Sleeps().empty());
    EXPECT_EQ(ZARN_HomingRunActive(port, 1), 0);
    EXPECT_EQ(Fake().Sleeps(), std::vector<uint32_t>{100});  // its own pause only
}

TEST_F(MotionTest, ReferenceRunIsSentAndGivenFiftyMilliseconds) {
    const int32_t port = OpenPort();
    Fake().input = "OK\r\n";
    EXPECT_EQ(ZARN_RunReferenceSequence(port, 2), 1);
    EXPECT_EQ(Fake().Writes(), std::vector<std::string>{"2GOHOSEQ\r"});
    EXPECT_EQ(Fake().Sleeps(), std::vector<uint32_t>{50});
    EXPECT_EQ(Fake().Sequence(), (std::vector<Call>{Call::kWrite, Call::kSleep}));
    EXPECT_EQ(Fake().input, "OK\r\n");  // no discard before a send-only command

    Reset();
    Fake().writeLimit = 0;
    EXPECT_EQ(ZARN_RunReferenceSequence(OpenPort(), 2), -1);
    EXPECT_TRUE(Fake().Sleeps().empty());
}

}  // namespace
}  // namespace zarnex::fake
