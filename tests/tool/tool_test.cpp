// The zarnex tool from the outside: each command against the built-in
// simulated controller, offline conversion, usage errors and failed calls.
#include <grp.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include <regex>

#include "run_tool.h"
#include "scripted_controller.h"

namespace {

namespace fs = std::filesystem;

// A fast simulated controller: no byte pacing, quick moves, and a homing run
// long enough for a status query to see it.
const std::string kFast = "--instant --speed 200000";
// Each element is one argument of the tool: the whole simulator command line travels as the single
// argument after --sim-options. kFast must stay above this line, since objects at namespace scope
// in one file are initialized in the order of their definitions.
const std::vector<std::string> kSim = {"--sim", "--sim-options", kFast + " --homing-ms 1000"};

// The same controller with more options (faults) of its own.
std::vector<std::string> SimWith(const std::string &options, std::vector<std::string> args) {
    // kSim's one-second homing is left out here, so a case that needs a particular homing time has
    // to pass --homing-ms itself, as the "--homing-ms 0" case does.
    const std::vector<std::string> sim = {"--sim", "--sim-options", kFast + " " + options};
    // The simulator's options go in front of the command, so `args` may begin with further global
    // options before its command, as {"--node", "0x1", "position"} does.
    args.insert(args.begin(), sim.begin(), sim.end());
    return args;
}

bool Contains(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

// The search resumes one character after each hit, not after the whole match, so overlapping
// occurrences count too: "aa" is found twice in "aaa". The parts counted in these tests cannot
// overlap themselves, so the number is that of the commands in the trace.
size_t Count(const std::string &text, const std::string &part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

std::vector<std::string> Sim(std::vector<std::string> args) {
    args.insert(args.begin(), kSim.begin(), kSim.end());
    return args;
}

// Gives each test a scratch directory for its table and CSV files. The tool is a separate process,
// so whatever a test hands to it or gets back beyond the output streams and the exit status passes
// through files here.
class ToolTest : public testing::Test {
protected:
    void SetUp() override {
        // The process number and the test's name together keep test processes that run at the same
        // time out of each other's files. The name also becomes part of the tool's messages that
        // quote a path, which matters to checks that a text does not occur in them.
        dir_ = fs::temp_directory_path() /
               ("zarnex-tool-" + std::to_string(getpid()) + "-" +
                testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
    }
    // GoogleTest calls this after a failed ASSERT as well, so the directory goes away even when a
    // test stops half way.
    void TearDown() override { fs::remove_all(dir_); }

    // Writes `content` to a file and answers its path, ready for the tool's command line. A second
    // call with the same name replaces the file, which the loops over bad tables rely on.
    std::string File(const std::string &name, const std::string &content) const {
        const fs::path path = dir_ / name;
        // The stream is a temporary that is destroyed at the end of this statement, which flushes
        // and closes the file. The tool started afterwards therefore reads the complete content.
        std::ofstream(path) << content;
        return path.string();
    }
    std::string Path(const std::string &name) const { return (dir_ / name).string(); }

    // T[k] = first + spacing * k, one entry a line.
    std::string LinearTable(long first, long spacing) const {
        // The 81 entries stand for 200.0 to 1000.0 in steps of 10, so entry k belongs to 200 + 10
        // k. With first 10000 and spacing 1000, entry 30 (500.0) is 40000. All calls write the
        // same file, so a second table in one test replaces the first.
        std::ostringstream text;
        text << "# T[k] = " << first << " + " << spacing << " k\n";
        for (int k = 0; k < 81; ++k) text << first + spacing * k << "\n";
        return File("linear.table", text.str());
    }

    fs::path dir_;
};

// Splits at line feeds alone: a carriage return stays in its line, a last line without a line feed
// still counts, and a final line feed adds no empty line. The line counts in the tests depend on
// this.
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
    // One identifier line and 81 table entries. The entry for wavelength 200 + 10 k is therefore
    // lines[k + 1], which makes the last one lines[81].
    ASSERT_EQ(lines.size(), 82u);
    EXPECT_EQ(lines[0], "identifier: 65610042");
    EXPECT_EQ(lines[1], " 200.0  12000");
    EXPECT_EQ(lines[81], "1000.0  112000");
    EXPECT_EQ(run.out.find("la65610042"), std::string::npos);  // the listing stays out of it

    // The saved table converts like the instrument's own.
    const ToolRun convert = RunTool({"convert", "--table", Path("saved.table"), "to-position", "200.0", "1000.0"});
    // Only the two ends are converted, 200.0 and 1000.0. They have to give the first and last
    // entry that info printed above, which ties the saved file to the listing at both ends of the
    // table.
    EXPECT_EQ(convert.out, "12000\n112000\n");

    // The listing's last line ends with a carriage return alone; the tool
    // ends it, so that what follows starts on a line of its own.
    const ToolRun listing = RunTool(Sim({"info", "--listing"}));
    // The output is collected without a terminal here, and the carriage returns pass through as
    // the controller sent them. OnATerminal below checks the other case, where they become line
    // ends.
    EXPECT_NE(listing.out.find("\rla65610042\r"), std::string::npos);
    EXPECT_NE(listing.out.find("la112000\r\nidentifier: 65610042\n"), std::string::npos) << listing.out;
}

TEST_F(ToolTest, MotionCommands) {
    // Each case is a run of its own with a new built-in simulator, so no position carries over:
    // "where" answers for position 0 although an earlier case moved to 30000. The cases can be
    // reordered or removed one by one.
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
    // From 500 to 510 in steps of 2.5 there are 10 / 2.5 + 1 = 5 points, as both ends are
    // measured. The CSV has one line more than the printed table, because a comment precedes its
    // heading.
    EXPECT_EQ(Lines(run.out).size(), 6u);  // heading and five rows
    std::ifstream csv(Path("scan.csv"));
    std::vector<std::string> rows;
    for (std::string line; std::getline(csv, line);) rows.push_back(line);
    ASSERT_EQ(rows.size(), 7u);
    EXPECT_EQ(rows[0].rfind("# ", 0), 0u) << "a comment on the instrument and the units first";
    EXPECT_EQ(rows[1], "wavelength_set,wavelength_read,position,seconds");
    const char *set[] = {"500.0", "502.5", "505.0", "507.5", "510.0"};
    // Data starts at rows[2], after the comment and the heading. The text before the first comma
    // is the wavelength that was asked for, so this checks the sequence of points and not what was
    // read back.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(rows[i + 2].substr(0, rows[i + 2].find(',')), set[i]);
}

TEST_F(ToolTest, DemoRunsTheWholeJob) {
    const ToolRun run = RunTool(Sim({"demo"}));
    ASSERT_EQ(run.status, 0) << run.err;
    // One text from each stage of the job: identification, homing, a wavelength set and read back,
    // a move to a position, and a scan row. The last part contains the column padding, so a change
    // of the row's layout fails here as well.
    for (const char *part : {"instrument 65610042", "homed, position 0", "set 546.1, read back 546.1",
                             "reached, position 46250", "   510.0     510.0"}) {
        EXPECT_NE(run.out.find(part), std::string::npos) << part << " in:\n" << run.out;
    }
}

TEST_F(ToolTest, ConvertThroughTableFiles) {
    // The expected values differ from plain interpolation and must not be "corrected" to it. In
    // the first table 205.0 lies halfway between 10000 and 11000 yet gives 10499, and 345.6 and
    // 345.7 share 24559. Back again, a tenth is 10 units there: 10004 still reads 200.0 and 10005
    // already 200.1. The position -24559 reads like 24559, as magnitudes are compared. In the
    // table with entries around 205607273 the results do not even rise with the position:
    // 205607300 gives 205.5 and 205607305 gives 200.0.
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
        // The values follow the direction as separate arguments, and some begin with a minus sign.
        // The expected output therefore also shows that the tool takes "-24559" as a position and
        // not as an option.
        args.insert(args.end(), c.values.begin(), c.values.end());
        const ToolRun run = RunTool(args);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, c.out) << c.first << " + " << c.spacing << "k " << c.direction;
    }
}

// A wavelength may be written with a decimal exponent (3.457e2 is 345.7), as
// the README says; a position is a whole number and may not.
TEST_F(ToolTest, WavelengthsTakeADecimalExponentPositionsDoNot) {
    const std::string table = LinearTable(10000, 1000);
    const ToolRun run = RunTool({"convert", "--table", table, "to-position", "345.7", "3.457e2", "1e3"});
    EXPECT_EQ(run.status, 0) << run.err;
    // 1e3 is 1000.0, the upper end of the table, so it gives the last entry, 10000 + 80 * 1000 =
    // 90000.
    EXPECT_EQ(run.out, "24559\n24559\n90000\n");
    const ToolRun position = RunTool({"convert", "--table", table, "to-wavelength", "2.4559e4"});
    EXPECT_EQ(position.status, 1);
    // The refusal stands on standard output, in the place of the result, and the exit status alone
    // tells a script that a value failed.
    EXPECT_EQ(position.out, "error: '2.4559e4' is not a position (a signed 32-bit whole number)\n");
}

// convert checks its table as a move does, and says when a position lies
// outside it, as where does.
TEST_F(ToolTest, ConvertChecksTheTableAndWarnsOutsideIt) {
    std::string decreasing;
    // Runs from 90000 down to 10000. Entry 1 is 89000, whose magnitude is below entry 0's, so the
    // check stops at the first pair and names entry 1.
    for (int k = 0; k < 81; ++k) decreasing += std::to_string(90000 - 1000 * k) + "\n";
    const std::string bad = File("decreasing.table", decreasing);
    const ToolRun refused = RunTool({"convert", "--table", bad, "to-position", "500"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_TRUE(Contains(refused.err, "the calibration table from file " + bad + " cannot be used: entry 1 (210.0)"))
        << refused.err;
    EXPECT_TRUE(Contains(refused.err, "--force-table uses it anyway")) << refused.err;
    // A table that is refused must leave no number on standard output that a script could take for
    // a result, unlike a refused single value, which answers in place.
    EXPECT_TRUE(refused.out.empty()) << refused.out;
    const ToolRun forced = RunTool({"convert", "--table", bad, "--force-table", "to-position", "500"});
    EXPECT_EQ(forced.status, 0) << forced.err;
    // 500.0 is entry 30 of the decreasing table, 90000 - 30 * 1000 = 60000. At an entry itself the
    // result is the entry, whatever the direction of the table.
    EXPECT_EQ(forced.out, "60000\n");
    EXPECT_TRUE(Contains(forced.err, "warning: the calibration table from file " + bad)) << forced.err;

    const std::string table = LinearTable(10000, 1000);
    const ToolRun outside = RunTool({"convert", "--table", table, "to-wavelength", "9989", "10499", "90001"});
    // A position outside the table still gets an answer and status 0: 190.0 stands for below and
    // 1010.0 for above, one table step beyond either end. Only the warnings on standard error tell
    // that these are not wavelengths of the table.
    EXPECT_EQ(outside.status, 0) << outside.err;
    EXPECT_EQ(outside.out, "190.0\n205.0\n1010.0\n");
    EXPECT_TRUE(Contains(outside.err, "190.0 stands for a position below the table's range: position 9989 lies "
                                      "under entry 0's 10000"))
        << outside.err;
    EXPECT_TRUE(Contains(outside.err, "1010.0 stands for a position above the table's range: position 90001 lies "
                                      "over entry 80's 90000"))
        << outside.err;
    EXPECT_EQ(Lines(outside.err).size(), 2u) << "one warning for each, none for 205.0: " << outside.err;
}

TEST_F(ToolTest, ConvertReadsStandardInputAndRefusesInPlace) {
    const std::string table = LinearTable(10000, 1000);
    // With no values after the direction the tool reads them from standard input, one a line. Five
    // lines go in and five must come out, so that line n of the output still belongs to line n of
    // the input although three of them are refused.
    const ToolRun run = RunTool({"convert", "--table", table, "to-position"}, "205.0\n1200\nnan\nabc\n345.7\n");
    EXPECT_EQ(run.status, 1);
    const std::vector<std::string> lines = Lines(run.out);
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], "10499");
    EXPECT_EQ(lines[1], "error: 1200 is outside 200.0 to 1000.0");
    EXPECT_EQ(lines[2], "error: 'nan' is not a wavelength");
    EXPECT_EQ(lines[3], "error: 'abc' is not a wavelength");
    EXPECT_EQ(lines[4], "24559");

    // 4294967296 is 2 to the power of 32. Cut down to 32 bits it would become 0 and be converted
    // as if it were a position, so the refusal shows that the range is checked before the value is
    // narrowed.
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
    // Status 2 stands for a command line that cannot be carried out, status 1 for a call or a
    // value that failed, and scripts can tell them apart. 2147483648 is one more than the largest
    // signed 32-bit position, and the scan that runs from 510 down to 500 with a positive step
    // counts as a usage error too.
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
        {"--sim-options", "--instant", "position"},
    };
    for (const auto &args : cases) {
        const ToolRun run = RunTool(args);
        // The first case has no arguments, and back() on an empty vector is undefined, hence the
        // test before it.
        EXPECT_EQ(run.status, 2) << (args.empty() ? "" : args.back()) << ": " << run.err;
        EXPECT_FALSE(run.err.empty());
    }
    const ToolRun help = RunTool({"--help"});
    // Help that was asked for is a result: it goes to standard output with status 0, while the
    // usage errors above write to standard error.
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("convert"), std::string::npos);
    const ToolRun commandHelp = RunTool({"scan", "--help"});
    EXPECT_EQ(commandHelp.status, 0);
    EXPECT_NE(commandHelp.out.find("--dwell"), std::string::npos);

    const ToolRun both = RunTool({"--port", "ttyUSB0", "--sim", "position"});
    EXPECT_TRUE(Contains(both.err, "--port and --sim exclude each other")) << both.err;
    const ToolRun optionsAlone = RunTool({"--sim-options", "--instant", "position"});
    EXPECT_TRUE(Contains(optionsAlone.err, "--sim-options needs --sim")) << optionsAlone.err;
}

