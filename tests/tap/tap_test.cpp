// `zarnex tap` between the library and the simulated controller: the same
// results as on the controller's own line, a trace with every byte in order,
// programs that come and go, the release of both sides at the end, and the
// time a chunk takes through the tap.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "pty_peer.h"
#include "sim/simulator.h"
#include "tap_process.h"
#include "typical_sequence.h"
#include "zarnexlib.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using zarnex::sim::Options;

// The simulated controller with its own trace kept, the independent record of
// what crossed its line.
class TracedSimulator {
public:
    explicit TracedSimulator(Options options) {
        options.trace = true;
        options.traceSink = [this](std::string_view line) {
            std::lock_guard lock(mutex_);
            lines_.emplace_back(line);
        };
        simulator_ = std::make_unique<zarnex::sim::Simulator>(std::move(options));
        std::string error;
        EXPECT_TRUE(simulator_->Start(error)) << error;
    }
    const std::string &Path() const { return simulator_->DevicePath(); }
    void Stop() { simulator_->Stop(); }
    std::vector<TraceEntry> Trace() {
        std::lock_guard lock(mutex_);
        return ParseTrace(lines_);
    }

private:
    std::mutex mutex_;
    std::vector<std::string> lines_;
    std::unique_ptr<zarnex::sim::Simulator> simulator_;
};

class TapTest : public testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("zarnex-tap-" + std::to_string(getpid()) + "-" +
                                            testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string Path(const std::string &name) const { return (dir_ / name).string(); }

    fs::path dir_;
};

Options Paced() {
    Options options;  // 9600 baud: the listing takes most of a second
    options.speed = 200000.0;
    options.homingMs = 500;
    return options;
}

// The bytes of every entry with one of `arrows`, in the trace's order.
std::string Stream(const std::vector<TraceEntry> &entries, std::initializer_list<const char *> arrows) {
    std::string bytes;
    for (const TraceEntry &entry : entries) {
        if (std::any_of(arrows.begin(), arrows.end(), [&](const char *a) { return entry.arrow == a; })) {
            bytes += entry.bytes;
        }
    }
    return bytes;
}

// Whether `merged` is `a` and `b` interleaved, each in its own order: the
// replies and the noise bytes that broke into them, as they met on the line.
bool Interleaves(const std::string &merged, const std::string &a, const std::string &b) {
    if (merged.size() != a.size() + b.size()) return false;
    // reach[j]: the first i + j bytes of merged are a[0, i) and b[0, j).
    std::vector<bool> reach(b.size() + 1, false);
    for (size_t i = 0; i <= a.size(); ++i) {
        for (size_t j = 0; j <= b.size(); ++j) {
            if (i == 0 && j == 0) {
                reach[0] = true;
                continue;
            }
            const char next = merged[i + j - 1];
            const bool fromA = i > 0 && reach[j] && a[i - 1] == next;
            const bool fromB = j > 0 && reach[j - 1] && b[j - 1] == next;
            reach[j] = fromA || fromB;
        }
    }
    return reach[b.size()];
}

bool Seconds(const std::vector<TraceEntry> &entries) {
    for (size_t k = 1; k < entries.size(); ++k) {
        if (entries[k].seconds < entries[k - 1].seconds) return false;
    }
    return !entries.empty();
}

TEST_F(TapTest, TypicalSequenceGivesTheSameResultsAndTheTraceHoldsEveryByte) {
    TracedSimulator direct(Paced());
    const SequenceResults expected = RunTypicalSequence(direct.Path());
    ASSERT_GE(expected.opened, 0);
    ASSERT_EQ(expected.deviceData, 1);

    TracedSimulator controller(Paced());
    TapProcess tap({"--port", controller.Path(), "--trace", Path("trace")});
    ASSERT_FALSE(tap.Device().empty()) << tap.Errors();
    const SequenceResults through = RunTypicalSequence(tap.Device());
    EXPECT_EQ(Describe(through), Describe(expected));
    EXPECT_TRUE(through == expected);
    EXPECT_EQ(tap.Stop(SIGTERM), 0) << tap.Errors();

    const std::vector<TraceEntry> traced = ParseTrace(ReadLines(Path("trace")));
    const std::vector<TraceEntry> served = controller.Trace();
    const std::string commands = Stream(served, {"<-"});
    const std::string replies = Stream(served, {"->"});
    ASSERT_NE(commands.find("1GPROGSEQ\r"), std::string::npos);
    ASSERT_NE(replies.find("la65610042\r"), std::string::npos);
    EXPECT_EQ(Stream(traced, {"<-"}), commands);
    EXPECT_EQ(Stream(traced, {"->"}), replies);
    EXPECT_TRUE(Seconds(traced));
    // Each reply stands after the command it answers.
    const auto first = [&](const std::string &text) {
        return std::find_if(traced.begin(), traced.end(), [&](const TraceEntry &e) { return e.bytes.find(text) != std::string::npos; });
    };
    EXPECT_LT(first("1VER\r"), first("MCTRL 3050 V2.31\r\n"));
    EXPECT_LT(first("1GPROGSEQ\r"), first("PRG 1 CALIBRATION\r"));
    EXPECT_EQ(traced.front().text, "tapping " + controller.Path() + " on " + tap.Device());
    EXPECT_EQ(traced.back().text, "stopped");
}

