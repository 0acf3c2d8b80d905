/*
 * Checks how text becomes a table of 81 whole numbers, from string streams and from files on disk,
 * and that a written table reads back the same. Numbers supplies the plain lines around the one
 * odd line a test is about, and Sentinel presets the table so that a refused read can be seen to
 * have left it alone. Refusals are checked by their message as well, which starts with the line
 * for bad content and with the path for a file that cannot be used. Tests that need an exact file
 * size or a pipe run on TableFileOnDisk.
 */
#include "formats/table_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>

namespace zarnex::formats {
namespace {

std::string Numbers(int count, int first = 1000) {
    std::string text;
    for (int i = 0; i < count; ++i) text += std::to_string(first + i) + "\n";
    return text;
}

// -7 occurs in none of the inputs here, so an entry that still holds it was not written.
TableFileValues Sentinel() {
    TableFileValues table;
    table.fill(-7);
    return table;
}

TEST(TableFileTest, ReadsNumbersAmongCommentsAndBlanks) {
    std::string text = "# Calibration of instrument 65610042\n\n  # indented comment\n";
    text += "-2147483648 +5\t2147483647   # three on one line\r\n";  // a CR LF file too
    text += "12#a comment right after a number\n";
    // Four numbers are above and 77 follow, 81 in all. The last one lands in entry 4 + 76 = 80
    // with the value 1000 + 76 = 1076.
    text += Numbers(77);
    std::istringstream in(text);
    TableFileValues table = Sentinel();
    std::string error;
    ASSERT_TRUE(ReadTable(in, table, error)) << error;
    EXPECT_EQ(table[0], INT32_MIN);
    EXPECT_EQ(table[1], 5);
    EXPECT_EQ(table[2], INT32_MAX);
    EXPECT_EQ(table[3], 12);
    EXPECT_EQ(table[4], 1000);
    EXPECT_EQ(table[80], 1076);
}

TEST(TableFileTest, RefusesBadInputNamingTheLine) {
    struct Case {
        std::string text;
        const char *line;
    };
    // Cases with a bad word hold 81 words in all, so the count cannot be what refuses them. The
    // two range cases are one past INT32_MAX and one below INT32_MIN. A table that is too short is
    // reported at its last line, here 81 with the comment counted, and one that is too long at the
    // line of the 82nd number.
    const Case cases[] = {
        {Numbers(2) + "abc\n" + Numbers(78), "line 3:"},
        {Numbers(2) + "12.5\n" + Numbers(78), "line 3:"},
        {"12abc\n" + Numbers(80), "line 1:"},
        {"0x10\n" + Numbers(80), "line 1:"},
        {"-\n" + Numbers(80), "line 1:"},
        {"1\n2147483648\n" + Numbers(79), "line 2:"},
        {"1\n-2147483649\n" + Numbers(79), "line 2:"},
        {"99999999999999999999999\n" + Numbers(80), "line 1:"},
        {"# only 80\n" + Numbers(80), "line 81:"},
        {Numbers(81) + "# ok so far\n1 2\n", "line 83:"},
        {"", "line 1:"},
    };
    for (const Case &c : cases) {
        std::istringstream in(c.text);
        TableFileValues table = Sentinel();
        std::string error;
        EXPECT_FALSE(ReadTable(in, table, error)) << c.text;
        // rfind with position 0 matches only at the start, so this tests the prefix and leaves the
        // rest of the message open.
        EXPECT_EQ(error.rfind(c.line, 0), 0u) << "error: " << error << "\nfor:\n" << c.text;
        EXPECT_EQ(table, Sentinel()) << "a refused table must leave the old one";
    }
}

TEST(TableFileTest, WrittenTableReadsBackFromItsFile) {
    TableFileValues table{};
    // The cast comes before the subtraction because k is unsigned. The values run from -3000
    // through -84 (k = 54) and 25 (k = 55) to 3400, so both signs are written and read.
    for (std::size_t k = 0; k < table.size(); ++k) table[k] = static_cast<std::int32_t>(k * k) - 3000;
    char path[] = "/tmp/zarnex-table-XXXXXX";
    // mkstemp creates the file as well as the name, so the write below goes to a path that already
    // exists.
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);

    std::string error;
    ASSERT_TRUE(WriteTableFile(path, table, error)) << error;
    TableFileValues read = Sentinel();
    ASSERT_TRUE(ReadTableFile(path, read, error)) << error;
    EXPECT_EQ(read, table);
    unlink(path);

    // With the file gone, the read must fail and the error must start with the path.
    EXPECT_FALSE(ReadTableFile(path, read, error));
    EXPECT_EQ(error.rfind(path, 0), 0u) << error;
}

// A file of its own in a fresh directory, removed with it.
class TableFileOnDisk : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/zarnex-table-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        path = dir + "/table";
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    void Write(const std::string &text) const {
        // Binary mode keeps the size on disk equal to text.size(), which the limit test depends
        // on. The stream closes on return, so the bytes are in the file before it is read.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << text;
    }

