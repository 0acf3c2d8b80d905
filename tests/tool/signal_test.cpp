// Interrupting the tool with real signals. The simulated controller runs as
// a process of its own, so that its pseudo-terminal outlives the tool, and
// both run as a user other than root: root's own opens pass the exclusive
// flag that a port left behind would keep, and only another user's open
// shows it.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "run_tool.h"

namespace {

namespace fs = std::filesystem;

constexpr int kStartMs = 10000;
constexpr int kEndMs = 30000;

std::vector<std::string> Lines(const std::string &text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

bool Contains(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

class SignalTest : public testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("zarnex-signal-" + std::to_string(getpid()) + "-" +
                testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
        // The other user makes the link and writes the CSV here.
        ASSERT_EQ(chown(dir_.c_str(), OtherUser(), OtherGroup()), 0);
    }
    void TearDown() override {
        if (simulator_.pid > 0) {
            kill(simulator_.pid, SIGTERM);
            std::string out, err;
            Finish(simulator_, out, err, kEndMs);
        }
        fs::remove_all(dir_);
    }

    // Starts the simulator with `options` on a link in the test's directory.
    void StartSimulator(std::vector<std::string> options) {
        options.insert(options.end(), {"--link", Port()});
        simulator_ = Start(ZARNEX_SIM_PATH, options, true);
        std::string device;
        ASSERT_TRUE(ReadLines(simulator_.out, device, 1, kStartMs)) << "the simulator did not start";
    }
    std::string Port() const { return (dir_ / "port").string(); }
    std::string Csv() const { return (dir_ / "scan.csv").string(); }
    std::vector<std::string> CsvLines() const {
        std::ifstream in(Csv());
        std::ostringstream text;
        text << in.rdbuf();
        return Lines(text.str());
    }

    fs::path dir_;
    RunningChild simulator_;
};

// The first signal: the scan stops between two calls, keeps every row it
// printed (in the CSV as well), closes the port and exits with 128 + signal.
TEST_F(SignalTest, FirstSignalStopsTheScanAndKeepsEveryRow) {
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        StartSimulator({"--instant", "--speed", "200000"});
        RunningChild tool =
            Start(ZARNEX_TOOL_PATH, {"--port", Port(), "scan", "500", "600", "5", "--csv", Csv()}, true);
        std::string out;
        ASSERT_TRUE(ReadLines(tool.out, out, 3, kEndMs)) << "heading and two rows: " << out;
        kill(tool.pid, signal);
        std::string err;
        EXPECT_EQ(Finish(tool, out, err, kEndMs), 128 + signal) << err;

        const std::vector<std::string> printed = Lines(out);
        const size_t rows = printed.size() - 1;
        EXPECT_GE(rows, 2u);
        EXPECT_LT(rows, 21u);
        EXPECT_TRUE(Contains(err, "interrupted after " + std::to_string(rows) + " of 21 points")) << err;
        EXPECT_TRUE(Contains(err, "the motor may still be moving")) << err;

        const std::vector<std::string> csv = CsvLines();
        ASSERT_EQ(csv.size(), rows + 2) << "comment, heading and every printed row";
        EXPECT_EQ(csv[0].rfind("# zarnex scan; instrument 65610042", 0), 0u) << csv[0];
        EXPECT_EQ(csv[1], "wavelength_set,wavelength_read,position,seconds");
        for (size_t i = 0; i < rows; ++i) {
            std::istringstream row(printed[i + 1]);
            std::string set, read, position;
            row >> set >> read >> position;
            EXPECT_EQ(csv[i + 2].rfind(set + "," + read + "," + position + ",", 0), 0u) << csv[i + 2];
        }
        EXPECT_EQ(OpenAsOtherUser(Port()), "") << "the port is free for another program";

        kill(simulator_.pid, SIGTERM);
        std::string simOut, simErr;
        Finish(simulator_, simOut, simErr, kEndMs);
        fs::remove(Csv());
    }
}

// A wavelength move that never ends: the first signal waits for it, the
// second closes the port and ends the tool at once.
TEST_F(SignalTest, SecondSignalEndsAStuckMoveAtOnce) {
    StartSimulator({"--instant", "--speed", "200000", "--never-reach"});
    RunningChild tool = Start(ZARNEX_TOOL_PATH, {"--port", Port(), "scan", "500", "510", "5", "--csv", Csv()}, true);
    std::string out;
    ASSERT_TRUE(ReadLines(tool.out, out, 1, kEndMs)) << "the heading";
    // The CSV's header is written before the first move starts.
    kill(tool.pid, SIGINT);
    EXPECT_TRUE(StillRunningAfter(tool, 1500)) << "the first signal waits for the library's call";
    kill(tool.pid, SIGINT);
    std::string err;
    EXPECT_EQ(Finish(tool, out, err, kEndMs), 130) << err;
    EXPECT_TRUE(Contains(err, "stopped at once by a second signal; the port is closed")) << err;
    EXPECT_TRUE(Contains(err, "the motor may still be moving")) << err;
    const std::vector<std::string> csv = CsvLines();
    ASSERT_EQ(csv.size(), 2u);
    EXPECT_EQ(csv[1], "wavelength_set,wavelength_read,position,seconds");
    EXPECT_EQ(OpenAsOtherUser(Port()), "");
}

// Giving up at the time-out frees the port just as well.
TEST_F(SignalTest, TimeOutClosesThePort) {
    StartSimulator({"--instant", "--never-reach"});
    const RunningChild started =
        Start(ZARNEX_TOOL_PATH, {"--port", Port(), "scan", "500", "510", "5", "--timeout", "1"}, true);
    RunningChild tool = started;
    std::string out, err;
    EXPECT_EQ(Finish(tool, out, err, kEndMs), 1) << err;
    EXPECT_TRUE(Contains(err, "did not end within 1 s; the port is closed")) << err;
    EXPECT_EQ(OpenAsOtherUser(Port()), "");
}

}  // namespace