// Each command's help names what that command uses, once.
TEST_F(ToolTest, EachHelpSaysWhatItsCommandUses) {
    const ToolRun help = RunTool({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_FALSE(Contains(help.out, "Excludes:")) << help.out;
    EXPECT_FALSE(Contains(help.out, "Needs:")) << help.out;
    // `saysNot` guards against a text shared by all commands. convert touches no instrument, so
    // its help must not speak of signals, and tap runs until it is interrupted, so it must not
    // promise to stop at a point.
    const struct {
        std::string command;
        std::string says;
        std::string saysNot;
    } cases[] = {
        {"goto", "SIGINT or SIGTERM stops at the next point", "opens no port"},
        {"scan", "Works on the instrument at --port PORT", "opens no port"},
        {"convert", "opens no port", "SIGINT"},
        {"tap", "until SIGINT or SIGTERM", "stops at the next point"},
    };
    for (const auto &c : cases) {
        const ToolRun run = RunTool({c.command, "--help"});
        EXPECT_EQ(run.status, 0) << c.command;
        EXPECT_TRUE(Contains(run.out, c.says)) << c.command << ": " << run.out;
        EXPECT_FALSE(Contains(run.out, c.saysNot)) << c.command << ": " << run.out;
    }
}

TEST_F(ToolTest, FailedCallsNameTheCallTheCodeAndItsMeaning) {

    const ToolRun unknown = RunTool({"--sim", "--sim-options", "--instant --version-text V1.0", "info"});
    EXPECT_EQ(unknown.status, 1);
    // Both the library's own warning and the tool's explanation are expected on standard error.
    // The first ends with its line feed, so the tool's message starts on a line of its own.
    EXPECT_NE(unknown.err.find("Warning: No Zarnex found!, Error 1\n"), std::string::npos) << unknown.err;
    EXPECT_NE(unknown.err.find("zarnex: ZARN_GetDeviceData answered -1: no answer or an unknown version"),
              std::string::npos)
        << unknown.err;

    // A silent line gives the same answer, and the message allows for it.
    const ToolRun silent = RunTool({"--sim", "--sim-options", "--instant --no-reply", "info"});
    EXPECT_EQ(silent.status, 1);
    EXPECT_NE(silent.err.find("no answer or an unknown version"), std::string::npos) << silent.err;

    // The library's code alone cannot tell these apart; what the listing
    // holds does.
    const struct {
        std::string sim;
        std::string message;
    } refused[] = {
        {"--identifier 123",
         "ZARN_GetDeviceData answered -2: the program listing carries no instrument identifier (65610000 to "
         "65619999, all beginning with 6561): its identifier line (line 1) is 'la123'"},
        {"--identifier 6561",
         "ZARN_GetDeviceData answered -3: the listing carries the identifier 6561 (line 1: 'la6561'), "
         "outside the identifiers the library accepts, 65610000 to 65619999"},
        {"--crlf",
         "ZARN_GetDeviceData answered -3: the identifier line (line 1) of the listing, '\\nla65610042', does not "
         "read as a number"},
    };
    for (const auto &c : refused) {
        const ToolRun run = RunTool(SimWith(c.sim, {"info"}));
        EXPECT_EQ(run.status, 1) << c.sim;
        EXPECT_TRUE(Contains(run.err, c.message)) << run.err;
        // The wording for a missing identifier is allowed for the first case alone. The other two
        // listings do carry one, and saying otherwise would send the user after the wrong cause.
        EXPECT_FALSE(Contains(run.err, "carries no instrument identifier") && c.sim != "--identifier 123") << run.err;
    }
}


TEST_F(ToolTest, ShellConventions) {
    const ToolRun version = RunTool({"--version"});
    EXPECT_EQ(version.status, 0);
    // ZARNEX_VERSION has to be defined by the build as a quoted string, because it is joined to
    // its neighbours as adjacent string literals. A version without quotes would not compile.
    EXPECT_EQ(version.out, "zarnex " ZARNEX_VERSION "\n");
    const ToolRun simVersion = RunProgram(ZARNEX_SIM_PATH, {"--version"});
    EXPECT_EQ(simVersion.status, 0);
    EXPECT_EQ(simVersion.out, "zarnex-sim " ZARNEX_VERSION "\n");

    // Global options after the command.
    const ToolRun after = RunTool({"position", "--sim", "--node", "1", "--sim-options", kFast});
    EXPECT_EQ(after.status, 0) << after.err;
    EXPECT_EQ(after.out, "0\n");

    const ToolRun bogus = RunTool({"bogus"});
    EXPECT_EQ(bogus.status, 2);
    // The message has to name the unknown word itself, also when global options precede it and
    // another argument follows.
    EXPECT_TRUE(Contains(bogus.err, "unknown command 'bogus'")) << bogus.err;
    const ToolRun bogusAfterOptions = RunTool({"--sim", "bogus", "3"});
    EXPECT_TRUE(Contains(bogusAfterOptions.err, "unknown command 'bogus'")) << bogusAfterOptions.err;
}

TEST_F(ToolTest, SimulatorUsageErrorsExitWithTwoAndSayWhy) {
    const struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"--speed", "0"}, "--speed: 0 is not above 0"},
        {{"--speed", "-3"}, "--speed: -3 is not above 0"},
        {{"--speed", "0x10"}, "not a number in decimal notation"},
        {{"--speed", "inf"}, "not a number in decimal notation"},
        {{"--node", "70000"}, "--node: 70000 is outside 0 to 65535"},
        {{"--node", "0x1"}, "not a whole number in decimal notation"},
        {{"--reply-delay", "1.5"}, "not a whole number in decimal notation"},
        {{"--homing-ms", "-5"}, "--homing-ms: -5 is outside 0"},
        {{"--frobnicate"}, "--frobnicate"},
    };
    for (const auto &c : cases) {
        const ToolRun run = RunProgram(ZARNEX_SIM_PATH, c.args);
        EXPECT_EQ(run.status, 2) << c.args[0];
        EXPECT_TRUE(Contains(run.err, c.message)) << run.err;
        EXPECT_LT(run.err.size(), 200u) << "readable, not a 300-digit range: " << run.err;
        // The simulator's first output line tells whoever starts it that it is up;
        // SignalTest::StartSimulator waits for just that line. Output after a refused command line
        // would look like a successful start.
        EXPECT_TRUE(run.out.empty()) << "no device path for a refused command line";
    }
}

