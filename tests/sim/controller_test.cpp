// The controller model, driven with made-up time points: no test here waits.
#include "sim/controller.h"

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

namespace zarnex::sim {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// Each time point below is this base plus an offset, so results depend on the arguments alone and
// not on when the program runs.
const TimePoint kT0 = TimePoint{} + std::chrono::hours(1);

// Hands one command, without its carriage return, straight to Execute and so past the framing that
// Receive does. A command for which Execute returns no value becomes "<ignored>", which keeps it
// apart from an empty string, the result of a command that was taken but stays silent.
std::string ReplyTo(Controller &controller, const std::string &line, TimePoint now = kT0) {
    return controller.Execute(line, now).value_or("<ignored>");
}

// The reply is compared whole, so it must carry its CR LF, or be the "<ignored>" that ReplyTo puts
// in for no answer.
struct ReplyCase {
    const char *command;
    const char *reply;
};

TEST(ControllerTest, AnswersEachCommandAtRest) {
    // The LA rows mark out the accepted number: -2147483648, the lowest 32-bit value, passes,
    // while 2147483648, one above the highest, is refused, as are a missing number, trailing text
    // and a plus sign. Command letters in lower case are refused too.
    const ReplyCase cases[] = {
        {"1POS", "0\r\n"},
        {"1GST", "0000100\r\n"},
        {"1GAST", "0000\r\n"},
        {"1VER", "MCTRL 3050 V2.31\r\n"},
        {"1LA750", "OK\r\n"},
        {"1LA-2147483648", "OK\r\n"},
        {"1M", "OK\r\n"},
        {"1GOHOSEQ", "OK\r\n"},
        {"1XYZ", "?\r\n"},
        {"1", "?\r\n"},
        {"1pos", "?\r\n"},
        {"1LA", "?\r\n"},
        {"1LA12x", "?\r\n"},
        {"1LA+5", "?\r\n"},
        {"1LA2147483648", "?\r\n"},
    };
    for (const ReplyCase &c : cases) {
        // A new controller for each row keeps them independent: a target loaded by 1LA750 or a
        // homing run begun by 1GOHOSEQ would otherwise carry over into later rows.
        Controller controller{Options{}};
        EXPECT_EQ(ReplyTo(controller, c.command), c.reply) << c.command;
    }
}

TEST(ControllerTest, VersionTextIsConfigurable) {
    Options options;
    options.versionText = "MCTRL 3150";
    Controller controller{options};
    EXPECT_EQ(ReplyTo(controller, "1VER"), "MCTRL 3150\r\n");
}

TEST(ControllerTest, AnswersOnlyItsOwnNode) {
    Options options;
    options.node = 7;
    const ReplyCase cases[] = {
        {"7POS", "0\r\n"},
        {"07POS", "0\r\n"},  // the number counts, not its spelling
        {"1POS", "<ignored>"},
        {"70POS", "<ignored>"},
        {"65543POS", "<ignored>"},  // 7 + 65536: no wrap to 16 bits
        {"99999999999999999999999POS", "<ignored>"},
        {"POS", "<ignored>"},  // bare, with no node addressed before
    };
    for (const ReplyCase &c : cases) {
        // The last row depends on this fresh controller: with one shared by all rows, an earlier
        // 7POS would have addressed the node before the bare POS arrives.
        Controller controller{options};
        EXPECT_EQ(ReplyTo(controller, c.command), c.reply) << c.command;
    }
}

TEST(ControllerTest, BareMBelongsToTheNodeAddressedBefore) {
    Options options;
    options.speed = 1000;
    Controller controller{options};
    // Addressing node 2 makes the following bare M belong to that node, so this controller ignores
    // both. The position is read 5 s later, far more than the 500 ms the move would take, to show
    // that nothing started.
    EXPECT_EQ(ReplyTo(controller, "2LA500"), "<ignored>");
    EXPECT_EQ(ReplyTo(controller, "M"), "<ignored>");
    EXPECT_EQ(controller.Position(kT0 + seconds(5)), 0);

    EXPECT_EQ(ReplyTo(controller, "1LA500"), "OK\r\n");
    EXPECT_EQ(ReplyTo(controller, "M"), "OK\r\n");
    EXPECT_EQ(controller.Position(kT0 + seconds(5)), 500);
}

TEST(ControllerTest, FramesCommandsAtCarriageReturns) {
    Controller controller{Options{}};
    // Receive takes raw bytes and returns one Exchange for each line completed in the call. The
    // bare M counts as addressed because 1LA750 came just before it.
    std::vector<Exchange> exchanges = controller.Receive("1LA750\rM\r", kT0);
    ASSERT_EQ(exchanges.size(), 2u);
    EXPECT_EQ(exchanges[0].command, "1LA750");
    EXPECT_EQ(exchanges[1].command, "M");
    EXPECT_TRUE(exchanges[1].addressed);
    EXPECT_EQ(exchanges[1].reply, "OK\r\n");

    // Blank lines are no commands; a line may come in pieces; a line feed
    // after the carriage return is tolerated.
    EXPECT_TRUE(controller.Receive("\r\r1P", kT0).empty());
    // "OS" completes the "1P" kept from the previous call, and the line feed does not become part
    // of 2POS. A command for another node is still returned as an exchange, but with addressed
    // false and an empty reply.
    exchanges = controller.Receive("OS\r\n2POS\r", kT0 + seconds(1));
    ASSERT_EQ(exchanges.size(), 2u);
    EXPECT_EQ(exchanges[0].reply, "750\r\n");
    EXPECT_FALSE(exchanges[1].addressed);
    EXPECT_EQ(exchanges[1].reply, "");

    // A line cut off by a departing peer does not join the next one.
    controller.Receive("1GO", kT0);
    // Without this call the kept "1GO" would run into the next bytes and be read as "1GO1VER".
    controller.DropPartialLine();
    exchanges = controller.Receive("1VER\r", kT0);
    ASSERT_EQ(exchanges.size(), 1u);
    EXPECT_EQ(exchanges[0].reply, "MCTRL 3050 V2.31\r\n");
}

TEST(ControllerTest, MoveAdvancesAtItsSpeedUntilTheTarget) {
    Options options;
    options.speed = 1000;  // one unit a millisecond
    Controller controller{options};
    controller.Receive("1LA750\rM\r", kT0);

    struct Sample {
        int ms;
        std::int32_t position;
        const char *status;
    };
    // At one unit a millisecond the position equals the elapsed time until 750. The status digit
    // is still 0 at 749 ms and turns to 1 exactly at 750 ms; the sample at 9000 ms shows that both
    // then hold.
    const Sample samples[] = {
        {0, 0, "0000000\r\n"},      {100, 100, "0000000\r\n"},  {749, 749, "0000000\r\n"},
        {750, 750, "0000100\r\n"},  {9000, 750, "0000100\r\n"},
    };
    for (const Sample &s : samples) {
        EXPECT_EQ(ReplyTo(controller, "1POS", kT0 + milliseconds(s.ms)), std::to_string(s.position) + "\r\n")
            << s.ms << " ms";
        EXPECT_EQ(ReplyTo(controller, "1GST", kT0 + milliseconds(s.ms)), s.status) << s.ms << " ms";
    }
}

TEST(ControllerTest, NewMoveReplacesTheRunningOne) {
    Options options;
    options.speed = 1000;
    Controller controller{options};
    controller.Receive("1LA750\rM\r", kT0);
    // The first move has reached 300 by now. From there to -100 is 400 units, so the new move
    // passes 200 after 100 ms and arrives after 400 ms, counted from the turn and not from kT0.
    const TimePoint turn = kT0 + milliseconds(300);
    controller.Receive("1LA-100\rM\r", turn);
    EXPECT_EQ(controller.Position(turn + milliseconds(100)), 200);
    EXPECT_FALSE(controller.MotionReached(turn + milliseconds(399)));
    EXPECT_EQ(controller.Position(turn + milliseconds(400)), -100);
    EXPECT_TRUE(controller.MotionReached(turn + milliseconds(400)));
}

TEST(ControllerTest, HomingRunEndsAtZeroAfterItsTime) {
    Options options;
    options.speed = 1000;
    options.homingMs = 1000;
    Controller controller{options};
    controller.Receive("1LA750\rM\r", kT0);
    // The move to 750 is over after 750 ms, so the homing run starts from rest at 750.
    const TimePoint start = kT0 + seconds(2);
    EXPECT_EQ(ReplyTo(controller, "1GOHOSEQ", start), "OK\r\n");

    EXPECT_EQ(ReplyTo(controller, "1GAST", start + milliseconds(500)), "0001\r\n");
    EXPECT_EQ(ReplyTo(controller, "1GST", start + milliseconds(500)), "0000000\r\n");
    // Only the bounds are checked, so the run has to be under way at half time but need not be
    // exactly at 375.
    const std::int32_t halfway = controller.Position(start + milliseconds(500));
    EXPECT_GT(halfway, 0);
    EXPECT_LT(halfway, 750);
    // Travelling 750 units at this speed would take 750 ms. The run still being active at 999 ms
    // shows that homingMs sets its length, not the distance.
    EXPECT_EQ(ReplyTo(controller, "1GAST", start + milliseconds(999)), "0001\r\n");

    EXPECT_EQ(ReplyTo(controller, "1GAST", start + milliseconds(1000)), "0000\r\n");
    EXPECT_EQ(ReplyTo(controller, "1POS", start + milliseconds(1000)), "0\r\n");
    EXPECT_EQ(ReplyTo(controller, "1GST", start + milliseconds(1000)), "0000100\r\n");
}

TEST(ControllerTest, MoveDuringHomingEndsIt) {
    Options options;
    options.speed = 1000;
    options.homingMs = 1000;
    Controller controller{options};
    controller.Receive("1LA750\rM\r", kT0);
    controller.Receive("1GOHOSEQ\r", kT0 + seconds(2));
    controller.Receive("1LA750\rM\r", kT0 + seconds(2) + milliseconds(500));
    // The homing run would have lasted until 3 s after kT0. This looks at 2.6 s, so only the move
    // sent at 2.5 s can have ended it.
    EXPECT_FALSE(controller.HomingActive(kT0 + seconds(2) + milliseconds(600)));
    EXPECT_EQ(controller.Position(kT0 + seconds(10)), 750);
}

TEST(ControllerTest, NeverReachStallsShortOfTheTarget) {
    Options options;
    options.speed = 1000;
    options.neverReach = true;
    Controller controller{options};
    controller.Receive("1LA750\rM\r", kT0);
    EXPECT_EQ(ReplyTo(controller, "1POS", kT0 + seconds(60)), std::to_string(750 - kStallShort) + "\r\n");
    EXPECT_EQ(ReplyTo(controller, "1GST", kT0 + seconds(60)), "0000000\r\n");

    // A move shorter than the stall does not start at all.
    controller.Receive("1LA745\rM\r", kT0 + seconds(60));
    // The axis stands at 750 - kStallShort, which leaves kStallShort - 5 units to 745. That is
    // less than the stall distance, so the position stays put and the target still does not count
    // as reached.
    EXPECT_EQ(controller.Position(kT0 + seconds(120)), 750 - kStallShort);
    EXPECT_FALSE(controller.MotionReached(kT0 + seconds(120)));
}

TEST(ControllerTest, NoOkSilencesOnlyTheSendOnlyCommands) {
    Options options;
    options.ok = false;
    options.speed = 1000;
    Controller controller{options};
    // One controller takes all three in this order: 1LA750 addresses the node for the bare M, and
    // the homing run started last is what 1GAST reports below. The expected empty string means
    // taken without a reply; an ignored command would give "<ignored>".
    for (const char *command : {"1LA750", "M", "1GOHOSEQ"}) EXPECT_EQ(ReplyTo(controller, command), "") << command;
    EXPECT_EQ(ReplyTo(controller, "1XYZ"), "?\r\n");
    EXPECT_EQ(ReplyTo(controller, "1GAST"), "0001\r\n");  // the homing run did start
}

// Returns the pieces before each line end, so "a\rb\r" split at "\r" gives "a" and "b".
std::vector<std::string> SplitAfter(const std::string &text, const std::string &end) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t at; (at = text.find(end, start)) != std::string::npos; start = at + end.size()) {
        lines.push_back(text.substr(start, at - start));
    }
    // When no further line end is found, start is left just behind the last one. Anything after it
    // is not returned, and this check fails instead of letting it pass unseen.
    EXPECT_EQ(start, text.size()) << "text after the last line end";
    return lines;
}

