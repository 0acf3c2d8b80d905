// Opening and closing the port: the line settings and time-outs the open
// writes, and what each failing step answers and leaves behind.
#include <cstring>

#include "fake_test.h"
#include "zarnexlib.h"

namespace zarnex::fake {
namespace {

using PortConnectionTest = FakeTest;

// A port that comes with the opposite of everything the open should set.
void PresetOppositeSettings() {
    platform::LineSettings &line = Fake().lineSettings;
    line.baudRate = 1200;
    line.dataBits = 7;
    line.parityCheck = true;
    line.abortOnError = false;
    std::memset(&line.native, 0xA5, sizeof line.native);  // what must come back unchanged
    Fake().timeouts = platform::Timeouts{1, 2, 3, 4, 5};
}

TEST_F(PortConnectionTest, OpenSetsTheLineAndKeepsEverythingElse) {
    PresetOppositeSettings();
    const int32_t port = ZARN_OpenConnection("COM3");

    EXPECT_EQ(port, kPort);
    ASSERT_EQ(Fake().Calls(Call::kOpen).size(), 1u);
    EXPECT_EQ(Fake().Calls(Call::kOpen)[0].data, "COM3");
    const platform::LineSettings &line = Fake().lineSettings;
    EXPECT_EQ(line.baudRate, 9600u);
    EXPECT_EQ(line.dataBits, 8);
    EXPECT_FALSE(line.parityCheck);
    EXPECT_TRUE(line.abortOnError);
    platform::NativeLineSettings untouched;
    std::memset(&untouched, 0xA5, sizeof untouched);
    EXPECT_EQ(std::memcmp(&line.native, &untouched, sizeof untouched), 0);
    const platform::Timeouts &t = Fake().timeouts;
    EXPECT_EQ(t.readInterval, 0xFFFFFFFFu);
    EXPECT_EQ(t.readTotalMultiplier, 0u);
    EXPECT_EQ(t.readTotalConstant, 0u);
    EXPECT_EQ(t.writeTotalMultiplier, 0u);
    EXPECT_EQ(t.writeTotalConstant, 5000u);
    // The open configures nothing else and talks to nobody.
    EXPECT_EQ(Fake().Sequence(), (std::vector<Call>{Call::kOpen, Call::kReadLineSettings,
                                                    Call::kWriteLineSettings, Call::kReadTimeouts,
                                                    Call::kWriteTimeouts}));
}

TEST_F(PortConnectionTest, OpenThatFindsNoPortAnswersMinusOne) {
    Fake().openFails = true;
    EXPECT_EQ(ZARN_OpenConnection("COM9"), -1);
    EXPECT_EQ(Fake().Sequence(), std::vector<Call>{Call::kOpen});
}

TEST_F(PortConnectionTest, EachFailingSettingStepAnswersItsCodeAndClosesThePort) {
    struct Case {
        bool FakePlatform::*fails;
        int32_t answer;
        Call lastStep;
    };
    const Case cases[] = {
        {&FakePlatform::readLineSettingsFails, -2, Call::kReadLineSettings},
        {&FakePlatform::writeLineSettingsFails, -3, Call::kWriteLineSettings},
        {&FakePlatform::readTimeoutsFails, -4, Call::kReadTimeouts},
        {&FakePlatform::writeTimeoutsFails, -5, Call::kWriteTimeouts},
    };
    for (const Case &c : cases) {
        Reset();
        PresetOppositeSettings();
        Fake().*c.fails = true;
        EXPECT_EQ(ZARN_OpenConnection("COM3"), c.answer);
        const std::vector<Call> sequence = Fake().Sequence();
        ASSERT_GE(sequence.size(), 2u);
        EXPECT_EQ(sequence[sequence.size() - 2], c.lastStep) << c.answer;
        EXPECT_EQ(sequence.back(), Call::kClose) << c.answer;
        EXPECT_EQ(Fake().Calls(Call::kClose)[0].port, kPort);
        EXPECT_FALSE(Fake().isOpen) << c.answer;
        // When the time-outs fail the line already runs at 9600 baud, 8 bits.
        const bool lineWritten = c.answer <= -4;
        EXPECT_EQ(Fake().lineSettings.baudRate, lineWritten ? 9600u : 1200u) << c.answer;
        EXPECT_EQ(Fake().lineSettings.dataBits, lineWritten ? 8 : 7) << c.answer;
    }
}

TEST_F(PortConnectionTest, CloseAnswersWhatThePlatformReports) {
    const int32_t port = ZARN_OpenConnection("COM3");
    EXPECT_EQ(ZARN_CloseConnection(port), 1);
    EXPECT_FALSE(Fake().isOpen);
    EXPECT_EQ(ZARN_CloseConnection(port), -1);  // already closed
    // Nothing goes to the controller on close.
    EXPECT_TRUE(Fake().Calls(Call::kWrite).empty());
}

}  // namespace
}  // namespace zarnex::fake
