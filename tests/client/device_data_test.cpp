// The rule for reading the device data, on made-up reads: which read is
// taken, after how many, and how the reads end otherwise.
#include <gtest/gtest.h>

#include <vector>

#include "client/device_data.h"

namespace zarnex::client::test {
namespace {

Table Good(int32_t shift = 0) {
    Table table{};
    for (size_t k = 0; k < table.size(); ++k) table[k] = static_cast<int32_t>(10000 + 1000 * k) + shift;
    return table;
}

Table Falling() {
    Table table{};
    for (size_t k = 0; k < table.size(); ++k) table[k] = static_cast<int32_t>(90000 - 1000 * k);
    return table;
}

DeviceDataRead Ok(const Table &table) { return {1, 65610042, table}; }
DeviceDataRead Refused(int16_t result) { return {result, 0, {}}; }
// A listing spoiled as it arrived: an instrument's identifier, a data line
// that does not read.
DeviceDataRead Unread() { return {-3, 65610042, {}}; }

TEST(ClientDeviceDataTest, TheReadsThatAgreeAreTaken) {
    const DeviceDataRule tool{3, false};
    const DeviceDataRule server{3, true};
    const struct {
        const char *what;
        DeviceDataRule rule;
        std::vector<DeviceDataRead> reads;
        DeviceDataVerdict verdict;
        size_t taken;  // reads made
        int spoiled = 0;
    } cases[] = {
        {"a good table alone", tool, {Ok(Good())}, DeviceDataVerdict::kTaken, 1},
        {"a refusal alone", tool, {Refused(-2)}, DeviceDataVerdict::kRefused, 1},
        {"a bad table read the same twice", tool, {Ok(Falling()), Ok(Falling())}, DeviceDataVerdict::kTableFault, 2},
        {"a foreign identifier alone", tool, {Refused(-3)}, DeviceDataVerdict::kRefused, 1},
        // A good table after a bad one must read the same twice.
        {"a bad table, then another twice", tool, {Ok(Falling()), Ok(Good()), Ok(Good())},
         DeviceDataVerdict::kTaken, 3},
        {"a bad table, another, a third", tool, {Ok(Falling()), Ok(Good()), Ok(Good(7))},
         DeviceDataVerdict::kSpoiled, 3, 1},
        {"a bad table, then refusals", tool, {Ok(Falling()), Refused(-3), Refused(-1)}, DeviceDataVerdict::kSpoiled,
         3, 3},
        // A listing that does not read is read again, and a good table
        // after it stands alone.
        {"a listing that does not read, then a good table", tool, {Unread(), Ok(Good())}, DeviceDataVerdict::kTaken,
         2},
        {"two that do not read, then a good table", tool, {Unread(), Unread(), Ok(Good())},
         DeviceDataVerdict::kTaken, 3},
        {"none reads", tool, {Unread(), Unread(), Unread()}, DeviceDataVerdict::kSpoiled, 3, 3},
        {"a good table confirmed", server, {Ok(Good()), Ok(Good())}, DeviceDataVerdict::kTaken, 2},
        {"two tables, then the second again", server, {Ok(Good(5)), Ok(Good()), Ok(Good())},
         DeviceDataVerdict::kTaken, 3},
        {"a refusal, then two that agree", server, {Refused(-3), Ok(Good()), Ok(Good())}, DeviceDataVerdict::kTaken, 3},
        // A refusal agrees with nothing: the same one in every read is the
        // controller's answer, anything else a spoiled listing.
        {"the same refusal every time", server, {Refused(-2), Refused(-2), Refused(-2)}, DeviceDataVerdict::kRefused,
         3},
        {"refusals that differ", server, {Refused(-3), Refused(-2), Refused(-3)}, DeviceDataVerdict::kSpoiled, 3, 3},
        {"spoiled listings every time", server, {Unread(), Unread(), Unread()}, DeviceDataVerdict::kSpoiled, 3, 3},
        {"three tables", server, {Ok(Good(1)), Ok(Good(2)), Ok(Good(3))}, DeviceDataVerdict::kSpoiled, 3},
        {"a bad table confirmed", server, {Ok(Falling()), Ok(Falling())}, DeviceDataVerdict::kTableFault, 2},
    };
    for (const auto &c : cases) {
        size_t made = 0;
        const DeviceData data = ReadDeviceData([&] { return c.reads.at(made++); }, c.rule);
        EXPECT_EQ(data.verdict, c.verdict) << c.what;
        EXPECT_EQ(made, c.taken) << c.what;
        EXPECT_EQ(data.reads.size(), c.taken) << c.what;
        if (c.verdict == DeviceDataVerdict::kSpoiled) {
            EXPECT_EQ(data.spoiled, c.spoiled) << c.what;
        }
        const bool faulty = c.verdict == DeviceDataVerdict::kTableFault ||
                            (c.verdict == DeviceDataVerdict::kSpoiled && c.reads[0].table == Falling());
        EXPECT_EQ(data.fault.empty(), !faulty) << c.what << ": " << data.fault;
    }
}

}  // namespace
}  // namespace zarnex::client::test