TEST(ControllerTest, ListsHeaderIdentifierAndTable) {
    for (const bool crlf : {false, true}) {
        Options options;
        options.crlf = crlf;
        options.identifier = 65619999;
        // The entries run from -250 in steps of 300 up to 23750. All differ, so a shifted or
        // swapped entry shows, and the first one covers the minus sign.
        for (std::size_t k = 0; k < options.table.size(); ++k) options.table[k] = 300 * static_cast<int>(k) - 250;
        Controller controller{options};
        const std::string listing = ReplyTo(controller, "1GPROGSEQ");

        const std::vector<std::string> lines = SplitAfter(listing, crlf ? "\r\n" : "\r");
        // One header, one identifier and 81 table entries make 83. This must be an ASSERT, since
        // the loop below indexes up to lines[82].
        ASSERT_EQ(lines.size(), 83u) << "crlf " << crlf;
        EXPECT_FALSE(lines[0].empty());
        EXPECT_EQ(lines[0].find("la"), std::string::npos);
        EXPECT_EQ(lines[1], "la65619999");
        EXPECT_EQ(lines[2], "la-250");
        for (std::size_t k = 0; k < 81; ++k) EXPECT_EQ(lines[k + 2], "la" + std::to_string(options.table[k]));
        // Lines end with CR alone unless CR LF is asked for.
        EXPECT_EQ(listing.find('\n') != std::string::npos, crlf);
    }
}

}  // namespace
}  // namespace zarnex::sim

