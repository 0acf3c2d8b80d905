// Wavelength moves and read-back against the fake platform: the argument
// checks, the two-stage approach with its pauses, the completion waits with
// their time-out message, and the conversion of the position read back.
#include <array>
#include <climits>
#include <cmath>
#include <limits>

#include "fake_test.h"
#include "zarnexlib.h"

namespace zarnex::fake {
namespace {

std::array<int32_t, 81> Table() {
    std::array<int32_t, 81> t{};
    for (int k = 0; k < 81; ++k) t[k] = 10000 + 1000 * k;
    return t;
}

bool IsStatusQuery(const std::string &text) { return text.size() > 4 && text.substr(text.size() - 4) == "GST\r"; }

class WavelengthMovesTest : public FakeTest {
protected:
    void SetUp() override {
        FakeTest::SetUp();
        OpenPort();
    }

    // The controller reports the position reached from the `reachedAt`th
    // status query of each wait on; the query right after the first move is
    // not part of a wait.
    void Controller(int reachedAt = 1) {
        firstMove = true;
        queriesSinceMove = 0;
        Fake().responder = [this, reachedAt](FakePlatform &f, const std::string &written) {
            if (written.find("LA") != std::string::npos) {
                queriesSinceMove = firstMove ? -1 : 0;
                firstMove = false;
                f.ArriveIn(0, "OK\r\n");
            } else if (IsStatusQuery(written)) {
                ++queriesSinceMove;
                f.ArriveIn(0, queriesSinceMove >= reachedAt ? "0000100\r\n" : "0000000\r\n");
            }
        };
    }

    std::vector<std::string> Moves() const {
        std::vector<std::string> out;
        for (const std::string &w : Fake().Writes()) {
            if (w.find("LA") != std::string::npos) out.push_back(w);
        }
        return out;
    }

    std::array<int32_t, 81> table = Table();
    int queriesSinceMove = 0;
    bool firstMove = true;
};

TEST_F(WavelengthMovesTest, ArgumentsAreCheckedInOrderBeforeAnythingIsSent) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        int32_t port;
        uint16_t node;
        double wavelength;
        bool table;
        int16_t result;
    } cases[] = {
        {-1, 300, nan, false, -1},  // the handle is tested first
        {kPort, 300, nan, false, -2},
        {kPort, 256, 500.0, true, -2},
        {kPort, 255, 199.99, true, -3},
        {kPort, 1, 1000.01, true, -3},
        {kPort, 1, -inf, true, -3},
        {kPort, 1, inf, true, -3},
        {kPort, 1, nan, true, -3},
        {kPort, 1, -nan, true, -3},
        {kPort, 1, 500.0, false, -4},
    };
    for (const auto &c : cases) {
        Reset();
        SetUp();
        EXPECT_EQ(ZARN_SetWavelength(c.port, c.node, c.wavelength, c.table ? table.data() : nullptr), c.result)
            << c.port << " " << c.node << " " << c.wavelength;
        EXPECT_TRUE(Fake().events.empty());
    }
}

TEST_F(WavelengthMovesTest, TwoStagesFromAbove) {
    const struct {
        double wavelength;
        uint16_t node;
        const char *first;
        const char *final;
    } cases[] = {
        {345.7, 1, "1LA25759\rM\r", "1LA24559\rM\r"},
        {1000.0, 1, "1LA91200\rM\r", "1LA90000\rM\r"},
        {200.0, 255, "255LA11200\rM\r", "255LA10000\rM\r"},  // the highest node
    };
    for (const auto &c : cases) {
        Reset();
        SetUp();
        Controller();
        EXPECT_EQ(ZARN_SetWavelength(kPort, c.node, c.wavelength, table.data()), 1) << c.wavelength;
        EXPECT_EQ(Moves(), (std::vector<std::string>{c.first, c.final})) << c.wavelength;
    }
}

TEST_F(WavelengthMovesTest, ControllerThatReportsAtOnce) {
    Controller();
    EXPECT_EQ(ZARN_SetWavelength(kPort, 1, 345.7, table.data()), 1);
    // Move, the dropped query, one query for the first wait, move, one query
    // for the second wait.
    EXPECT_EQ(Fake().Writes(), (std::vector<std::string>{"1LA25759\rM\r", "1GST\r", "1GST\r", "1LA24559\rM\r",
                                                         "1GST\r"}));
    const std::vector<uint32_t> query = {30, 25, 100, 100};
    std::vector<uint32_t> expected = {80};
    for (int i = 0; i < 2; ++i) expected.insert(expected.end(), query.begin(), query.end());
    expected.push_back(20);
    expected.insert(expected.end(), query.begin(), query.end());
    expected.push_back(20);
    EXPECT_EQ(Fake().Sleeps(), expected);
    EXPECT_TRUE(Fake().Calls(Call::kMessage).empty());
}

