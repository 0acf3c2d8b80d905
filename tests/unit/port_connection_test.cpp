// Opening and closing the port: the line settings and time-outs the open
// writes, and what each failing step answers and leaves behind.
#include <cstring>

#include "fake_test.h"
#include "zarnexlib.h"

namespace zarnex::fake {
namespace {

using PortConnectionTest = FakeTest;

// What must come back to the port unchanged: its own records.
constexpr unsigned char kLineRecordFill = 0xA5;
constexpr unsigned char kTimeoutsRecordFill = 0x5C;

bool RecordIsFilledWith(const platform::PortRecord &record, unsigned char fill) {
    platform::PortRecord filled;
    std::memset(filled.bytes, fill, sizeof filled.bytes);
    return std::memcmp(record.bytes, filled.bytes, sizeof filled.bytes) == 0;
}

// A port that comes with the opposite of everything the open should set.
void PresetOppositeSettings() {
    Fake().lineSettings = platform::LineSettings{1200, 7, true, false};
    std::memset(Fake().lineRecord.bytes, kLineRecordFill, sizeof Fake().lineRecord.bytes);
    std::memset(Fake().timeoutsRecord.bytes, kTimeoutsRecordFill, sizeof Fake().timeoutsRecord.bytes);
    Fake().readsWait = true;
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
    EXPECT_TRUE(RecordIsFilledWith(Fake().lineRecord, kLineRecordFill));
    EXPECT_FALSE(Fake().readsWait);
    EXPECT_TRUE(RecordIsFilledWith(Fake().timeoutsRecord, kTimeoutsRecordFill));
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
