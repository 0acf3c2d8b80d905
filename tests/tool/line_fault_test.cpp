// The tool on a line that dies, a controller that stays silent or is slow,
// a listing spoiled by noise, a port the user may not open, and the user's
// own terminal named as the port: none of these reads as a result.
#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <utmp.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "run_tool.h"
#include "scripted_controller.h"

namespace {

namespace fs = std::filesystem;

constexpr int kStartMs = 10000;
constexpr int kEndMs = 60000;

bool Contains(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

// The tool's in-process simulator with `options`, then the command.
std::vector<std::string> SimWith(const std::string &options, std::vector<std::string> args) {
    const std::vector<std::string> sim = {"--sim", "--sim-options", options};
    args.insert(args.begin(), sim.begin(), sim.end());
    return args;
}

class LineFaultTest : public testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("zarnex-line-" + std::to_string(getpid()) + "-" +
                testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
    }
    void TearDown() override {
        StopSimulator();
        fs::remove_all(dir_);
    }

    // zarnex-sim as a process of its own, on a link in the test's directory,
    // so that the test can kill it under the tool.
    void StartSimulator(std::vector<std::string> options) {
        options.insert(options.end(), {"--link", Port()});
        simulator_ = Start(ZARNEX_SIM_PATH, options, false);
        std::string device;
        ASSERT_TRUE(ReadLines(simulator_.out, device, 1, kStartMs)) << "the simulator did not start";
    }
    void KillSimulatorAfter(int ms) {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        kill(simulator_.pid, SIGKILL);
    }
    void StopSimulator() {
        if (simulator_.pid <= 0) return;
        kill(simulator_.pid, SIGTERM);
        std::string out, err;
        Finish(simulator_, out, err, kEndMs);
    }
    std::string Port() const { return (dir_ / "port").string(); }
    std::string TableFile() const {
        // The simulator's built-in table.
        const fs::path path = dir_ / "instrument.table";
        std::ofstream out(path);
        for (long k = 0; k < 81; ++k) out << 12000 + 1050 * k + 5 * k * k / 2 << "\n";
        return path.string();
    }

    fs::path dir_;
    RunningChild simulator_;
};

// A line that dies during a wait ends the command with the line gone, never
// with a result: the homing run (which a dead line answers "not active", the
// very answer that ends it) and a raw move waited out.
TEST_F(LineFaultTest, ALineThatDiesDuringAWaitIsGone) {
    const struct {
        const char *name;
        std::vector<std::string> simOptions;
        std::vector<std::string> command;
        int killAfterMs;
    } cases[] = {
        {"homing", {"--homing-ms", "4000"}, {"home", "--timeout", "30"}, 1500},
        {"move", {"--speed", "20000"}, {"move", "2000000", "--wait", "--timeout", "30"}, 1000},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        StartSimulator(c.simOptions);
        std::vector<std::string> args = {"--port", Port()};
        args.insert(args.end(), c.command.begin(), c.command.end());
        RunningChild tool = Start(ZARNEX_TOOL_PATH, args, false);
        KillSimulatorAfter(c.killAfterMs);
        std::string out, err;
        EXPECT_EQ(Finish(tool, out, err, kEndMs), 1) << err;
        EXPECT_EQ(out, "") << "no result";
        EXPECT_TRUE(Contains(err, "zarnex: the line to " + Port() + " is gone")) << err;
        EXPECT_FALSE(Contains(err, "did not end within")) << err;
        StopSimulator();
    }
}

// A controller that answers nothing: every wait and every reading fails in
// the same words, naming the port and the node, long before any time-out.
TEST_F(LineFaultTest, ASilentControllerIsNoAnswer) {
    const std::string table = TableFile();
    const struct {
        std::string simOptions;
        std::vector<std::string> command;
        std::string node;
    } cases[] = {
        {"--no-reply", {"position"}, "1"},
        {"--no-reply", {"status"}, "1"},
        {"--no-reply", {"move", "100", "--wait", "--timeout", "60"}, "1"},
        {"--no-reply", {"home", "--timeout", "60"}, "1"},
        {"--no-reply", {"goto", "500", "--table", table, "--timeout", "60"}, "1"},
        // The library's own wavelength move first, with no look at silence.
        {"--no-reply", {"scan", "500", "505", "5", "--table", table, "--timeout", "60"}, "1"},
        {"--no-reply", {"where", "--table", table}, "1"},
        // A controller on another node is silent for this one.
        {"--node 1", {"--node", "7", "position"}, "7"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.simOptions + " " + c.command[0]);
        const ToolRun run = RunTool(SimWith("--instant " + c.simOptions, c.command));
        EXPECT_EQ(run.status, 1) << run.err;
        // A scan's heading comes before its first move: no reading.
        const std::string heading = "     set      read  position  seconds\n";
        EXPECT_TRUE(run.out.empty() || run.out == heading) << "no reading: " << run.out;
        EXPECT_TRUE(Contains(run.err, "no answer from the controller on /dev/")) << run.err;
        EXPECT_TRUE(Contains(run.err, ", node " + c.node)) << run.err;
        EXPECT_FALSE(Contains(run.err, "did not end within")) << run.err;
    }
}

// A controller that answers late, or through noise, is no silent one: its
// late replies take as long as silence does, and noise bytes come unasked.
TEST_F(LineFaultTest, ASlowOrNoisyControllerIsHeard) {
    const struct {
        std::string simOptions;
        std::vector<std::string> command;
        std::string out;
    } cases[] = {
        {"--reply-delay 200", {"position"}, "0\n"},
        {"--reply-delay 200", {"status"}, "position reached: yes\nhoming active: no\n"},
        // Without its answer to the move, which would come after the first
        // status query has dropped the waiting input.
        {"--reply-delay 200 --no-ok", {"move", "30000", "--wait"}, "30000\n"},
        {"--reply-delay 200 --homing-ms 1500", {"home"}, "homed, position 0\n"},
        {"--reply-delay 100", {"home"}, "homed, position 0\n"},
        {"--noise 300", {"position"}, "0\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.simOptions + " " + c.command[0]);
        const ToolRun run = RunTool(SimWith("--instant --speed 20000 " + c.simOptions, c.command));
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, c.out) << run.err;
    }
}

// Noise spoils a listing as it arrives, differently each read: the device
// data is read again after a listing that does not read, up to three times,
// and a failure says how many reads were spoiled.
TEST_F(LineFaultTest, AListingSpoiledByNoiseIsReadAgain) {
    // Listings spoiled, each in another place, as noise spoils them; the
    // reads from `good` on arrive whole.
    const auto spoiledUntil = [](int good) {
        return [good](int read) {
            std::string listing = "PROGSEQ\rla" + std::to_string(kIdentifier) + "\r";
            for (int k = 0; k < 81; ++k) {
                const bool spoiled = read < good && k == 30 + read;
                listing += std::string(spoiled ? "l\xAB" "a" : "la") + std::to_string(Entry(k)) + "\r";
            }
            return listing;
        };
    };
    const struct {
        int good;
        int status;
        std::string says;
    } cases[] = {
        {2, 0, "identifier: 65610042\n"},
        {3, 1, "all 3 reads were spoiled"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.good);
        PtyPeer peer;
        ASSERT_FALSE(peer.Path().empty());
        const ScriptedController controller(peer, "V3050\r\n", spoiledUntil(c.good));
        const ToolRun run = RunTool({"--port", peer.Path(), "info"});
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_TRUE(Contains(c.status == 0 ? run.out : run.err, c.says)) << run.out << run.err;
        const std::vector<std::string> commands = controller.Commands();
        EXPECT_EQ(std::count(commands.begin(), commands.end(), "1GPROGSEQ\r"), 3) << "read three times";
    }

    // The simulator's noise: a listing of its spoils most reads; what is not
    // taken says how many were spoiled.
    const ToolRun noisy = RunTool(SimWith("--noise 300", {"info"}));
    if (noisy.status != 0) {
        EXPECT_TRUE(Contains(noisy.err, "of 3 reads were spoiled") || Contains(noisy.err, "all 3 reads were spoiled"))
            << noisy.err;
    } else {
        EXPECT_TRUE(Contains(noisy.out, "identifier: 65610042\n"));
    }
}

// A device that only root may open gets no advice to join root's group.
TEST_F(LineFaultTest, PermissionAdviceForADeviceOnlyRootMayOpen) {
    if (OtherUser() == geteuid()) GTEST_SKIP() << "needs root, to run the tool as another user";
    int controller = -1, line = -1;
    char name[64];
    ASSERT_EQ(openpty(&controller, &line, name, nullptr, nullptr), 0);
    ASSERT_EQ(chown(name, 0, 0), 0);
    ASSERT_EQ(chmod(name, 0600), 0);
    RunningChild child = Start(ZARNEX_TOOL_PATH, {"--port", name, "position"}, true);
    std::string out, err;
    EXPECT_EQ(Finish(child, out, err, kEndMs), 1);
    EXPECT_TRUE(Contains(err, "cannot open " + std::string(name) + ": permission denied: only root may open it"))
        << err;
    EXPECT_TRUE(Contains(err, "udev rule")) << err;
    EXPECT_FALSE(Contains(err, "adduser")) << err;
    close(line);
    close(controller);
}

// A child on a pseudo-terminal of the test's own, as a user at a terminal
// runs it; the terminal's line settings are read before and after through
// the controlling side, which shares them.
struct TerminalRun {
    int status = -1;
    std::string out;
    termios before{};
    termios after{};
};

TerminalRun RunOnTerminal(const std::vector<std::string> &args,
                          const std::function<void(const std::string &, pid_t)> &watch = nullptr) {
    TerminalRun run;
    int controller = -1, line = -1;
    char name[64];
    if (openpty(&controller, &line, name, nullptr, nullptr) != 0) return run;
    tcgetattr(controller, &run.before);
    std::vector<std::string> expanded;
    for (const std::string &a : args) expanded.push_back(a == "TERMINAL" ? name : a);
    std::vector<char *> argv;
    const std::string program = ZARNEX_TOOL_PATH;
    argv.push_back(const_cast<char *>(program.c_str()));
    for (const std::string &a : expanded) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        close(controller);
        if (login_tty(line) != 0) _exit(126);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(line);
    for (;;) {
        char buffer[4096];
        const ssize_t n = read(controller, buffer, sizeof buffer);
        if (n > 0) {
            run.out.append(buffer, static_cast<size_t>(n));
            if (watch) watch(run.out, child);
        } else if (!(n < 0 && errno == EINTR)) {
            break;  // EIO: the child's side has closed
        }
    }
    int status = 0;
    waitpid(child, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    tcgetattr(controller, &run.after);
    close(controller);
    return run;
}

bool SameSettings(const termios &a, const termios &b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
           cfgetospeed(&a) == cfgetospeed(&b);
}

// The terminal the tool runs in, by its own name, as /dev/tty or as one of
// its standard streams, is refused before it is opened, and keeps its
// settings.
TEST_F(LineFaultTest, TheToolsOwnTerminalIsRefused) {
    for (const std::string port : {"TERMINAL", "/dev/tty", "/dev/stdin", "/dev/stderr"}) {
        SCOPED_TRACE(port);
        const TerminalRun run = RunOnTerminal({"--port", port, "info"});
        EXPECT_EQ(run.status, 1) << run.out;
        EXPECT_TRUE(Contains(run.out, "is the terminal this program runs in")) << run.out;
        EXPECT_FALSE(Contains(run.out, "No Zarnex found")) << "nothing was sent: " << run.out;
        EXPECT_TRUE(SameSettings(run.before, run.after)) << "the terminal's settings changed";
    }
}

// A terminal that is no serial line (another program's pseudo-terminal, a
// console) is given back in the settings it had.
TEST_F(LineFaultTest, ATerminalThatIsNoSerialLineKeepsItsSettings) {
    int controller = -1, line = -1;
    char name[64];
    ASSERT_EQ(openpty(&controller, &line, name, nullptr, nullptr), 0);
    termios before{};
    ASSERT_EQ(tcgetattr(controller, &before), 0);
    ASSERT_NE(before.c_lflag & ICANON, 0u) << "preset: a terminal in its usual mode";
    const ToolRun run = RunTool({"--port", name, "info"});
    EXPECT_EQ(run.status, 1) << run.err;
    termios after{};
    ASSERT_EQ(tcgetattr(controller, &after), 0);
    EXPECT_TRUE(SameSettings(before, after)) << "the terminal was left in the library's settings";
    close(line);
    close(controller);
}

// Ctrl-C during a scan: the interrupt message starts on a line of its own,
// after the progress bar. The signal comes while a point is read back, so
// that the bar is drawn when the scan stops.
TEST_F(LineFaultTest, TheInterruptMessageStartsOnALineOfItsOwn) {
    bool sent = false;
    const TerminalRun run = RunOnTerminal(
        SimWith("--instant --speed 200000 --trace", {"scan", "500", "600", "5"}),
        [&](const std::string &out, pid_t child) {
            // The second position query reads the first point's wavelength
            // back, after the read-back's last look for a stop signal.
            const size_t first = out.find("<- 1POS");
            if (!sent && first != std::string::npos && out.find("<- 1POS", first + 1) != std::string::npos) {
                kill(child, SIGINT);
                sent = true;
            }
        });
    ASSERT_TRUE(sent) << run.out;
    EXPECT_EQ(run.status, 130) << run.out;
    const size_t at = run.out.find("zarnex: interrupted after ");
    ASSERT_NE(at, std::string::npos) << run.out;
    ASSERT_GT(at, 0u);
    EXPECT_EQ(run.out[at - 1], '\n') << run.out.substr(at > 80 ? at - 80 : 0, 200);
}

}  // namespace