// Everything here is refused before the port is opened: the simulator's
// trace, on the tool's standard error, shows no command at all.
TEST_F(ToolTest, NonsenseIsRefusedBeforeAnythingIsSent) {
    // The limits lie close to the values: 199.9 is a tenth below the table, and node 256 is a
    // valid node number for the tool (0 to 65535) but not for goto. A step of 0.001 from 200 to
    // 1000 makes 800 / 0.001 + 1 = 800001 points. Hexadecimal, "inf" and "nan" are listed because
    // the usual C conversion functions accept them.
    const struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"goto", "1500"}, "goto: 1500.0 is outside 200.0 to 1000.0"},
        {{"goto", "199.9"}, "outside 200.0 to 1000.0"},
        {{"goto", "0x1F4"}, "WAVELENGTH: '0x1F4' is not a number in decimal notation"},
        {{"goto", "inf"}, "not a number in decimal notation"},
        {{"goto", "nan"}, "not a number in decimal notation"},
        {{"move", "0x10"}, "POSITION: '0x10' is not a whole number in decimal notation"},
        {{"move", "1e3"}, "not a whole number in decimal notation"},
        {{"--node", "0x1", "position"}, "not a whole number in decimal notation"},
        {{"--node", "256", "goto", "500"}, "node numbers up to 255"},
        {{"scan", "950", "1100", "25"}, "scan: TO 1100.0 is outside 200.0 to 1000.0"},
        {{"scan", "150", "300", "25"}, "scan: FROM 150.0 is outside"},
        {{"scan", "500", "510", "0x1"}, "not a number in decimal notation"},
        {{"scan", "500", "501", "1e-300"}, "too small for the points to advance"},
        {{"scan", "500", "501", "1e-10"}, "too small for the points to advance"},
        {{"scan", "200", "1000", "0.001"}, "scan: 800001 points would take about 20 days"},
        {{"scan", "200", "1000", "0.001"}, "give --yes"},
        {{"scan", "500", "510", "1", "--dwell", "0x10"}, "not a whole number in decimal notation"},
        {{"scan", "500", "510", "1", "--dwell", "-1"}, "outside 0"},
        {{"goto", "500", "--timeout", "0"}, "--timeout: 0 is not above 0"},
        {{"goto", "500", "--timeout", "nan"}, "not a number in decimal notation"},
        {{"home", "--timeout", "0x5"}, "not a number in decimal notation"},
    };
    for (const auto &c : cases) {
        const ToolRun run = RunTool(SimWith("--trace", c.args));
        EXPECT_EQ(run.status, 2) << c.message;
        EXPECT_TRUE(Contains(run.err, c.message)) << run.err;
        // In the trace "<- " stands before each command the simulator received. This check is only
        // worth something together with --trace above: without it the text would be absent in any
        // case.
        EXPECT_FALSE(Contains(run.err, "<- ")) << "a command was sent: " << run.err;
        EXPECT_TRUE(run.out.empty()) << run.out;
    }
    // 10,001 points are a large scan, 10,000 are not (it starts, and is
    // stopped by its first point failing on a line that never answers).
    EXPECT_EQ(RunTool(SimWith("--no-reply", {"scan", "200", "300", "0.01"})).status, 2);
    EXPECT_FALSE(Contains(RunTool(SimWith("--no-reply", {"scan", "200", "299.99", "0.01"})).err, "--yes"));
    const ToolRun confirmed = RunTool(SimWith("--no-reply", {"scan", "200", "1000", "0.001", "--yes"}));
    EXPECT_EQ(confirmed.status, 1) << "it ran, and failed on the silent line: " << confirmed.err;
}

