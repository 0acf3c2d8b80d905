// Reading the device data: the listing and version queries, the checks that
// recognise the instrument with their warnings, and how the listing's lines
// are split and read.
#include <array>
#include <cstring>

#include "calibration/listing.h"
#include "fake_test.h"
#include "zarnexlib.h"

namespace zarnex::fake {
namespace {

// Stands for "not written". None of the listings here holds this number, so finding it afterwards
// shows that the call left the storage alone.
constexpr int32_t kUntouched = 0x5A5A5A5A;

// Entry k is 10000 + 1000 * k, from 10000 at k = 0 to 90000 at k = 80. No two entries are equal,
// so a table read one line too early or too late fails the comparison.
std::array<int32_t, 81> Table() {
    std::array<int32_t, 81> t{};
    for (int k = 0; k < 81; ++k) t[k] = 10000 + 1000 * k;
    return t;
}

// A listing as the controller stores it: a first line of its own, the
// identifier, then one line per table entry; `data(k)` is line k + 2.
template <typename Data>
std::string Listing(const std::string &identifierLine, Data data, const std::string &end = "\r") {
    std::string listing = "PROGSEQ" + end + identifierLine + end;
    for (int k = 0; k < 81; ++k) listing += data(k) + end;
    return listing;
}

std::string LaListing(const std::string &end = "\r") {
    const auto t = Table();
    return Listing("la65610000", [&](int k) { return "la" + std::to_string(t[k]); }, end);
}

class DeviceDataTest : public FakeTest {
protected:
    // Tests that loop over cases call this again by hand after Reset(), since the framework runs
    // it once per test. It refills the table but leaves `identifier` alone, so a test that expects
    // the identifier to stay unwritten must set it to kUntouched itself.
    void SetUp() override {
        FakeTest::SetUp();
        table.fill(kUntouched);
        OpenPort();
    }

    // The controller answers the listing and the version commands.
    void Controller(std::string listing, std::string version = "V3050 R1.2\r\n") {
        // Both strings are moved into the lambda because it answers later, when the library
        // writes, after the parameters are gone. The texts are compared whole and for node 1, so a
        // command with another node or ending gets no reply.
        Fake().responder = [listing = std::move(listing), version = std::move(version)](
                               FakePlatform &f, const std::string &written) {
            if (written == "1GPROGSEQ\r") f.ArriveIn(0, listing);
            if (written == "1VER\r") f.ArriveIn(0, version);
        };
    }

    // Answers 1 on success, -1 for the version, -2 for a listing that is missing or lacks 6561, -3
    // for contents that do not read or an identifier out of range, and -4 for null storage.
    int16_t Read() { return ZARN_GetDeviceData(kPort, 1, table.data(), &identifier); }

    std::vector<std::string> Messages() const {
        std::vector<std::string> out;
        for (const Event &e : Fake().Calls(Call::kMessage)) out.push_back(e.data);
        return out;
    }

