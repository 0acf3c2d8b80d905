// The shipped shared object against the simulated controller over a real
// pseudo-terminal: the typical sequence at 9600 baud, listing variants, the
// controller's answers to send-only commands, late and interrupted replies,
// a hung-up line and a motion that never ends.
#include <unistd.h>

#include <thread>

#include <gtest/gtest.h>

#include "sim/simulator.h"
#include "zarnexlib.h"

namespace {

using zarnex::sim::Options;

// A simulator serving from construction, and the library's port on it.
class Controller {
public:
    explicit Controller(Options options) : simulator_(std::move(options)) {
        std::string error;
        started_ = simulator_.Start(error);
        EXPECT_TRUE(started_) << error;
        if (started_) port_ = ZARN_OpenConnection(simulator_.DevicePath().c_str());
        EXPECT_GE(port_, 0);
    }
    ~Controller() {
        if (port_ >= 0) ZARN_CloseConnection(port_);
    }
    int32_t Port() const { return port_; }
    zarnex::sim::Simulator &Simulator() { return simulator_; }

private:
    zarnex::sim::Simulator simulator_;
    bool started_ = false;
    int32_t port_ = -1;
};

Options Fast() {
    Options options;
    options.instant = true;
    options.speed = 500000.0;
    options.homingMs = 300;
    return options;
}

// Polls after a raw move as the wavelength moves do: the controller's "OK" to
// the move may arrive after the first query's discard and spoil its reply, so
// that reply is dropped.
void WaitUntilReached(int32_t port, uint16_t node = 1) {
    std::this_thread::sleep_for(std::chrono::milliseconds(80));
    ZARN_PositionReached(port, node);
    for (int poll = 0; poll < 40 && ZARN_PositionReached(port, node) == 0; ++poll) {
    }
}

TEST(Simulator, TypicalSequenceAtNineThousandSixHundredBaud) {
    Options options;  // paced like the real line: the listing takes most of a second
    options.speed = 200000.0;
    options.homingMs = 500;
    Controller controller(options);
    const int32_t port = controller.Port();

    int32_t table[ZARN_TABLE_ENTRIES] = {};
    int32_t identifier = 0;
    testing::internal::CaptureStdout();
    EXPECT_EQ(ZARN_GetDeviceData(port, 1, table, &identifier), 1);
    const std::string listing = testing::internal::GetCapturedStdout();
    EXPECT_EQ(identifier, zarnex::sim::kDefaultIdentifier);
    const zarnex::formats::TableFileValues expected = zarnex::sim::DefaultTable();
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), table));
    EXPECT_EQ(std::count(listing.begin(), listing.end(), '\r'), 83);

    EXPECT_EQ(ZARN_RunReferenceSequence(port, 1), 1);
    EXPECT_EQ(ZARN_HomingRunActive(port, 1), 1);
    int polls = 0;
    while (ZARN_HomingRunActive(port, 1) == 1 && ++polls < 20) {
    }
    EXPECT_EQ(ZARN_HomingRunActive(port, 1), 0);
    EXPECT_EQ(ZARN_GetPosition(port, 1), 0);

    EXPECT_EQ(ZARN_SetWavelength(port, 1, 546.1, table), 1);
    EXPECT_EQ(ZARN_PositionReached(port, 1), 1);
    EXPECT_EQ(ZARN_GetWavelength(port, 1, table), 546.1);

    EXPECT_EQ(ZARN_SetPosition(port, 1, -4321), 1);
    WaitUntilReached(port);
    EXPECT_EQ(ZARN_GetPosition(port, 1), -4321);
    EXPECT_EQ(ZARN_GetWavelength(port, 1, table), 190.0);
}

TEST(Simulator, ListingWithCarriageReturnAndLineFeed) {
    Options options = Fast();
    options.crlf = true;
    Controller controller(options);
    int32_t table[ZARN_TABLE_ENTRIES] = {};
    int32_t identifier = 0;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // Line 1 begins with the line feed and does not read behind "la".
    EXPECT_EQ(ZARN_GetDeviceData(controller.Port(), 1, table, &identifier), -3);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Warning: No Zarnex found! Error 3\n");
    EXPECT_EQ(identifier, 0);
}