TEST_F(ToolTest, BadTablesAreRefusedBeforeTheFirstMove) {
    std::string increasing;
    for (int k = 0; k < 81; ++k) increasing += std::to_string(10000 + 1000 * k) + "\n";
    std::string decreasing;
    for (int k = 0; k < 81; ++k) decreasing += std::to_string(90000 - 1000 * k) + "\n";
    std::string wide;
    for (int k = 0; k < 81; ++k) wide += std::to_string(10000 + 50000 * k) + "\n";
    std::string flat = increasing;
    // Replaces text of the same length, so the other entries keep their lines. Equal neighbours
    // are refused as well as falling ones, since the magnitude has to grow from entry to entry.
    flat.replace(flat.find("15000"), 5, "14000");  // entry 5 equals entry 4
    std::string down;  // magnitudes increase while the entries fall: the sign is the controller's
    for (int k = 0; k < 81; ++k) down += std::to_string(-10000 - 1000 * k) + "\n";
    std::string widest;  // the largest steps the conversion holds
    // A step of 33098 is the largest that is accepted. The table `stepTooFar` has 43099 after
    // 10000, a step of 33099, and must be refused, so the two cases together fix the limit to the
    // unit.
    for (int k = 0; k < 81; ++k) widest += std::to_string(10000 + 33098 * k) + "\n";
    std::string stepTooFar = increasing;
    stepTooFar.replace(stepTooFar.find("11000"), 5, "43099");  // 33099 above entry 0

    const struct {
        std::string table;
        std::string fault;  // empty: accepted
    } cases[] = {
        {decreasing, "entry 1 (210.0) is 89000, whose magnitude is not above that of entry 0 (200.0), 90000"},
        {wide, "entry 1 (210.0) is 60000, 50000 above entry 0 (200.0)'s 10000"},
        {flat, "entry 5 (250.0) is 14000, whose magnitude is not above that of entry 4 (240.0), 14000"},
        {stepTooFar, "entry 1 (210.0) is 43099, 33099 above"},
        {down, ""},
        {widest, ""},
    };
    for (const auto &c : cases) {
        const std::string file = File("table", c.table);
        // The table comes from a file here, so the tool can refuse it before any move. --trace
        // makes the commands visible for the check on LA below.
        const ToolRun run = RunTool(SimWith("--trace", {"goto", "500", "--table", file}));
        if (c.fault.empty()) {
            EXPECT_EQ(run.status, 0) << run.err;
            continue;
        }
        EXPECT_EQ(run.status, 1) << c.fault;
        EXPECT_TRUE(Contains(run.err, "the calibration table from file " + file + " cannot be used")) << run.err;
        EXPECT_TRUE(Contains(run.err, c.fault)) << run.err;
        EXPECT_TRUE(Contains(run.err, "--force-table")) << run.err;
        // LA is the move command in the trace, and the search minds upper and lower case, so
        // listing lines such as "la123" do not match. The message also quotes the file's path,
        // which contains the test's name: a test name with "LA" in it would make this fail.
        EXPECT_FALSE(Contains(run.err, "LA")) << "nothing may move: " << run.err;
        EXPECT_TRUE(run.out.empty());
    }

    // The same from the controller, and for where and scan.
    const std::string bad = File("bad", decreasing);
    // The first element spells out its type because the loop deduces the list's type from it; the
    // other braced elements have none of their own and are converted to it.
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"goto", "500"}, {"where"}, {"scan", "500", "510", "5"}}) {
        const ToolRun run = RunTool(SimWith("--trace --table " + bad, args));
        EXPECT_EQ(run.status, 1) << args[0];
        EXPECT_TRUE(Contains(run.err, "the calibration table from the controller cannot be used")) << run.err;
        // Read twice and the same both times: the controller's own table.
        EXPECT_TRUE(Contains(run.err, "it reads the same a second time")) << run.err;
        // Two reads are expected and no more: the first fails the check, and the second agrees
        // with it, which settles that the controller really holds this table. Tables that differ
        // from read to read are tested at the end of this file.
        EXPECT_EQ(Count(run.err, "<- 1GPROGSEQ"), 2u) << run.err;
        EXPECT_FALSE(Contains(run.err, "LA")) << run.err;
    }

    // info shows it as the controller holds it, and says that it cannot be
    // used.
    const ToolRun shown = RunTool(SimWith("--table " + bad, {"info"}));
    // info only reports, so a table that goto refuses is a warning here and not a failure.
    // Otherwise nobody could look at the table that causes the refusal.
    EXPECT_EQ(shown.status, 0) << shown.err;
    EXPECT_TRUE(Contains(shown.out, "90000")) << shown.out;
    EXPECT_TRUE(Contains(shown.err, "warning: the calibration table from the controller cannot be used: entry 1"))
        << shown.err;

    // --force-table uses it, with a warning: the decreasing table's 500 is
    // position 60000, read back through magnitudes that fall.
    const ToolRun forced = RunTool(Sim({"goto", "500", "--table", bad, "--force-table"}));
    EXPECT_EQ(forced.status, 0) << forced.err;
    EXPECT_TRUE(Contains(forced.err, "warning: the calibration table from file " + bad)) << forced.err;
    EXPECT_FALSE(forced.out.empty());
}

