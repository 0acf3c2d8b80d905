// zarnex-sim --replay as a user meets it: a session recorded through the tap
// or by the simulator's own trace, lived again by the tool or by a program on
// the library, with the same results, the same exit codes and the replies at
// their recorded delays; a session that departs from its trace; an edited
// trace; an application that polls more or less often than the recorded one;
// and traces that are refused before anything is served.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "line/escape_bytes.h"
#include "line/trace_reader.h"
#include "run_tool.h"
#include "sim_peer.h"
#include "tap_process.h"
#include "zarnexlib.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using zarnex::line::TraceEvent;
using zarnex::line::TraceLine;

// zarnex-sim (simulating, or replaying) beside the test, its device read from
// the first line it prints.
class Served {
public:
    explicit Served(const std::vector<std::string> &args) : child_(Start(ZARNEX_SIM_PATH, args, false)) {
        std::string line;
        if (child_.pid > 0 && ReadLines(child_.out, line, 1, 10000)) device_ = line.substr(0, line.size() - 1);
    }
    ~Served() {
        if (child_.pid > 0) Stop(SIGKILL);
    }
    Served(const Served &) = delete;
    Served &operator=(const Served &) = delete;

    const std::string &Device() const { return device_; }
    // Waits for the end it comes to by itself; -1 (and killed) when it has
    // not come within `timeout`.
    int Wait(std::chrono::milliseconds timeout = 10s) {
        std::string out;
        return Finish(child_, out, errors_, static_cast<int>(timeout.count()));
    }
    int Stop(int signal) {
        kill(child_.pid, signal);
        return Wait();
    }
    // What it said on standard error; complete once it has ended.
    const std::string &Errors() const { return errors_; }

private:
    RunningChild child_;
    std::string device_;
    std::string errors_;
};

class ReplayTest : public testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("zarnex-replay-" + std::to_string(getpid()) + "-" +
                                            testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string Path(const std::string &name) const { return (dir_ / name).string(); }

    fs::path dir_;
};

