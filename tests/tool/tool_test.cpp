// The zarnex tool from the outside: each command against the built-in
// simulated controller, offline conversion, usage errors and failed calls.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "run_tool.h"

namespace {

namespace fs = std::filesystem;

// A fast simulated controller: no byte pacing, quick moves and homing.
const std::vector<std::string> kSim = {"--sim", "--sim-options", "--instant --speed 200000 --homing-ms 300"};

std::vector<std::string> Sim(std::vector<std::string> args) {
    args.insert(args.begin(), kSim.begin(), kSim.end());
    return args;
}

class ToolTest : public testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("zarnex-tool-" + std::to_string(getpid()) + "-" +
                testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string File(const std::string &name, const std::string &content) const {
        const fs::path path = dir_ / name;
        std::ofstream(path) << content;
        return path.string();
    }
    std::string Path(const std::string &name) const { return (dir_ / name).string(); }

    // T[k] = first + spacing * k, one entry a line.
    std::string LinearTable(long first, long spacing) const {
        std::ostringstream text;
        text << "# T[k] = " << first << " + " << spacing << " k\n";
        for (int k = 0; k < 81; ++k) text << first + spacing * k << "\n";
        return File("linear.table", text.str());
    }

    fs::path dir_;
};

std::vector<std::string> Lines(const std::string &text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TEST_F(ToolTest, InfoShowsTheDeviceDataAndSavesTheTable) {
    const ToolRun run = RunTool(Sim({"info", "--save", Path("saved.table")}));
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> lines = Lines(run.out);
    ASSERT_EQ(lines.size(), 82u);
    EXPECT_EQ(lines[0], "identifier: 65610042");
    EXPECT_EQ(lines[1], " 200.0  12000");
    EXPECT_EQ(lines[81], "1000.0  112000");
    EXPECT_EQ(run.out.find("la65610042"), std::string::npos);  // the listing stays out of it

    // The saved table converts like the instrument's own.
    const ToolRun convert = RunTool({"convert", "--table", Path("saved.table"), "to-position", "200.0", "1000.0"});
    EXPECT_EQ(convert.out, "12000\n112000\n");

    const ToolRun listing = RunTool(Sim({"info", "--listing"}));
    EXPECT_NE(listing.out.find("\rla65610042\r"), std::string::npos);
}

TEST_F(ToolTest, MotionCommands) {
    const struct {
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        {{"position"}, "0\n"},
        {{"move", "30000", "--wait"}, "30000\n"},
        {{"status"}, "position reached: yes\nhoming active: no\n"},
        {{"home"}, "homed, position 0\n"},
        {{"where"}, "190.0\n"},  // position 0 lies below the table
        {{"goto", "532.0"}, "532.0\n"},
    };
    for (const auto &c : cases) {
        const ToolRun run = RunTool(Sim(c.args));
        EXPECT_EQ(run.status, 0) << c.args[0] << ": " << run.err;
        EXPECT_EQ(run.out, c.out) << c.args[0];
    }
}

TEST_F(ToolTest, ScanWritesOneRowPerStep) {
    const ToolRun run = RunTool(Sim({"scan", "500", "510", "2.5", "--csv", Path("scan.csv")}));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(Lines(run.out).size(), 6u);  // heading and five rows
    std::ifstream csv(Path("scan.csv"));
    std::vector<std::string> rows;
    for (std::string line; std::getline(csv, line);) rows.push_back(line);
    ASSERT_EQ(rows.size(), 6u);
    EXPECT_EQ(rows[0], "wavelength_set,wavelength_read,position,seconds");
    const char *set[] = {"500.0", "502.5", "505.0", "507.5", "510.0"};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(rows[i + 1].substr(0, rows[i + 1].find(',')), set[i]);
}

TEST_F(ToolTest, DemoRunsTheWholeJob) {
    const ToolRun run = RunTool(Sim({"demo"}));
    ASSERT_EQ(run.status, 0) << run.err;
    for (const char *part : {"instrument 65610042", "homed, position 0", "set 546.1, read back 546.1",
                             "reached, position 46250", "   510.0     510.0"}) {
        EXPECT_NE(run.out.find(part), std::string::npos) << part << " in:\n" << run.out;
    }
}

TEST_F(ToolTest, ConvertThroughTableFiles) {
    const struct {
        long first, spacing;
        const char *direction;
        std::vector<std::string> values;
        std::string out;
    } cases[] = {
        {10000, 1000, "to-position", {"200.0", "200.1", "205.0", "345.6", "345.7", "999.9", "1000.0"},
         "10000\n10000\n10499\n24559\n24559\n89979\n90000\n"},
        {10000, 1000, "to-wavelength", {"9989", "90001", "10004", "10005", "10499", "-24559", "10995", "89996"},
         "190.0\n1010.0\n200.0\n200.1\n205.0\n345.6\n210.0\n1000.0\n"},
        {10000, 400, "to-wavelength", {"9998", "9997", "10002"}, "200.0\n200.0\n200.1\n"},
        {-10000, -1000, "to-wavelength", {"-10000", "-10009", "-10010", "-10499"}, "190.0\n190.0\n200.1\n205.0\n"},
        {-10000, -1000, "to-position", {"205.0"}, "-10499\n"},
        {20000, 1234, "to-position", {"203.6", "203.7"}, "20431\n20444\n"},
        {20000, 1234, "to-wavelength", {"20006", "20007", "20444"}, "200.0\n200.1\n203.6\n"},
        {205607273, 36, "to-wavelength", {"205607300", "205607305", "205607306"}, "205.5\n200.0\n210.0\n"},
    };
    for (const auto &c : cases) {
        std::vector<std::string> args = {"convert", "--table", LinearTable(c.first, c.spacing), c.direction};
        args.insert(args.end(), c.values.begin(), c.values.end());
        const ToolRun run = RunTool(args);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, c.out) << c.first << " + " << c.spacing << "k " << c.direction;
    }
}

TEST_F(ToolTest, ConvertReadsStandardInputAndRefusesInPlace) {
    const std::string table = LinearTable(10000, 1000);
    const ToolRun run = RunTool({"convert", "--table", table, "to-position"}, "205.0\n1200\nnan\nabc\n345.7\n");
    EXPECT_EQ(run.status, 1);
    const std::vector<std::string> lines = Lines(run.out);
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], "10499");
    EXPECT_EQ(lines[1], "error: 1200 is outside 200.0 to 1000.0");
    EXPECT_EQ(lines[2], "error: nan is outside 200.0 to 1000.0");
    EXPECT_EQ(lines[3], "error: 'abc' is not a wavelength");
    EXPECT_EQ(lines[4], "24559");

    const ToolRun back = RunTool({"convert", "--table", table, "to-wavelength"}, "24559\n4294967296\n");
    EXPECT_EQ(back.status, 1);
    EXPECT_EQ(Lines(back.out)[0], "345.6");
    EXPECT_EQ(Lines(back.out)[1].rfind("error: '4294967296' is not a position", 0), 0u);
}