    std::array<int32_t, 81> table{};
    int32_t identifier = 0;
};

TEST_F(DeviceDataTest, WorkedExampleReadsIdentifierAndTableAndEchoesTheListing) {
    const std::string listing = LaListing();
    Controller(listing);
    EXPECT_EQ(Read(), 1);
    EXPECT_EQ(identifier, 65610000);
    EXPECT_EQ(table, Table());
    EXPECT_TRUE(Messages().empty());
    // The listing goes first, the version second, each with a 100 ms pause.
    EXPECT_EQ(Fake().Writes(), (std::vector<std::string>{"1GPROGSEQ\r", "1VER\r"}));
    const std::vector<uint32_t> sleeps = Fake().Sleeps();
    // Two equal groups of four, one per query: the 100 ms pause after the send, then the 25, 100,
    // 100 spent collecting a reply that is already there.
    EXPECT_EQ(sleeps, (std::vector<uint32_t>{100, 25, 100, 100, 100, 25, 100, 100}));
    ASSERT_EQ(Fake().Calls(Call::kStandardOutput).size(), 1u);
    EXPECT_EQ(Fake().Calls(Call::kStandardOutput)[0].data, listing);
}

TEST_F(DeviceDataTest, ListingLayoutsThatReadAlike) {
    const auto t = Table();
    const auto la = [&](int k) { return "la" + std::to_string(t[k]); };
    const auto lr = [&](int k) { return "lr" + std::to_string(t[k]); };
    const auto bare = [&](int k) { return std::to_string(t[k]); };
    // Entry 0 gets "la", entry 1 "lr", entry 2 no pair, and so on, so the form must be recognised
    // line by line and not once for the whole listing.
    const auto mixed = [&](int k) { return k % 3 == 0 ? la(k) : k % 3 == 1 ? lr(k) : bare(k); };
    const struct {
        const char *what;
        std::string listing;
    } cases[] = {
        {"lr lines", Listing("lr65610000", lr)},
        {"bare numbers", Listing("65610000", bare)},
        {"la, lr and bare mixed", Listing("la65610000", mixed)},
        {"carriage returns before line 0 and between lines", "\r\r" + Listing("la65610000", la, "\r\r\r")},
        {"lines after line 82", Listing("la65610000", la) + "la1\rla2\rgarbage\r"},
        {"bare numbers with CR LF", Listing("65610000", bare, "\r\n")},
        {"sign and white space behind the pair", Listing("la +65610000", [&](int k) { return "la  " + bare(k); })},
        {"no final carriage return", Listing("la65610000", la).substr(0, Listing("la65610000", la).size() - 1)},
    };
    for (const auto &c : cases) {
        Reset();
        SetUp();
        Controller(c.listing);
        EXPECT_EQ(Read(), 1) << c.what;
        EXPECT_EQ(identifier, 65610000) << c.what;
        EXPECT_EQ(table, Table()) << c.what;
    }
}

// A number beyond 32 bits makes the line unreadable, unlike the position reply in the motion
// tests, where 2147483648 wraps to INT32_MIN.
TEST_F(DeviceDataTest, ReadingALine) {
    const struct {
        const char *line;
        bool reads;
        int32_t value;
    } cases[] = {
        {"la123", true, 123},
        {"lr-250", true, -250},
        {"la 7 junk", true, 7},
        {"lr5 la6", true, 5},        // both pairs: read behind "lr"
        {"la5 lr6", false, 0},       // ...which must then stand at the start
        {" la5", false, 0},          // nothing before the pair
        {"\nla5", false, 0},         // the line feed of a CR LF listing
        {"\n5", true, 5},            // white space before a bare number
        {"LA5", false, 0},           // the pairs are lower case
        {"xla5", false, 0},
        {"la", false, 0},
        {"la-", false, 0},
        {"", false, 0},
        {"+2147483647", true, 2147483647},
        {"-2147483648", true, INT32_MIN},
        {"la2147483648", false, 0},  // no 32-bit value
        {"99999999999999999999", false, 0},
        {"0000000000042", true, 42},
    };
    for (const auto &c : cases) {
        // No line in the table reads as -1, so a -1 afterwards shows that a line that does not
        // read leaves the output as it was.
        int32_t value = -1;
        const bool reads = ReadListingNumber(ListingLine{c.line, static_cast<uint32_t>(std::strlen(c.line))}, value);
        EXPECT_EQ(reads, c.reads) << '"' << c.line << '"';
        EXPECT_EQ(value, c.reads ? c.value : -1) << '"' << c.line << '"';
    }
}

TEST_F(DeviceDataTest, SplittingSkipsRunsOfCarriageReturnsAndStopsAtLine82) {
    std::string listing = "\r\rzero\r\r\none\r";
    // Line i holds the text of i, so lines[82] must be "82". The listing offers 90 lines, and the
    // splitter must stop at 83 to stay inside the array.
    for (int i = 2; i < 90; ++i) listing += std::to_string(i) + "\r";
    ListingLine lines[kListingLinesUsed];
    ASSERT_EQ(SplitListing(listing.data(), static_cast<uint32_t>(listing.size()), lines), 83u);
    EXPECT_EQ(std::string(lines[0].text, lines[0].length), "zero");
    // The line feed stays in the text because lines are separated by carriage returns alone. This
    // is why a CR LF listing with "la" lines does not read, while bare numbers do.
    EXPECT_EQ(std::string(lines[1].text, lines[1].length), "\none");
    EXPECT_EQ(std::string(lines[82].text, lines[82].length), "82");
}

TEST_F(DeviceDataTest, TheThreeChecksAndTheirWarnings) {
    const auto t = Table();
    const auto la = [&](int k) { return "la" + std::to_string(t[k]); };
    const struct {
        const char *what;
        std::string listing;
        std::string version;
        int16_t result;
        const char *message;  // nullptr: none
        // The identifier is stored as soon as its line reads, before its range is judged: 65609999
        // is handed back although the result is -3. Callers must go by the result, not by a
        // changed identifier.
        int32_t identifierAfter;
    } cases[] = {
        {"3150 only", LaListing(), "V3150\r\n", 1, nullptr, 65610000},
        {"3050 and 3150", LaListing(), "3150/3050\r\n", 1, nullptr, 65610000},
        {"unknown version", LaListing(), "V2.0\r\n", -1, "Warning|No Zarnex found!, Error 1", kUntouched},
        {"no version reply", LaListing(), "", -1, "Warning|No Zarnex found!, Error 1", kUntouched},
        {"no 6561 in the listing", Listing("la12345678", la), "3050", -2, "Warning|No Zarnex found! Error 2",
         kUntouched},
        {"lowest identifier", Listing("la65610000", la), "3050", 1, nullptr, 65610000},
        {"highest identifier", Listing("la65619999", la), "3050", 1, nullptr, 65619999},
        {"identifier below", Listing("la65609999", la) + "6561", "3050", -3, "Warning|No Zarnex found! Error 3",
         65609999},
        {"identifier above", Listing("la65620000", la) + "6561", "3050", -3,
         "Warning|No Zarnex found! Error 3", 65620000},
        {"CR LF: line 1 begins with a line feed", LaListing("\r\n"), "3050", -3,
         "Warning|No Zarnex found! Error 3", kUntouched},
        {"space before la", Listing(" la65610000", la), "3050", -3, "Warning|No Zarnex found! Error 3", kUntouched},
    };
    for (const auto &c : cases) {
        Reset();
        SetUp();
        identifier = kUntouched;
        Controller(c.listing, c.version);
        EXPECT_EQ(Read(), c.result) << c.what;
        EXPECT_EQ(Messages(), c.message ? std::vector<std::string>{c.message} : std::vector<std::string>{})
            << c.what;
        EXPECT_EQ(identifier, c.identifierAfter) << c.what;
        if (c.result != 1) {
            EXPECT_EQ(table[0], kUntouched) << c.what;
        }
        // The listing is always fetched and echoed first.
        EXPECT_EQ(Fake().Writes().front(), "1GPROGSEQ\r") << c.what;
        EXPECT_EQ(Fake().Calls(Call::kStandardOutput).size(), 1u) << c.what;
    }
}

TEST_F(DeviceDataTest, ListingThatDoesNotReadIsNotReportedAsRead) {
    const auto t = Table();
    // Replaces the line of table entry `bad` with `with` and keeps the other 80 readable, so the
    // failure can come from that one line alone.
    const auto broken = [&](int bad, const std::string &with) {
        return Listing("la65610042", [&, bad, with](int k) { return k == bad ? with : "la" + std::to_string(t[k]); });
    };
    // Holds 52 lines instead of 83. The identifier contains 6561 and reads, so the call gets as
    // far as the table before it fails.
    std::string short50 = "PROGSEQ\rla65610042\r";
    for (int k = 0; k < 50; ++k) short50 += "la" + std::to_string(t[k]) + "\r";
    const struct {
        const char *what;
        std::string listing;
        int32_t identifierAfter;
    } cases[] = {
        {"fifty data lines", short50, 65610042},
        {"entry 0 without digits", broken(0, "la"), 65610042},
        {"entry 40 not a number", broken(40, "xyz"), 65610042},
        {"entry 80 beyond 32 bits", broken(80, "la4294967296"), 65610042},
        {"no identifier line", "PROGSEQ 6561\r", kUntouched},
    };
    for (const auto &c : cases) {
        Reset();
        SetUp();
        identifier = kUntouched;
        Controller(c.listing);
        EXPECT_EQ(Read(), -3) << c.what;
        EXPECT_EQ(Messages(), std::vector<std::string>{"Warning|No Zarnex found! Error 3"}) << c.what;
        EXPECT_EQ(identifier, c.identifierAfter) << c.what;
        // The table is filled completely or not at all: with entry 80 unreadable, the 80 good
        // entries before it are not stored either.
        EXPECT_EQ(std::count(table.begin(), table.end(), kUntouched), 81) << c.what;
    }
}

TEST_F(DeviceDataTest, PortThatCannotBeWritten) {
    Fake().isOpen = false;  // every write fails, as on the handle -1
    identifier = kUntouched;
    // A handle of -1 is not refused up front as in ZARN_SetWavelength. The failed listing send
    // produces the -2, and the call ends before any pause or echo.
    EXPECT_EQ(ZARN_GetDeviceData(-1, 1, table.data(), &identifier), -2);
    EXPECT_EQ(Messages(), std::vector<std::string>{"Warning|No Zarnex found! Error 2"});
    EXPECT_TRUE(Fake().Calls(Call::kStandardOutput).empty());
    EXPECT_TRUE(Fake().Sleeps().empty());
    EXPECT_EQ(identifier, kUntouched);
}

TEST_F(DeviceDataTest, ListingEndsAtAZeroByte) {
    const std::string whole = LaListing();
    // The match begins at the carriage return that ends the identifier line, at index 18, so `cut`
    // is 19 and the zero byte lands right before "la10000".
    const std::size_t cut = whole.find("\rla10000\r") + 1;
    // Spliced rather than inserted: GCC 12 at -O2 warns falsely (restrict)
    // inside std::string::insert.
    const std::string listing = whole.substr(0, cut) + '\0' + whole.substr(cut);
    Controller(listing);
    // The result is not -2, because the 6561 in the identifier line stands before the zero byte
    // and is still found.
    EXPECT_EQ(Read(), -3);  // the table lines are gone
    EXPECT_EQ(Fake().Calls(Call::kStandardOutput)[0].data, "PROGSEQ\rla65610000\r");
}

TEST_F(DeviceDataTest, NullStorageIsRefusedBeforeAnythingIsSent) {
    Controller(LaListing());
    EXPECT_EQ(ZARN_GetDeviceData(kPort, 1, nullptr, &identifier), -4);
    EXPECT_EQ(ZARN_GetDeviceData(kPort, 1, table.data(), nullptr), -4);
    // An empty event list also rules out a message, so -4 comes without the warning that goes with
    // -1, -2 and -3.
    EXPECT_TRUE(Fake().events.empty());
}

}  // namespace
}  // namespace zarnex::fake