TEST_F(WavelengthMovesTest, TimeoutMessageFromThe601stPollOfAWait) {
    const struct {
        int reachedAt;
        size_t messages;  // over both waits
    } cases[] = {{600, 0}, {601, 2}, {603, 6}};
    for (const auto &c : cases) {
        Reset();
        SetUp();
        Controller(c.reachedAt);
        EXPECT_EQ(ZARN_SetWavelength(kPort, 1, 500.0, table.data()), 1);
        const std::vector<Event> messages = Fake().Calls(Call::kMessage);
        ASSERT_EQ(messages.size(), c.messages) << c.reachedAt;
        for (const Event &m : messages) EXPECT_EQ(m.data, "Timeout Positioning|Timeout");
        // Each message follows a 50 ms pause and precedes a status query.
        for (size_t i = 0; i + 1 < Fake().events.size(); ++i) {
            if (Fake().events[i + 1].call != Call::kMessage) continue;
            EXPECT_EQ(Fake().events[i].call, Call::kSleep);
            EXPECT_EQ(Fake().events[i].value, 50u);
            EXPECT_EQ(Fake().events[i + 2].call, Call::kQueryInputCount);  // the status query's discard
        }
    }
}

TEST_F(WavelengthMovesTest, FinalMoveNotSentStillWaitsAndAnswersMinusFive) {
    Controller();
    Fake().writeRefused = [](const std::string &text) { return text == "1LA24559\rM\r"; };
    EXPECT_EQ(ZARN_SetWavelength(kPort, 1, 345.7, table.data()), -5);
    const std::vector<std::string> writes = Fake().Writes();
    EXPECT_EQ(writes.size(), 5u);
    EXPECT_EQ(writes.back(), "1GST\r");  // the second wait ran
    EXPECT_EQ(Fake().Sleeps().back(), 20u);
}

TEST_F(WavelengthMovesTest, DeadPortEndsBothWaits) {
    Controller();
    Fake().writeLimit = 0;
    EXPECT_EQ(ZARN_SetWavelength(kPort, 1, 345.7, table.data()), -5);
    EXPECT_TRUE(Fake().Calls(Call::kMessage).empty());
    EXPECT_EQ(Fake().Sleeps(), (std::vector<uint32_t>{80, 20, 20}));
}

// A wait that ended because the status query could not be sent has not
// seen the move end, so the call must not answer 1 for it.
TEST_F(WavelengthMovesTest, WaitEndedByAFailedSendAnswersMinusFive) {
    const struct {
        const char *what;
        int refusedStatusQuery;  // numbered from 1 over the whole call; later ones go out
        bool laterWritesRefused;  // the port stays dead from then on
    } cases[] = {
        // The first wait's first query (the second status query overall).
        {"one failed status send during the first wait", 2, false},
        // The second wait's first query (the first wait asks three times),
        // and nothing after it goes out.
        {"port dead after the final move", 5, true},
    };
    for (const auto &c : cases) {
        Reset();
        SetUp();
        Controller(3);
        int statusQueries = 0;
        bool dead = false;
        Fake().writeRefused = [&](const std::string &text) {
            if (IsStatusQuery(text) && ++statusQueries == c.refusedStatusQuery) dead = true;
            const bool refused = dead;
            if (!c.laterWritesRefused) dead = false;
            return refused;
        };
        EXPECT_EQ(ZARN_SetWavelength(kPort, 1, 345.7, table.data()), -5) << c.what;
        EXPECT_TRUE(Fake().Calls(Call::kMessage).empty()) << c.what;
    }
}

TEST_F(WavelengthMovesTest, OvershootStaysWithin32Bits) {
    table.fill(INT32_MAX - 100);
    Controller();
    EXPECT_EQ(ZARN_SetWavelength(kPort, 1, 500.0, table.data()), 1);
    EXPECT_EQ(Moves(), (std::vector<std::string>{"1LA2147483647\rM\r", "1LA2147483547\rM\r"}));
}

TEST_F(WavelengthMovesTest, WavelengthReadBack) {
    const struct {
        const char *reply;
        double wavelength;
    } cases[] = {{"24559\r\n", 345.6}, {"-24559\r\n", 345.6}, {"90001\r\n", 1010.0}, {"9989\r\n", 190.0}};
    for (const auto &c : cases) {
        Reset();
        SetUp();
        AnswerEveryCommand(c.reply);
        EXPECT_EQ(ZARN_GetWavelength(kPort, 1, table.data()), c.wavelength) << c.reply;
        EXPECT_EQ(Fake().Writes(), std::vector<std::string>{"1POS\r"});
    }
    Reset();
    SetUp();
    EXPECT_TRUE(std::isnan(ZARN_GetWavelength(kPort, 1, nullptr)));
    EXPECT_TRUE(Fake().events.empty());
}

}  // namespace
}  // namespace zarnex::fake