TEST_F(ToolTest, ResultsAreCheckedAgainstWhatWasAsked) {
    // The simulator misbehaves in ways where the calls themselves may seem to succeed. --node 2
    // puts the controller at another address than the tool's default, node 1, so it never answers,
    // and --homing-ms 0 ends the homing run before a status query can see it.
    const struct {
        std::string sim;
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        // Replies that come after the library has stopped listening.
        {"--reply-delay 400", {"goto", "500"}, "goto 500.0: the position read back is"},
        {"--reply-delay 400", {"move", "25000", "--wait"}, "move 25000: the position read back is"},
        {"--reply-delay 400", {"home"}, "never reported a homing run"},
        // Silence is no answer, not a run never seen.
        {"--no-reply", {"home"}, "no answer from the controller on"},
        {"--node 2", {"home"}, "no answer from the controller on"},
        {"--homing-ms 0", {"home"}, "never reported a homing run"},
    };
    for (const auto &c : cases) {
        const ToolRun run = RunTool(SimWith(c.sim, c.args));
        EXPECT_EQ(run.status, 1) << c.sim << " " << c.args[0] << ": " << run.out;
        EXPECT_TRUE(Contains(run.err, c.message)) << run.err;
        // A script that reads only standard output must not find a position or wavelength here
        // that the tool itself does not believe.
        EXPECT_TRUE(run.out.empty()) << "no result for a failed check: " << run.out;
    }
    const ToolRun mismatch = RunTool(SimWith("--reply-delay 400", {"goto", "500"}));
    // 500.0 is entry 30 of the simulated table, and 45750 is 12000 + 1050 * 30 + 5 * 30 * 30 / 2.
    EXPECT_TRUE(Contains(mismatch.err, "not the target 45750; likely causes: replies late or missing")) << mismatch.err;

    // A scan keeps the points that were right and names the first wrong one;
    // with a table given, the delayed controller fails the first point.
    const std::string table = File("table", [] {
        std::string text;
        // The term 5 * k * k / 2 is evaluated in whole numbers from left to right, so it is cut
        // off for odd k: entry 1 is 12000 + 1050 + 2 = 13052. Writing it as 5 / 2 * k * k would
        // give other entries.
        for (int k = 0; k < 81; ++k) text += std::to_string(12000 + 1050 * k + 5 * k * k / 2) + "\n";
        return text;
    }());
    const ToolRun scan = RunTool(SimWith("--reply-delay 400", {"scan", "500", "510", "5", "--table", table}));
    EXPECT_EQ(scan.status, 1);
    EXPECT_TRUE(Contains(scan.err, "scan point 500.0, after 0 of 3 points: the position read back is")) << scan.err;
    EXPECT_EQ(Lines(scan.out).size(), 1u) << "the heading only: " << scan.out;
}