std::string ReadFile(const std::string &path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<TraceLine> ReadTraceLines(const std::string &path) {
    std::vector<TraceLine> lines;
    std::string error;
    EXPECT_TRUE(zarnex::line::ReadTraceFile(path, lines, error)) << error;
    return lines;
}

// A tool command's run, as the user sees it.
struct ToolStep {
    std::string command;
    int status;
    std::string out;
    std::string err;
    bool operator==(const ToolStep &) const = default;
};

std::ostream &operator<<(std::ostream &out, const ToolStep &run) {
    return out << "zarnex " << run.command << ": exit " << run.status << "\n" << run.out << run.err;
}

std::vector<ToolStep> RunSession(const std::string &port, const std::vector<std::vector<std::string>> &commands) {
    std::vector<ToolStep> runs;
    for (const std::vector<std::string> &command : commands) {
        std::vector<std::string> args = {"--port", port};
        args.insert(args.end(), command.begin(), command.end());
        const ToolRun run = RunTool(args);
        std::string shown;
        for (const std::string &word : command) shown += (shown.empty() ? "" : " ") + word;
        // The port as the tool names it in a failure is the session's own.
        std::string err = run.err;
        for (std::size_t at = err.find(port); at != std::string::npos; at = err.find(port, at)) {
            err.replace(at, port.size(), "PORT");
        }
        runs.push_back({shown, run.status, run.out, err});
    }
    return runs;
}

// Each controller entry's bytes and its delay after the application's turn
// began: the first of the application's entries since the controller last
// spoke, or the open.
struct Reply {
    std::string bytes;
    std::chrono::nanoseconds delay;
};

std::vector<Reply> Replies(const std::vector<TraceLine> &lines) {
    std::vector<Reply> replies;
    std::chrono::nanoseconds turn{};
    bool controllerSpoke = true;
    for (const TraceLine &line : lines) {
        if (line.event == TraceEvent::kOpened) {
            turn = line.time;
            controllerSpoke = false;
        } else if (line.event == TraceEvent::kToController) {
            if (controllerSpoke) turn = line.time;
            controllerSpoke = false;
        } else if (line.event == TraceEvent::kToApplication) {
            replies.push_back({line.bytes, line.time - turn});
            controllerSpoke = true;
        }
    }
    return replies;
}

// Both traces stamp to the millisecond, which puts up to 1 ms into each
// delay read from either, and the replay's loop wakes a little after each
// reply's time, under the load of a whole test run at most a few
// milliseconds more: 5 ms in all.
constexpr auto kDelayTolerance = 5ms;

TEST_F(ReplayTest, AToolSessionRecordedThroughTheTapPrintsTheSameWithTheRepliesAtTheirDelays) {
    const std::vector<std::vector<std::string>> session = {
        {"info"}, {"goto", "546.1"}, {"where"}, {"move", "30000", "--wait"}, {"position"},
        {"status"}, {"home"}, {"--node", "2", "home"}, {"info", "--listing"}};
    std::vector<ToolStep> live;
    {
        Served sim({"--reply-delay", "40", "--speed", "200000", "--homing-ms", "500"});
        ASSERT_FALSE(sim.Device().empty());
        TapProcess tap({"--port", sim.Device(), "--trace", Path("recorded.trace")});
        ASSERT_FALSE(tap.Device().empty()) << tap.Errors();
        live = RunSession(tap.Device(), session);
        EXPECT_EQ(tap.Stop(SIGTERM), 0) << tap.Errors();
    }
    // A session with a failure in it: the controller on another node gives
    // no answer.
    ASSERT_EQ(live[7].status, 1) << live[7];
    for (std::size_t k = 0; k < live.size(); ++k) {
        if (k != 7) {
            ASSERT_EQ(live[k].status, 0) << live[k];
        }
    }

    Served replay({"--replay", Path("recorded.trace"), "--link", Path("port"), "--trace", Path("replayed.trace")});
    ASSERT_EQ(replay.Device().empty(), false);
    const std::vector<ToolStep> replayed = RunSession(Path("port"), session);
    // Followed to the end and closed: it ends by itself, with nothing to say.
    EXPECT_EQ(replay.Wait(), 0) << replay.Errors();
    EXPECT_EQ(replay.Errors(), "");
    EXPECT_FALSE(fs::exists(fs::symlink_status(Path("port"))));
    ASSERT_EQ(replayed.size(), live.size());
    for (std::size_t k = 0; k < live.size(); ++k) EXPECT_EQ(replayed[k], live[k]);

    const std::vector<Reply> recorded = Replies(ReadTraceLines(Path("recorded.trace")));
    const std::vector<Reply> sent = Replies(ReadTraceLines(Path("replayed.trace")));
    ASSERT_EQ(sent.size(), recorded.size());
    ASSERT_GT(recorded.size(), 20u);
    std::chrono::nanoseconds largest{};
    for (std::size_t k = 0; k < recorded.size(); ++k) {
        EXPECT_EQ(sent[k].bytes, recorded[k].bytes) << "reply " << k;
        const auto difference = std::chrono::abs(sent[k].delay - recorded[k].delay);
        largest = std::max(largest, difference);
        EXPECT_LE(difference, kDelayTolerance)
            << "reply " << k << " (" << zarnex::line::EscapeBytes(recorded[k].bytes.substr(0, 20)) << "): recorded "
            << zarnex::line::TraceSeconds(recorded[k].delay) << " s after its command, replayed "
            << zarnex::line::TraceSeconds(sent[k].delay) << " s";
    }
    std::printf("latency: replay: %zu replies at their recorded delays, the largest difference %.1f ms\n",
                recorded.size(), std::chrono::duration<double, std::milli>(largest).count());
}

// A wavelength move recorded by the simulator's own trace.
std::string RecordGoto(const std::string &trace) {
    Served sim({"--trace", trace, "--speed", "200000"});
    EXPECT_FALSE(sim.Device().empty());
    const ToolRun run = RunTool({"--port", sim.Device(), "goto", "546.1"});
    EXPECT_EQ(run.status, 0) << run.err;
    return run.out;
}

TEST_F(ReplayTest, ASessionThatDepartsGetsNoResultAndTheReplaySaysWhereOnce) {
    const std::string recordedOut = RecordGoto(Path("goto.trace"));
    ASSERT_NE(recordedOut.find("546.1"), std::string::npos) << recordedOut;
    // The trace's move: its first target line, where the tool for 600 will
    // send its own.
    std::size_t line = 0;
    std::string move;
    for (const TraceLine &entry : ReadTraceLines(Path("goto.trace"))) {
        if (entry.event == TraceEvent::kToController && entry.bytes.find("LA") != std::string::npos) {
            line = entry.number;
            move = entry.bytes;
            break;
        }
    }
    ASSERT_NE(line, 0u);

    Served replay({"--replay", Path("goto.trace"), "--link", Path("port")});
    const ToolRun run = RunTool({"--port", Path("port"), "goto", "600", "--timeout", "3"});
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    EXPECT_EQ(run.out, "");  // a failure, never a result
    // Departed, the replay answers nothing more: the approach's wait hears
    // no answer.
    EXPECT_NE(run.err.find("no answer from the controller on " + Path("port") + ", node 1"), std::string::npos)
        << run.err;
    EXPECT_EQ(replay.Wait(), 1);
    // 600 is entry 40 of the built-in table, 58000, approached from 1200 above.
    EXPECT_EQ(replay.Errors(), "zarnex-sim: " + Path("goto.trace") + ":" + std::to_string(line) +
                                   ": departure: expected <- " + zarnex::line::EscapeBytes(move) +
                                   ", came <- 1LA59200\\rM\\r\n");
    EXPECT_FALSE(fs::exists(fs::symlink_status(Path("port"))));
}

TEST_F(ReplayTest, AnEditedForeignIdentifierFailsAsALiveControllerWithItDoes) {
    {
        Served sim({"--trace", Path("info.trace")});
        const ToolRun recorded = RunTool({"--port", sim.Device(), "info"});
        ASSERT_EQ(recorded.status, 0) << recorded.err;
    }
    std::string trace = ReadFile(Path("info.trace"));
    const std::string identifier = "\\rla65610042\\r";
    ASSERT_NE(trace.find(identifier), std::string::npos) << trace;
    trace.replace(trace.find(identifier), identifier.size(), "\\rla12345678\\r");
    std::ofstream(Path("foreign.trace")) << trace;

    ToolRun live;
    {
        Served sim({"--identifier", "12345678"});
        live = RunTool({"--port", sim.Device(), "info"});
    }
    ASSERT_EQ(live.status, 1) << live.err;
    ASSERT_NE(live.err.find("12345678"), std::string::npos) << live.err;

    Served replay({"--replay", Path("foreign.trace")});
    const ToolRun replayed = RunTool({"--port", replay.Device(), "info"});
    EXPECT_EQ(replayed.status, live.status);
    EXPECT_EQ(replayed.out, live.out);
    EXPECT_EQ(replayed.err, live.err);
    EXPECT_EQ(replay.Wait(), 0) << replay.Errors();
}

// A program on the library that waits out a move its own way.
struct Polled {
    int32_t sent = 0;
    std::vector<int> reached;
    std::vector<int32_t> positions;
};

Polled PollMove(const std::string &port, int statusPolls, int morePolls, int positionReads, bool askHoming) {
    Polled polled;
    const int32_t handle = ZARN_OpenConnection(port.c_str());
    if (handle < 0) return polled;
    polled.sent = ZARN_SetPosition(handle, 1, 20000);
    std::this_thread::sleep_for(80ms);  // the move's answer has its time, as the tool gives it
    // Until reached when statusPolls is 0, else that many; then more.
    for (int k = 0; statusPolls == 0 ? polled.reached.empty() || polled.reached.back() != 1 : k < statusPolls; ++k) {
        polled.reached.push_back(ZARN_PositionReached(handle, 1));
        if (k > 100) break;
    }
    for (int k = 0; k < morePolls; ++k) polled.reached.push_back(ZARN_PositionReached(handle, 1));
    if (askHoming) polled.reached.push_back(ZARN_HomingRunActive(handle, 1));
    for (int k = 0; k < positionReads; ++k) polled.positions.push_back(ZARN_GetPosition(handle, 1));
    ZARN_CloseConnection(handle);
    return polled;
}

TEST_F(ReplayTest, AnApplicationThatPollsMoreOrLessOftenIsFollowedAsFarAsTheRulesAllow) {
    // Recorded: the tool's move at a speed that takes a second and a half,
    // waited out with a status query every quarter second.
    {
        Served sim({"--trace", Path("move.trace"), "--speed", "13000"});
        const ToolRun recorded = RunTool({"--port", sim.Device(), "move", "20000", "--wait"});
        ASSERT_EQ(recorded.status, 0) << recorded.err;
    }
    std::size_t recordedPolls = 0;
    for (const TraceLine &entry : ReadTraceLines(Path("move.trace"))) {
        recordedPolls += entry.event == TraceEvent::kToController && entry.bytes == "1GST\r";
    }
    ASSERT_GE(recordedPolls, 5u);

    {
        // More often: two status queries and a position read beyond the
        // recorded ones, each answered as the last one was.
        Served replay({"--replay", Path("move.trace")});
        const Polled polled = PollMove(replay.Device(), 0, 2, 2, false);
        EXPECT_EQ(polled.sent, 1);
        EXPECT_EQ(polled.reached.size(), recordedPolls + 2);
        EXPECT_EQ(std::vector<int>(polled.reached.end() - 3, polled.reached.end()), (std::vector<int>{1, 1, 1}));
        EXPECT_EQ(polled.positions, (std::vector<int32_t>{20000, 20000}));
        EXPECT_EQ(replay.Wait(), 0) << replay.Errors();
    }
    {
        // Less often: the position read after two status queries passes the
        // recorded repeats over, and reads the recorded end of the move.
        Served replay({"--replay", Path("move.trace")});
        const Polled polled = PollMove(replay.Device(), 2, 0, 1, false);
        EXPECT_EQ(polled.reached, (std::vector<int>{0, 0}));
        EXPECT_EQ(polled.positions, std::vector<int32_t>{20000});
        EXPECT_EQ(replay.Wait(), 0) << replay.Errors();
    }
    {
        // Another query in place of a status repeat departs; the homing
        // query and everything after it go unanswered.
        Served replay({"--replay", Path("move.trace")});
        const Polled polled = PollMove(replay.Device(), 2, 0, 1, true);
        EXPECT_EQ(polled.reached, (std::vector<int>{0, 0, 0}));
        EXPECT_EQ(polled.positions, std::vector<int32_t>{0});
        EXPECT_EQ(replay.Wait(), 1);
        EXPECT_NE(replay.Errors().find(": departure: expected <- 1GST\\r, came <- 1GAST\\r\n"), std::string::npos)
            << replay.Errors();
    }
}

TEST_F(ReplayTest, AReplyCutInTwoAndAHungUpLineComeBackAsRecorded) {
    // A raw program on the line, which reads what comes as it comes.
    const auto session = [](const std::string &device) {
        SimPeer peer(device);
        EXPECT_TRUE(peer.IsOpen());
        EXPECT_TRUE(peer.Send("1POS\r"));
        std::string got = peer.ReceiveUntil("\r\n");
        EXPECT_TRUE(peer.Send("1GST\r"));
        got += "|" + peer.ReceiveUntilHangup(5s);
        EXPECT_TRUE(peer.HungUp());
        return got;
    };
    std::string live;
    {
        Served sim({"--trace", Path("cut.trace"), "--reply-pause", "200", "--hangup-after", "2"});
        live = session(sim.Device());
        EXPECT_EQ(sim.Wait(), 0);
    }
    EXPECT_EQ(live, "0\r\n|0000100\r\n");
    Served replay({"--replay", Path("cut.trace"), "--trace", Path("replayed.trace")});
    EXPECT_EQ(session(replay.Device()), live);
    EXPECT_EQ(replay.Wait(), 0) << replay.Errors();

    // The recorded halves, and the hang-up, at their times in both traces.
    const auto halves = [](const std::vector<TraceLine> &lines) {
        std::vector<std::string> shown;
        std::chrono::nanoseconds before{};
        for (const TraceLine &line : lines) {
            if (line.event == TraceEvent::kToApplication || line.event == TraceEvent::kHungUp) {
                const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(line.time - before).count();
                shown.push_back(zarnex::line::EscapeBytes(line.bytes) + (ms >= 150 ? " after a pause" : ""));
            }
            before = line.time;
        }
        return shown;
    };
    const std::vector<std::string> expected = {"0", "\\r\\n after a pause", "0000", "100\\r\\n after a pause",
                                               " after a pause"};
    EXPECT_EQ(halves(ReadTraceLines(Path("cut.trace"))), expected);
    EXPECT_EQ(halves(ReadTraceLines(Path("replayed.trace"))), expected);
}

TEST_F(ReplayTest, AReplyJustBeforeARecordedHangUpReachesThePeerFirst) {
    // The tap saw the reply go out, and the port fail a millisecond later:
    // the application read the reply. At 9600 baud its 9 bytes take longer
    // than that, and the hang-up waits for them.
    std::ofstream(Path("failed.trace")) << "[     0.000] tapping /dev/ttyUSB0 on /dev/pts/4\n"
                                           "[     0.100] a peer opened the line\n"
                                           "[     0.300] <- 1GST\\r\n"
                                           "[     0.301] -> 0000100\\r\\n\n"
                                           "[     0.302] the port failed: the port hung up\n";
    Served replay({"--replay", Path("failed.trace")});
    ASSERT_FALSE(replay.Device().empty()) << replay.Errors();
    SimPeer peer(replay.Device());
    ASSERT_TRUE(peer.IsOpen());
    ASSERT_TRUE(peer.Send("1GST\r"));
    EXPECT_EQ(peer.ReceiveUntilHangup(5s), "0000100\r\n");
    EXPECT_TRUE(peer.HungUp());
    EXPECT_EQ(replay.Wait(), 0) << replay.Errors();
}

TEST_F(ReplayTest, AStopShortOfTheEndSaysWhatWasStillToCome) {
    RecordGoto(Path("goto.trace"));
    Served replay({"--replay", Path("goto.trace")});
    ASSERT_FALSE(replay.Device().empty());
    EXPECT_EQ(replay.Stop(SIGTERM), 1);
    EXPECT_EQ(replay.Errors().rfind("zarnex-sim: stopped short of the trace's end: " + Path("goto.trace") +
                                        ":2: a peer opened the line was still to come\n",
                                    0),
              0u)
        << replay.Errors();
}

struct BadTrace {
    const char *what;
    std::string text;  // written to the file, unless `path` is given
    std::string path;
    std::string error;  // after "zarnex-sim: FILE"
};

TEST_F(ReplayTest, ABadTraceIsRefusedAtStartWithNothingServedAndNoLinkLeft) {
    const std::string open = "[     0.100] a peer opened the line\n";
    const BadTrace cases[] = {
        {"a table file", "# Calibration table\n12000\n13052\n", "",
         ":1: no time stamp: a trace line begins with \"[   seconds] \""},
        {"an edit that broke an escape", open + "[     0.200] <- 1POS\\r\n[     0.240] -> 12\\x4\\r\\n\n", "",
         ":3: '\\x4\\' is no escape (\\r, \\n, \\\\ and \\xNN are)"},
        {"an edit that moved a time back", open + "[     0.200] <- 1POS\\r\n[     0.190] -> 0\\r\\n\n", "",
         ":3: its time 0.190 comes before the 0.200 of the line before: the times of a trace never go back"},
        {"no controller entries", open + "[     0.200] <- 1POS\\r\n", "",
         ": no entry of the controller's (\"-> \" or \"~> \" while a peer has the line): nothing to replay"},
        {"a device", "", "/dev/null", ": not a regular file"},
        {"no file", "", "/nonexistent/session.trace", ": No such file or directory"},
    };
    for (const BadTrace &c : cases) {
        std::string path = c.path;
        if (path.empty()) {
            path = Path("bad.trace");
            std::ofstream(path) << c.text;
        }
        const ToolRun run = RunProgram(ZARNEX_SIM_PATH, {"--replay", path, "--link", Path("port")});
        EXPECT_EQ(run.status, 1) << c.what;
        EXPECT_EQ(run.err, "zarnex-sim: " + path + c.error + "\n") << c.what;
        EXPECT_EQ(run.out, "") << c.what << ": no device was served";
        EXPECT_FALSE(fs::exists(fs::symlink_status(Path("port")))) << c.what;
    }
    // The controller's own options have nothing to say in a replay.
    const std::string good = open + "[     0.200] <- 1POS\\r\n[     0.240] -> 0\\r\\n\n";
    std::ofstream(Path("good.trace")) << good;
    const ToolRun run = RunProgram(ZARNEX_SIM_PATH, {"--replay", Path("good.trace"), "--noise", "100"});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err.rfind("zarnex-sim: --noise does not go with --replay: the trace holds what the controller does\n",
                            0),
              0u)
        << run.err;
    // Nor may the replay's own trace empty the recording it replays.
    const ToolRun over = RunProgram(ZARNEX_SIM_PATH, {"--replay", Path("good.trace"), "--trace", Path("good.trace")});
    EXPECT_EQ(over.status, 1);
    EXPECT_EQ(over.err, "zarnex-sim: " + Path("good.trace") + ": the replay's own trace would overwrite the trace it "
                                                             "replays; give it a file of its own\n");
    EXPECT_EQ(ReadFile(Path("good.trace")), good);
}

}  // namespace
