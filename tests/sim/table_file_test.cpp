/*
 * Checks the text format of a table file: 81 whole numbers, separated by blanks or line ends, with
 * `#` starting a comment. The stream reader is tried on good and bad text, then the file writer
 * and reader are paired in a round trip. A refused read must leave the caller's table untouched
 * and name the line at fault.
 */
#include "sim/table_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace zarnex {
namespace {

std::string Numbers(int count, int first = 1000) {
    std::string text;
    for (int i = 0; i < count; ++i) text += std::to_string(first + i) + "\n";
    return text;
}

// No test input holds -7, so an entry the reader failed to set stands out.
TableFileValues Sentinel() {
    TableFileValues table;
    table.fill(-7);
    return table;
}

TEST(TableFileTest, ReadsNumbersAmongCommentsAndBlanks) {
    std::string text = "# Calibration of instrument 65610042\n\n  # indented comment\n";
    text += "-2147483648 +5\t2147483647   # three on one line\r\n";  // a CR LF file too
    text += "12#a comment right after a number\n";
    // Four numbers come before these, so 1000 to 1076 fill entries 4 to 80.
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
    // Rows with a malformed or overflowing number still hold 81 entries, such as 2 + 1 + 78, so
    // the count cannot be the cause of refusal. Too few numbers are reported at the last line, too
    // many at the first extra one.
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
        EXPECT_EQ(error.rfind(c.line, 0), 0u) << "error: " << error << "\nfor:\n" << c.text;
        EXPECT_EQ(table, Sentinel()) << "a refused table must leave the old one";
    }
}

TEST(TableFileTest, WrittenTableReadsBackFromItsFile) {
    TableFileValues table{};
    // Runs from -3000 to 3400, so both signs are written and read back.
    for (std::size_t k = 0; k < table.size(); ++k) table[k] = static_cast<std::int32_t>(k * k) - 3000;
    char path[] = "/tmp/zarnex-table-XXXXXX";
    // mkstemp creates the file and fills in its name; only the name is needed, so the descriptor
    // is closed at once.
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);

    std::string error;
    ASSERT_TRUE(WriteTableFile(path, table, error)) << error;
    TableFileValues read = Sentinel();
    ASSERT_TRUE(ReadTableFile(path, read, error)) << error;
    EXPECT_EQ(read, table);
    unlink(path);

    // With the file gone, the error must begin with the path.
    EXPECT_FALSE(ReadTableFile(path, read, error));
    EXPECT_EQ(error.rfind(path, 0), 0u) << error;
}

}  // namespace
}  // namespace zarnex