TEST_F(ToolTest, TimeOutsGiveUpAndSaySo) {
    // --never-reach keeps the controller from reporting that the position is reached, so only the
    // time-out ends these waits. Each command waits in a stage of its own, and the message has to
    // name that stage.
    const struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"move", "25000", "--wait", "--timeout", "0.5"}, "the move did not end within 0.5 s"},
        {{"goto", "500", "--timeout", "1"}, "the approach did not end within 1 s"},
        // The library's own wavelength move, given up from outside.
        {{"scan", "500", "510", "5", "--timeout", "1"}, "move to 500.0 did not end within 1 s; the port is closed"},
    };
    for (const auto &c : cases) {
        const ToolRun run = RunTool(SimWith("--never-reach", c.args));
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_TRUE(Contains(run.err, c.message)) << run.err;
        // Giving up stops the tool's wait but does not stop the motor, so the user has to be told.
        EXPECT_TRUE(Contains(run.err, "the motor may still be moving")) << run.err;
    }
}

TEST_F(ToolTest, WhereSaysWhenItIsOutsideTheTable) {
    const ToolRun run = RunTool(Sim({"where"}));
    EXPECT_EQ(run.status, 0);
    // The full text is compared, so any further message on standard error would fail the test. In
    // particular a reply of position 0 must not be mistaken for a missing answer.
    EXPECT_EQ(run.out, "190.0\n");
    // The controller answered: no word of silence.
    EXPECT_EQ(run.err, "zarnex: 190.0 stands for a position below the table's range: position 0 lies under entry 0's "
                       "12000\n");

    const ToolRun inside = RunTool(Sim({"goto", "500"}));
    EXPECT_EQ(inside.status, 0);
    // Without a terminal goto shows no progress and, with nothing to warn about, writes nothing to
    // standard error. OnATerminal checks the stages that a user at a terminal sees.
    EXPECT_TRUE(inside.err.empty()) << inside.err;
}

TEST_F(ToolTest, ScanCsvHeaderAndStandardOutput) {
    const ToolRun run = RunTool(Sim({"scan", "500", "505", "2.5", "--csv", "-"}));
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> lines = Lines(run.out);
    // The comment, the heading and the points 500.0, 502.5 and 505.0. Nothing else may be mixed
    // in, so that the output can be piped into another program as CSV.
    ASSERT_EQ(lines.size(), 5u) << run.out;
    EXPECT_TRUE(std::regex_search(lines[0], std::regex("^# zarnex scan; instrument 65610042; table from the "
                                                       "controller; started \\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d"
                                                       "[+-]\\d\\d:\\d\\d; units: ")))
        << lines[0];
    for (const char *unit : {"wavelength_set and wavelength_read in nm",
                             "position in the controller's position units", "seconds since the start in s"}) {
        EXPECT_TRUE(Contains(lines[0], unit)) << lines[0];
    }
    EXPECT_EQ(lines[1], "wavelength_set,wavelength_read,position,seconds");
    // rfind with position 0 can match only at the start of the line, which makes it a test for a
    // prefix. The last column is left out because the seconds differ from run to run.
    EXPECT_EQ(lines[2].rfind("500.0,500.0,45750,", 0), 0u) << lines[2];
    // The table for a person goes to standard error then.
    EXPECT_TRUE(Contains(run.err, "     set      read  position  seconds")) << run.err;
    EXPECT_TRUE(Contains(run.err, "   505.0     505.0     46350")) << run.err;

    const std::string table = File("table", [] {
        std::string text;
        for (int k = 0; k < 81; ++k) text += std::to_string(12000 + 1050 * k + 5 * k * k / 2) + "\n";
        return text;
    }());
    // FROM equal to TO is a valid scan of a single point. With the table given the tool has no
    // need of the controller's listing, which is where the identifier comes from, so the comment
    // has to say that it was not read.
    const ToolRun fromFile = RunTool(Sim({"scan", "500", "500", "1", "--table", table, "--csv", "-"}));
    ASSERT_EQ(fromFile.status, 0) << fromFile.err;
    EXPECT_TRUE(Contains(Lines(fromFile.out)[0], "instrument identifier not read (the table is given); table from "
                                                 "file " + table))
        << fromFile.out;
}