// A noise byte every 1.5 s and every reply 150 ms late. The calls are timed
// from the open, so that on both roads the late "OK" lands before the first
// position query and the first noise byte between the two queries, where the
// second query's discard drops it.
struct NoisyRun {
    int32_t sent = 0;
    int32_t first = 0;
    int32_t second = 0;
    bool operator==(const NoisyRun &) const = default;
};

NoisyRun RunNoisy(const std::string &path) {
    NoisyRun run;
    const auto opened = Clock::now();
    const int32_t port = ZARN_OpenConnection(path.c_str());
    if (port < 0) return run;
    run.sent = ZARN_SetPosition(port, 1, 700);
    std::this_thread::sleep_until(opened + 600ms);
    run.first = ZARN_GetPosition(port, 1);
    std::this_thread::sleep_until(opened + 1800ms);
    run.second = ZARN_GetPosition(port, 1);
    ZARN_CloseConnection(port);
    return run;
}

TEST_F(TapTest, NoiseAndLateRepliesPassUnchanged) {
    Options options;
    options.instant = true;
    options.speed = 500000.0;
    options.replyDelayMs = 150;
    options.noiseMs = 1500;

    TracedSimulator direct(options);
    const NoisyRun expected = RunNoisy(direct.Path());
    ASSERT_EQ(expected, (NoisyRun{1, 700, 700}));

    TracedSimulator controller(options);
    TapProcess tap({"--port", controller.Path(), "--trace", Path("trace")});
    ASSERT_FALSE(tap.Device().empty()) << tap.Errors();
    EXPECT_EQ(RunNoisy(tap.Device()), expected);
    EXPECT_EQ(tap.Stop(SIGINT), 0) << tap.Errors();

    const std::vector<TraceEntry> traced = ParseTrace(ReadLines(Path("trace")));
    const std::vector<TraceEntry> served = controller.Trace();
    const std::string noise = Stream(served, {"~>"});
    ASSERT_FALSE(noise.empty());
    EXPECT_EQ(Stream(traced, {"<-"}), Stream(served, {"<-"}));
    EXPECT_TRUE(Interleaves(Stream(traced, {"->"}), Stream(served, {"->"}), noise))
        << "the tap's replies and noise: " << Stream(traced, {"->"});
    // The noise byte that came while the library had the line reached it.
    const bool passed = std::any_of(traced.begin(), traced.end(), [&](const TraceEntry &e) {
        return e.arrow == "->" && e.remark.empty() && e.bytes == noise.substr(0, 1);
    });
    EXPECT_TRUE(passed);
}

// Waits until the trace file holds `count` entries that `match`, at most
// `timeout`; answers whether it does. The tap writes each entry out as it
// ends, so the trace says when an open, a close or a dropped reply has been
// seen, without a guess at how long that takes.
template <typename Match>
bool TraceHolds(const std::string &file, size_t count, Match match, std::chrono::milliseconds timeout = 10s) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        const std::vector<TraceEntry> entries = ParseTrace(ReadLines(file));
        if (static_cast<size_t>(std::count_if(entries.begin(), entries.end(), match)) >= count) return true;
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(5ms);
    }
}

bool Opened(const TraceEntry &e) { return e.text == "a peer opened the line"; }
bool Closed(const TraceEntry &e) { return e.text == "the peer closed the line"; }
bool Dropped(const TraceEntry &e) { return e.remark == "(no program has the line, dropped)"; }