namespace zarnex::sim {
namespace {

// A line with no carriage return must not grow without end: at the limit it
// is answered as an unknown command, and the rest of it up to the next
// carriage return is dropped.
TEST(ControllerTest, OverlongLinesAreCutAtTheLimit) {
    // The 6 is the three characters of "1LA" plus the three of "750". Leading zeros fill the rest,
    // so the line has exactly the limit's length and still reads as the number 750.
    const std::string longest = "1LA" + std::string(kCommandLineLimit - 6, '0') + "750";
    ASSERT_EQ(longest.size(), kCommandLineLimit);
    {
        Controller controller{Options{}};
        const std::vector<Exchange> exchanges = controller.Receive(longest + "\r", kT0);
        ASSERT_EQ(exchanges.size(), 1u);
        EXPECT_EQ(exchanges[0].reply, "OK\r\n") << "a line at the limit is a command";
    }
    // A second controller, so that the 750 loaded in the block above plays no part here.
    Controller controller{Options{}};
    // One byte over: answered at once, without waiting for the carriage return.
    std::vector<Exchange> exchanges = controller.Receive(longest + "0", kT0);
    ASSERT_EQ(exchanges.size(), 1u);
    // The exchange keeps the bytes up to the limit. They would be a valid command on their own,
    // yet the answer is "?", so a cut line is never run.
    EXPECT_EQ(exchanges[0].command, longest);
    EXPECT_EQ(exchanges[0].reply, "?\r\n");
    // The rest of the line, however long and in however many pieces, is dropped.
    const std::string piece(1 << 16, '7');
    for (int i = 0; i < 64; ++i) EXPECT_TRUE(controller.Receive(piece, kT0).empty());
    // The carriage return here ends the dropped line, and the 1M before it goes with it. Only what
    // follows is read as a command again.
    EXPECT_TRUE(controller.Receive("1M\r", kT0).empty()) << "still the dropped line";
    exchanges = controller.Receive("1POS\r", kT0);
    ASSERT_EQ(exchanges.size(), 1u);
    EXPECT_EQ(exchanges[0].reply, "0\r\n") << "the next line is a command again, and the cut one loaded nothing";
}

}  // namespace
}  // namespace zarnex::sim