    std::string dir;
    // Only a name after SetUp. A test creates it with Write or mkfifo, and mkfifo would fail if it
    // already existed.
    std::string path;
};

TEST(TableFileTest, SkipsAByteOrderMarkAtTheStart) {
    std::istringstream in("\xEF\xBB\xBF" + Numbers(81));
    TableFileValues table = Sentinel();
    std::string error;
    ASSERT_TRUE(ReadTable(in, table, error)) << error;
    EXPECT_EQ(table[0], 1000);
    // Anywhere else it is no number.
    std::istringstream later("1\n\xEF\xBB\xBF" + Numbers(80));
    EXPECT_FALSE(ReadTable(later, table, error));
    // The doubled backslashes are literal text: the three bytes appear as escapes, joined to 1000,
    // the first number of the filler.
    EXPECT_EQ(error, "line 2: \"\\xEF\\xBB\\xBF1000\" is not a whole number");
}

TEST(TableFileTest, UnprintableBytesAreShownAsEscapes) {
    // ESC [2J clears a terminal's screen, so a message that repeated these bytes raw would act on
    // the terminal showing it. Printable characters such as [2J stay as they are.
    std::istringstream in("12\x01\x1B[2J\xFF\n" + Numbers(80));
    TableFileValues table = Sentinel();
    std::string error;
    ASSERT_FALSE(ReadTable(in, table, error));
    EXPECT_EQ(error, "line 1: \"12\\x01\\x1B[2J\\xFF\" is not a whole number");
}

TEST(TableFileTest, LinesAreReadUpToTheirLimit) {
    // One byte short of the limit, so a leading # makes a line of exactly the limit, without its
    // newline. The other two cases are one and two bytes over.
    const std::string longest(kTableLineLimit - 1, 'x');
    const struct {
        std::string line;
        bool reads;
    } cases[] = {
        {"#" + longest, true},
        {"#" + longest + "x", false},
        {"1 #" + longest, false},
    };
    for (const auto &c : cases) {
        std::istringstream in(Numbers(2) + c.line + "\n" + Numbers(79));
        TableFileValues table = Sentinel();
        std::string error;
        EXPECT_EQ(ReadTable(in, table, error), c.reads) << c.line.size();
        if (!c.reads) {
            EXPECT_EQ(error, "line 3: longer than " + std::to_string(kTableLineLimit) + " bytes");
        }
    }
}

TEST_F(TableFileOnDisk, FilesAreReadUpToTheirLimit) {
    // A good table, padded with comment lines to the limit and one byte over.
    std::string text = Numbers(81);
    // Each comment line is 2 + 97 + 1 = 100 bytes, so the loop stops with fewer than 100 bytes to
    // fill.
    const std::string comment = "# " + std::string(97, '-') + "\n";
    while (text.size() + comment.size() <= kTableFileLimit) text += comment;
    // The 2 stands for the # and the newline. The gap must be at least that large, or the unsigned
    // count would wrap; changing the limit or the line length changes the gap.
    text += "#" + std::string(kTableFileLimit - text.size() - 2, '-') + "\n";
    ASSERT_EQ(text.size(), kTableFileLimit);
    Write(text);
    TableFileValues table = Sentinel();
    std::string error;
    EXPECT_TRUE(ReadTableFile(path, table, error)) << error;

    // The extra byte is only an empty line, so nothing but the size can refuse the file.
    Write(text + "\n");
    table = Sentinel();
    EXPECT_FALSE(ReadTableFile(path, table, error));
    EXPECT_EQ(error, path + ": larger than " + std::to_string(kTableFileLimit) + " bytes, not a table file");
    EXPECT_EQ(table, Sentinel());
}

TEST_F(TableFileOnDisk, DevicesAndPipesAreRefusedWithoutWaiting) {
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    for (const std::string &name : {std::string("/dev/zero"), std::string("/dev/null"), path, dir}) {
        // The read runs on a thread of its own so that it can be timed: opening a pipe to read
        // blocks until a writer comes, and /dev/zero never ends.
        std::future<std::pair<bool, std::string>> read = std::async(std::launch::async, [&name] {
            TableFileValues table = Sentinel();
            std::string error;
            const bool ok = ReadTableFile(name, table, error);
            return std::make_pair(ok, error);
        });
        if (read.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            // Release a reader that waits for the pipe's writer, then fail.
            const int writer = open(path.c_str(), O_WRONLY | O_NONBLOCK);
            // Opening the write end lets a blocked open for reading go on, and closing it gives
            // the reader end of file. The descriptor is negative when nobody has the pipe open for
            // reading.
            if (writer >= 0) close(writer);
            ADD_FAILURE() << name << ": the read did not return";
            read.wait();
            continue;
        }
        const auto [ok, error] = read.get();
        EXPECT_FALSE(ok) << name;
        EXPECT_EQ(error, name + ": not a regular file") << name;
    }
}

}  // namespace
}  // namespace zarnex::formats