TEST_F(TapTest, ProgramsComeAndGoWhileThePortStaysHeld) {
    Options options;
    options.instant = true;
    options.speed = 500000.0;
    options.replyDelayMs = 300;
    TracedSimulator controller(options);
    TapProcess tap({"--port", controller.Path(), "--link", Path("port"), "--trace", Path("trace")});
    ASSERT_FALSE(tap.Device().empty()) << tap.Errors();
    EXPECT_EQ(fs::read_symlink(Path("port")), tap.Device());

    // The first program moves and leaves before the late "OK"s come.
    int32_t port = ZARN_OpenConnection(Path("port").c_str());
    ASSERT_GE(port, 0);
    EXPECT_EQ(ZARN_SetPosition(port, 1, 1234), 1);
    EXPECT_EQ(ZARN_CloseConnection(port), 1);
    EXPECT_EQ(ZARN_OpenConnection(controller.Path().c_str()), -1);  // the tap holds the port
    const std::string trace = Path("trace");
    ASSERT_TRUE(TraceHolds(trace, 1, Closed));
    ASSERT_TRUE(TraceHolds(trace, 1, Dropped)) << "the late answers came while no program had the line";

    // The next one finds its input queue empty, and the controller where the
    // first one left it. Each open and close is seen by the tap before the
    // next, or a close and an open at once would look like one program.
    const int raw = open(Path("port").c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(raw, 0);
    ASSERT_TRUE(TraceHolds(trace, 2, Opened));
    int waiting = -1;
    EXPECT_EQ(ioctl(raw, FIONREAD, &waiting), 0);
    EXPECT_EQ(waiting, 0);
    close(raw);
    ASSERT_TRUE(TraceHolds(trace, 2, Closed));
    port = ZARN_OpenConnection(Path("port").c_str());
    ASSERT_GE(port, 0);
    ASSERT_TRUE(TraceHolds(trace, 3, Opened));
    EXPECT_EQ(ZARN_GetPosition(port, 1), 1234);
    EXPECT_EQ(ZARN_CloseConnection(port), 1);
    ASSERT_TRUE(TraceHolds(trace, 3, Closed));
    EXPECT_EQ(tap.Stop(SIGTERM), 0) << tap.Errors();

    const std::vector<TraceEntry> traced = ParseTrace(ReadLines(trace));
    const auto dropped = std::find_if(traced.begin(), traced.end(), Dropped);
    ASSERT_NE(dropped, traced.end());
    EXPECT_EQ(dropped->bytes, "OK\r\nOK\r\n");
    EXPECT_EQ(std::count_if(traced.begin(), traced.end(), Opened), 3);
    EXPECT_EQ(std::count_if(traced.begin(), traced.end(), Closed), 3);
}

TEST_F(TapTest, ASignalEndsTheTapAndReleasesBothSides) {
    for (const int signal : {SIGINT, SIGTERM}) {
        TracedSimulator controller(Paced());
        TapProcess tap({"--port", controller.Path(), "--link", Path("port")});
        ASSERT_FALSE(tap.Device().empty()) << tap.Errors();
        const int32_t application = ZARN_OpenConnection(tap.Device().c_str());
        ASSERT_GE(application, 0);
        EXPECT_EQ(ZARN_SetPosition(application, 1, 10), 1);
        EXPECT_EQ(ZARN_OpenConnection(controller.Path().c_str()), -1);

        EXPECT_EQ(tap.Stop(signal), 0) << signal << tap.Errors();
        // A tap has no steps to stop after: it says what it does.
        EXPECT_NE(tap.Errors().find("zarnex: stopping the tap: the application's line is hung up and the port "
                                    "released"),
                  std::string::npos)
            << tap.Errors();
        EXPECT_EQ(tap.Errors().find("current step"), std::string::npos) << tap.Errors();
        // The application's line hangs up; the port is free again.
        EXPECT_EQ(ZARN_SetPosition(application, 1, 20), -1) << signal;
        ZARN_CloseConnection(application);
        EXPECT_FALSE(fs::exists(fs::symlink_status(Path("port")))) << signal;
        const int32_t port = ZARN_OpenConnection(controller.Path().c_str());
        EXPECT_GE(port, 0) << signal;
        if (port >= 0) ZARN_CloseConnection(port);
    }
}

TEST_F(TapTest, APortThatHangsUpEndsTheTap) {
    TracedSimulator controller(Paced());
    TapProcess tap({"--port", controller.Path()});
    ASSERT_FALSE(tap.Device().empty()) << tap.Errors();
    controller.Stop();
    EXPECT_EQ(tap.Stop(0), 1);
    EXPECT_NE(tap.Errors().find("hung up"), std::string::npos) << tap.Errors();
}

TEST_F(TapTest, WithoutAUsablePortNothingIsServed) {
    TracedSimulator controller(Paced());
    const int32_t holder = ZARN_OpenConnection(controller.Path().c_str());
    ASSERT_GE(holder, 0);
    const struct {
        std::vector<std::string> args;
        int status;
        const char *error;
    } cases[] = {
        {{}, 2, "give --port PORT"},
        {{"--port", Path("no-such-port")}, 1, "ZARN_OpenConnection answered -1"},
        {{"--port", controller.Path()}, 1, "ZARN_OpenConnection answered -1"},  // in use
        {{"--port", controller.Path(), "--trace", Path("no-dir/trace")}, 1, "no-dir/trace"},
    };
    for (const auto &c : cases) {
        TapProcess tap(c.args);
        EXPECT_EQ(tap.Device(), "") << c.error;
        EXPECT_EQ(tap.Stop(0), c.status) << c.error;
        EXPECT_NE(tap.Errors().find(c.error), std::string::npos) << tap.Errors();
    }
    ZARN_CloseConnection(holder);
}

// The time from a chunk's write on one side to its arrival on the other, in
// microseconds: through the tap (two pseudo-terminals and the tap between)
// and, for comparison, across one pseudo-terminal. Measured and shown, not
// judged: the target is under a millisecond.
struct Latency {
    std::vector<double> us;
    bool unchanged = true;
};

bool ReadExactly(int fd, std::string &got, size_t count) {
    const auto deadline = Clock::now() + 2s;
    char buffer[256];
    while (got.size() < count && Clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        const ssize_t n = read(fd, buffer, std::min(sizeof buffer, count - got.size()));
        if (n > 0) got.append(buffer, static_cast<size_t>(n));
    }
    return got.size() == count;
}

Latency Measure(int from, int to, int chunks) {
    Latency latency;
    for (int k = 0; k < chunks; ++k) {
        std::string chunk = "1POS\r\n";
        chunk += static_cast<char>(k);
        chunk += static_cast<char>(0xFF - k);
        const auto start = Clock::now();
        if (write(from, chunk.data(), chunk.size()) != static_cast<ssize_t>(chunk.size())) latency.unchanged = false;
        std::string got;
        latency.unchanged = ReadExactly(to, got, chunk.size()) && got == chunk && latency.unchanged;
        latency.us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        std::this_thread::sleep_for(2ms);  // one chunk at a time, as a command and its reply
    }
    return latency;
}

std::string Summary(std::vector<double> us) {
    std::sort(us.begin(), us.end());
    char text[160];
    std::snprintf(text, sizeof text, "median %7.1f us, 99th percentile %7.1f us, max %7.1f us (%zu chunks)",
                  us[us.size() / 2], us[us.size() * 99 / 100], us.back(), us.size());
    return text;
}

// A line without software flow control, as the instrument's is: the chunks
// carry every byte value, XON and XOFF among them.
void NoFlowControl(const PtyPeer &peer) {
    termios tio{};
    tcgetattr(peer.Slave(), &tio);
    cfmakeraw(&tio);
    tcsetattr(peer.Slave(), TCSANOW, &tio);
}

TEST_F(TapTest, LatencyPerChunkIsMeasured) {
    constexpr int kChunks = 300;
    PtyPeer instrument;  // the test plays the instrument on the master
    NoFlowControl(instrument);
    TapProcess tap({"--port", instrument.Path()});
    ASSERT_FALSE(tap.Device().empty()) << tap.Errors();
    const int32_t application = ZARN_OpenConnection(tap.Device().c_str());
    ASSERT_GE(application, 0);
    // Measured once the tap has the application on its line: until then it
    // drops what the instrument sends. A byte that comes through from the
    // application's side shows it (a POSIX handle is the descriptor).
    std::string probe;
    ASSERT_EQ(write(application, "?", 1), 1);
    ASSERT_TRUE(ReadExactly(instrument.Master(), probe, 1));

    const Latency toApplication = Measure(instrument.Master(), application, kChunks);
    const Latency toInstrument = Measure(application, instrument.Master(), kChunks);
    EXPECT_TRUE(toApplication.unchanged);
    EXPECT_TRUE(toInstrument.unchanged);

    PtyPeer direct;
    NoFlowControl(direct);
    const int32_t plain = ZARN_OpenConnection(direct.Path().c_str());
    ASSERT_GE(plain, 0);
    const Latency oneLine = Measure(direct.Master(), plain, kChunks);
    EXPECT_TRUE(oneLine.unchanged);

    std::cout << "latency: zarnex tap, instrument to application: " << Summary(toApplication.us) << "\n"
              << "latency: zarnex tap, application to instrument: " << Summary(toInstrument.us) << "\n"
              << "latency: one pseudo-terminal and no tap:        " << Summary(oneLine.us) << "\n";
    ZARN_CloseConnection(plain);
    ZARN_CloseConnection(application);
    EXPECT_EQ(tap.Stop(SIGTERM), 0) << tap.Errors();
}

}  // namespace