TEST(Simulator, AnswersToSendOnlyCommandsAreDroppedByTheNextQuery) {
    Controller controller(Fast());
    const int32_t port = controller.Port();
    for (const int32_t target : {1000, 2000, 3000}) {
        EXPECT_EQ(ZARN_SetPosition(port, 1, target), 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));  // its "OK" has arrived
        EXPECT_EQ(ZARN_GetPosition(port, 1), target);
    }
}

TEST(Simulator, LateRepliesAreMissedAndDroppedLater) {
    const struct {
        int delayMs;
        int32_t position;  // what the query makes of it
    } cases[] = {{150, 700}, {450, 0}};
    for (const auto &c : cases) {
        Options options = Fast();
        options.replyDelayMs = c.delayMs;
        Controller controller(options);
        EXPECT_EQ(ZARN_SetPosition(controller.Port(), 1, 700), 1);
        std::this_thread::sleep_for(std::chrono::milliseconds(600));  // moved, and its late "OK" is in
        EXPECT_EQ(ZARN_GetPosition(controller.Port(), 1), c.position) << c.delayMs;
    }
}

TEST(Simulator, ReplyThatPausesIsCutAndTheRestDropped) {
    Options options = Fast();
    options.replyPauseMs = 400;
    Controller controller(options);
    const int32_t port = controller.Port();
    EXPECT_EQ(ZARN_SetPosition(port, 1, 123456), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    const int32_t cut = ZARN_GetPosition(port, 1);
    EXPECT_NE(cut, 123456);
    EXPECT_EQ(std::to_string(123456).rfind(std::to_string(cut), 0), 0u) << cut;  // its first digits
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the rest is in the queue
    EXPECT_EQ(ZARN_GetPosition(port, 1), cut);  // the same cut, not the stale rest
}

TEST(Simulator, HungUpLineGivesTheDocumentedResults) {
    Options options = Fast();
    options.hangupAfter = 1;
    Controller controller(options);
    const int32_t port = controller.Port();
    EXPECT_EQ(ZARN_GetPosition(port, 1), 0);  // the last command before the line goes dead
    EXPECT_TRUE(controller.Simulator().WaitUntilStopped(std::chrono::seconds(5)));

    int32_t table[ZARN_TABLE_ENTRIES] = {};
    int32_t identifier = 5;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(ZARN_GetDeviceData(port, 1, table, &identifier), -2);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Warning: No Zarnex found! Error 2\n");
    EXPECT_EQ(identifier, 5);

    for (int k = 0; k < ZARN_TABLE_ENTRIES; ++k) table[k] = 10000 + 1000 * k;
    EXPECT_EQ(ZARN_SetPosition(port, 1, 5), -1);
    EXPECT_EQ(ZARN_RunReferenceSequence(port, 1), -1);
    EXPECT_EQ(ZARN_SetWavelength(port, 1, 500.0, table), -5);  // ends: the waits cannot even ask
    EXPECT_EQ(ZARN_PositionReached(port, 1), 0);
    EXPECT_EQ(ZARN_HomingRunActive(port, 1), 0);
    EXPECT_EQ(ZARN_GetPosition(port, 1), 0);
    EXPECT_EQ(ZARN_GetWavelength(port, 1, table), 190.0);
}

TEST(Simulator, MotionThatNeverEndsIsNeverReported) {
    Options options = Fast();
    options.neverReach = true;
    Controller controller(options);
    const int32_t port = controller.Port();
    EXPECT_EQ(ZARN_SetPosition(port, 1, 50000), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    for (int poll = 0; poll < 5; ++poll) EXPECT_EQ(ZARN_PositionReached(port, 1), 0) << poll;
    EXPECT_LT(ZARN_GetPosition(port, 1), 50000);
}

TEST(Simulator, OtherNodesAreNotAnswered) {
    Options options = Fast();
    options.node = 7;
    Controller controller(options);
    EXPECT_EQ(ZARN_SetPosition(controller.Port(), 7, 900), 1);
    WaitUntilReached(controller.Port(), 7);
    EXPECT_EQ(ZARN_GetPosition(controller.Port(), 1), 0);  // nobody answers node 1
    EXPECT_EQ(ZARN_GetPosition(controller.Port(), 7), 900);
}

}  // namespace