TEST_F(ToolTest, OnATerminal) {
    // The listing's carriage returns become line ends (which the terminal
    // shows as CR LF).
    const ToolRun listing = RunToolOnTerminal(Sim({"info", "--listing"}));
    // On a terminal standard output and error arrive as one text, so all checks in this test look
    // at `out`, and messages are looked for anywhere in it and not compared as a whole.
    EXPECT_EQ(listing.status, 0);
    EXPECT_TRUE(Contains(listing.out, "\r\nla65610042\r\n")) << listing.out.substr(0, 200);

    // goto shows its stage and the time.
    const ToolRun move = RunToolOnTerminal(Sim({"goto", "500"}));
    EXPECT_EQ(move.status, 0) << move.out;
    // The seconds are matched by pattern, as they depend on the machine's speed. Each stage has to
    // show at least one time with one decimal.
    EXPECT_TRUE(std::regex_search(move.out, std::regex("approach\\.\\.\\. \\d+\\.\\d s"))) << move.out;
    EXPECT_TRUE(std::regex_search(move.out, std::regex("final move\\.\\.\\. \\d+\\.\\d s"))) << move.out;
    EXPECT_TRUE(Contains(move.out, "goto 500.0: done after")) << move.out;
    EXPECT_TRUE(Contains(move.out, "500.0\r\n")) << move.out;
}

TEST_F(ToolTest, ConvertSkipsEmptyLines) {
    const ToolRun run = RunTool({"convert", "--table", LinearTable(10000, 1000), "to-position"}, "205.0\n\n  \n345.7\n\n");
    EXPECT_EQ(run.status, 0) << run.out;
    // Skipped lines leave nothing in the output, also when they hold only blanks, so the results
    // match the values in order but not by line number. They are no errors either: the status
    // stays 0.
    EXPECT_EQ(run.out, "10499\n24559\n");
}

TEST_F(ToolTest, FailedOpensNameThePortAndTheReason) {
    const ToolRun missing = RunTool({"--port", Path("none"), "position"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "zarnex: ZARN_OpenConnection answered -1: cannot open " + Path("none") +
                               ": no such device\n");
    // A bare name is looked up under /dev, and the message gives the full path that was tried,
    // while the path with a slash above was used as it stands.
    const ToolRun underDev = RunTool({"--port", "ttyZarnexNone", "position"});
    EXPECT_TRUE(Contains(underDev.err, "cannot open /dev/ttyZarnexNone: no such device")) << underDev.err;

    const ToolRun notSerial = RunTool({"--port", "/dev/null", "position"});
    EXPECT_EQ(notSerial.err, "zarnex: ZARN_OpenConnection answered -1: cannot open /dev/null: not a serial device\n");
    const ToolRun directory = RunTool({"--port", dir_.string(), "position"});
    EXPECT_TRUE(Contains(directory.err, ": not a serial device")) << directory.err;

    // In use: another program holds the line as the library does.
    int controller = -1, line = -1;
    char name[64];
    ASSERT_EQ(openpty(&controller, &line, name, nullptr, nullptr), 0);
    // The lock belongs to this open of the line, and the tool's own open is refused it whoever
    // runs the tool, since flock does not look at privileges. `line` has to stay open until the
    // tool has ended, because closing it gives up the lock.
    ASSERT_EQ(flock(line, LOCK_EX | LOCK_NB), 0);
    const ToolRun busy = RunTool({"--port", name, "position"});
    EXPECT_EQ(busy.err,
              "zarnex: ZARN_OpenConnection answered -1: cannot open " + std::string(name) + ": in use by another program\n");
    close(line);
    close(controller);
}

TEST_F(ToolTest, PermissionDeniedNamesTheGroupAndTheFix) {
    if (OtherUser() == geteuid()) GTEST_SKIP() << "needs root, to run the tool as another user";
    // A pseudo-terminal made here belongs to root; its group may read and
    // write it, others may not.
    int controller = -1, line = -1;
    char name[64];
    ASSERT_EQ(openpty(&controller, &line, name, nullptr, nullptr), 0);
    const struct group *owner = getgrnam("dialout");
    // A system without a dialout group falls back to tty, so that the test needs only one of the
    // two.
    if (owner == nullptr) owner = getgrnam("tty");
    ASSERT_NE(owner, nullptr);
    ASSERT_EQ(chown(name, 0, owner->gr_gid), 0);
    ASSERT_EQ(chmod(name, 0660), 0);
    // Copied at once, because getgrnam may answer with a pointer to storage that its next call
    // overwrites.
    const std::string group = owner->gr_name;
    // Start is used because RunTool has no way to change the user. Finish must then collect the
    // output and the exit status.
    RunningChild child = Start(ZARNEX_TOOL_PATH, {"--port", name, "position"}, true);
    std::string out, err;
    EXPECT_EQ(Finish(child, out, err, 30000), 1);
    EXPECT_TRUE(Contains(err, "cannot open " + std::string(name) + ": permission denied: the device belongs to the "
                              "group '" + group + "'; add your user to it (sudo adduser $USER " + group +
                              ") and log in again"))
        << err;
    // When the test had to fall back to tty, the message still has to mention dialout; with
    // dialout as the group this holds already by the check above.
    EXPECT_TRUE(Contains(err, "'dialout'")) << err;
    close(line);
    close(controller);
}

}  // namespace