TEST_F(ToolTest, BadTableFilesAreRefusedWithTheLineNumber) {
    std::string numbers;
    for (int k = 0; k < 81; ++k) numbers += std::to_string(10000 + 1000 * k) + "\n";
    const struct {
        std::string content;
        std::string expected;
    } cases[] = {
        {"# header\n10000\nten\n" + numbers, "line 3"},
        {numbers.substr(0, numbers.rfind("90000")), "80"},
        {numbers + "91000\n", "line 82"},
    };
    for (const auto &c : cases) {
        const ToolRun run = RunTool({"convert", "--table", File("bad.table", c.content), "to-position", "300"});
        EXPECT_EQ(run.status, 1) << c.expected;
        EXPECT_NE(run.err.find(c.expected), std::string::npos) << run.err;
        EXPECT_TRUE(run.out.empty());
    }
}

TEST_F(ToolTest, UsageErrorsExitWithTwo) {
    const std::vector<std::string> cases[] = {
        {},
        {"frobnicate"},
        {"--port", "ttyUSB0", "--sim", "position"},
        {"position"},  // neither a port nor the simulator
        {"--sim", "goto"},
        {"--sim", "goto", "five"},
        {"--sim", "--node", "70000", "position"},
        {"--sim", "move", "2147483648"},
        {"convert", "--table", "/nonexistent", "to-position"},
        {"--sim", "scan", "510", "500", "2.5"},
        {"--sim", "--sim-options", "--frobnicate", "position"},
    };
    for (const auto &args : cases) {
        const ToolRun run = RunTool(args);
        EXPECT_EQ(run.status, 2) << (args.empty() ? "" : args.back()) << ": " << run.err;
        EXPECT_FALSE(run.err.empty());
    }
    const ToolRun help = RunTool({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("convert"), std::string::npos);
    const ToolRun commandHelp = RunTool({"scan", "--help"});
    EXPECT_EQ(commandHelp.status, 0);
    EXPECT_NE(commandHelp.out.find("--dwell"), std::string::npos);
}

TEST_F(ToolTest, FailedCallsNameTheCallTheCodeAndItsMeaning) {
    const ToolRun open = RunTool({"--port", "/dev/null", "position"});
    EXPECT_EQ(open.status, 1);
    EXPECT_EQ(open.err, "zarnex: ZARN_OpenConnection answered -1: the port cannot be opened (no such port, in use, "
                        "or not a serial device)\n");

    const ToolRun unknown = RunTool({"--sim", "--sim-options", "--instant --version-text V1.0", "info"});
    EXPECT_EQ(unknown.status, 1);
    EXPECT_NE(unknown.err.find("Warning: No Zarnex found!, Error 1\n"), std::string::npos) << unknown.err;
    EXPECT_NE(unknown.err.find("zarnex: ZARN_GetDeviceData answered -1: the controller's version is not a known one"),
              std::string::npos)
        << unknown.err;

    const ToolRun range = RunTool(Sim({"goto", "1200"}));
    EXPECT_EQ(range.status, 1);
    EXPECT_NE(range.err.find("ZARN_SetWavelength answered -3"), std::string::npos) << range.err;
}

}  // namespace