namespace {

// A listing whose table entry 40 is spoiled, as noise on the line would
// spoil it: one digit more, a magnitude that jumps.
std::string SpoiledListing(const std::string &entry40) {
    // The listing's layout as the tool reads it: the PROGSEQ line, the identifier line, then 81
    // entries, each ended by a carriage return alone. Entry 40 belongs to 200 + 10 * 40 = 600.0,
    // the wavelength that the message names.
    std::string listing = "PROGSEQ\rla" + std::to_string(kIdentifier) + "\r";
    for (int k = 0; k < 81; ++k) listing += "la" + (k == 40 ? entry40 : std::to_string(Entry(k))) + "\r";
    return listing;
}

}  // namespace

// The entry 40 of three reads that never agree.
std::string SpoiledEveryTime(int read) {
    // Reads are counted from 0, so the third gets 900000, the value that the message quotes. The
    // three values have to differ from each other: two equal ones in a row would look like a table
    // the controller really holds. Each must also fail the check, or the tool would accept that
    // read and move.
    static const char *const kEntries[] = {"500000", "5000", "900000"};
    return SpoiledListing(kEntries[read % 3]);
}

// A table that fails the check is read again: tables that read otherwise
// every time are spoiled listings, and --force-table is no cure for them.
TEST_F(ToolTest, AControllersTableThatReadsOtherwiseEveryTimeIsASpoiledListing) {
    PtyPeer peer;
    ASSERT_FALSE(peer.Path().empty());
    // Declared after `peer`, which it works on, and so destroyed before it.
    const ScriptedController controller(peer, "V3050\r\n", SpoiledEveryTime);
    const ToolRun run = RunTool({"--port", peer.Path(), "goto", "500"});
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_TRUE(Contains(run.err, "the calibration table from the controller cannot be used: entry 40 (600.0) is "
                                  "900000"))
        << run.err;
    EXPECT_TRUE(Contains(run.err, "all 3 reads were spoiled: noise on the line spoils the listing")) << run.err;
    // For a table that reads the same twice the tool offers --force-table; here it must not, since
    // using a listing spoiled on the way would move the motor to a wrong position.
    EXPECT_FALSE(Contains(run.err, "--force-table")) << run.err;
    const std::vector<std::string> commands = controller.Commands();
    // Compared as whole commands, with the node number 1 in front and the closing carriage return.
    // Three is the limit: after that many different reads the tool gives up.
    EXPECT_EQ(std::count(commands.begin(), commands.end(), "1GPROGSEQ\r"), 3) << "read three times";
    EXPECT_EQ(std::count_if(commands.begin(), commands.end(), [](const std::string &c) { return c.find("LA") != std::string::npos; }), 0)
        << "nothing moved";
}

// --force-table takes a controller's table that fails the check only once it
// reads the same twice: a spoiled listing is refused all the same, and nothing
// moves.
TEST_F(ToolTest, ForceTableIsNoCureForASpoiledListing) {
    PtyPeer peer;
    ASSERT_FALSE(peer.Path().empty());
    const ScriptedController controller(peer, "V3050\r\n", SpoiledEveryTime);
    // The one difference from the test above is --force-table, and the outcome has to be the same.
    const ToolRun run = RunTool({"--port", peer.Path(), "goto", "500", "--force-table"});
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_TRUE(Contains(run.err, "all 3 reads were spoiled: noise on the line spoils the listing")) << run.err;
    const std::vector<std::string> commands = controller.Commands();
    EXPECT_EQ(std::count(commands.begin(), commands.end(), "1GPROGSEQ\r"), 3) << "read three times";
    const auto moves = [](const std::string &c) { return c.find("LA") != std::string::npos; };
    EXPECT_EQ(std::count_if(commands.begin(), commands.end(), moves), 0) << "nothing moved";
}

// A wait on a line that died after the move was sent polls with the
// library's poll interval, not as fast as failed sends come back, and ends
// with the line gone, not with its time-out.
TEST_F(ToolTest, AWaitOnADeadLineSleepsBetweenPollsAndEnds) {
    // At the default speed the move is still running when the line dies.
    const ToolRun run = RunTool({"--sim", "--sim-options", "--instant --hangup-after 3", "move", "5000", "--wait",
                                 "--timeout", "3"});
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_TRUE(Contains(run.err, "zarnex: the line to /dev/")) << run.err;
    EXPECT_TRUE(Contains(run.err, " is gone")) << run.err;
    // A loop that polls without sleeping would use up about as much processor time as it waits.
    // The bound is far below that and still leaves room for the program's start on a slow machine.
    EXPECT_LT(run.cpuSeconds, 0.5) << "CPU seconds spent in a 3 s wait";
}

// The library ends a wavelength move's final wait at the first status reply
// that reads "reached", 20 ms after the final move; a controller that answers
// the move 40 ms late has its answer read as that reply while the motor still
// runs. The tool reads the position again once the controller reports it
// reached, and shows the wavelength only when that is the target.
TEST_F(ToolTest, ALateAnswerToTheFinalMoveIsWaitedOutBeforeTheReadBack) {
    std::string small;
    // Small entries keep the slow simulator's run short: 500.0 is entry 30, 1000 + 30 * 100 =
    // 4000, which is 4 s from position 0 at 1000 units a second.
    for (int k = 0; k < 81; ++k) small += std::to_string(1000 + 100 * k) + "\n";
    const std::string table = File("small.table", small);
    // 1200 position units take 1.2 s at this speed.
    const ToolRun run = RunTool({"--sim", "--sim-options", "--instant --speed 1000 --reply-delay 40 --trace", "goto",
                                 "500", "--table", table});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "500.0\n");
    // The early end is there to be caught: a position query before the
    // final move's end.
    EXPECT_GE(Count(run.err, "<- 1POS"), 2u) << run.err;
}
