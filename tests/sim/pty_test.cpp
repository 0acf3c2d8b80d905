// The simulator on a real pseudo-terminal, in this process, with instant
// pacing. Waits are bounded by generous time-outs and never measured.
#include <gtest/gtest.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <vector>

#include "sim/simulator.h"
#include "sim_peer.h"

namespace zarnex::sim {
namespace {

using std::chrono::seconds;

// Collects the trace, so that a test can wait for what the simulator saw.
class TraceLog {
public:
    void Attach(Options &options) {
        options.trace = true;
        options.traceSink = [this](std::string_view line) {
            std::lock_guard lock(mutex_);
            lines_.emplace_back(line);
            changed_.notify_all();
        };
    }
    bool WaitFor(const std::string &text) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, seconds(5), [&] { return Holds(text); });
    }
    bool Contains(const std::string &text) {
        std::lock_guard lock(mutex_);
        return Holds(text);
    }

private:
    bool Holds(const std::string &text) const {
        for (const std::string &line : lines_) {
            if (line.find(text) != std::string::npos) return true;
        }
        return false;
    }
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> lines_;
};

Options Instant() {
    Options options;
    options.instant = true;
    return options;
}

TEST(PtyTest, AnswersAPeerThatSetsNothingAndTracesBothWays) {
    TraceLog trace;
    Options options = Instant();
    trace.Attach(options);
    Simulator simulator(options);
    std::string error;
    ASSERT_TRUE(simulator.Start(error)) << error;

    SimPeer peer(simulator.DevicePath());
    ASSERT_TRUE(peer.IsOpen());
    ASSERT_TRUE(peer.Send("1POS\r"));
    // Raw from the start: no echo of the command, carriage returns unchanged.
    EXPECT_EQ(peer.ReceiveUntil("\r\n"), "0\r\n");
    ASSERT_TRUE(peer.Send("1LA750\rM\r"));
    EXPECT_EQ(peer.ReceiveUntil("OK\r\nOK\r\n"), "OK\r\nOK\r\n");

    EXPECT_TRUE(trace.Contains("<- 1POS\\r"));
    EXPECT_TRUE(trace.WaitFor("-> 0\\r\\n"));
    EXPECT_TRUE(trace.Contains("<- M\\r"));
}

TEST(PtyTest, ReopenedLineStartsCleanAndIsServed) {
    TraceLog trace;
    Options options = Instant();
    trace.Attach(options);
    char link[] = "/tmp/zarnex-sim-link-XXXXXX";
    ASSERT_NE(mkdtemp(link), nullptr);
    options.link = std::string(link) + "/port";
    Simulator simulator(options);
    std::string error;
    ASSERT_TRUE(simulator.Start(error)) << error;

    {
        SimPeer first(options.link);
        ASSERT_TRUE(first.IsOpen());
        ASSERT_TRUE(first.Send("1POS\r"));
        ASSERT_TRUE(trace.WaitFor("-> 0\\r\\n"));
    }  // closed without reading the reply
    ASSERT_TRUE(trace.WaitFor("the peer closed the line"));

    SimPeer second(options.link);
    ASSERT_TRUE(second.IsOpen());
    ASSERT_TRUE(second.Send("1VER\r"));
    EXPECT_EQ(second.ReceiveUntil("\r\n"), "MCTRL 3050 V2.31\r\n") << "the first peer's reply must be gone";
    second.Close();

    simulator.Stop();
    EXPECT_NE(access(options.link.c_str(), F_OK), 0) << "the link outlived the simulator";
    rmdir(link);
}

struct HangupCase {
    const char *name;
    void (*configure)(Options &);
    int hangupAfter;
    const char *sent;
    const char *received;  // everything until the line hangs up
};

void PrintTo(const HangupCase &c, std::ostream *out) { *out << c.name; }

class PtyHangupTest : public testing::TestWithParam<HangupCase> {};

TEST_P(PtyHangupTest, ServesTheSetNumberOfCommandsThenHangsUp) {
    const HangupCase &c = GetParam();
    Options options = Instant();
    options.hangupAfter = c.hangupAfter;
    c.configure(options);
    Simulator simulator(options);
    std::string error;
    ASSERT_TRUE(simulator.Start(error)) << error;
    const std::string path = simulator.DevicePath();

    SimPeer peer(path);
    ASSERT_TRUE(peer.IsOpen());
    ASSERT_TRUE(peer.Send(c.sent));
    EXPECT_EQ(peer.ReceiveUntilHangup(), c.received);
    EXPECT_TRUE(peer.HungUp());
    EXPECT_TRUE(simulator.WaitUntilStopped(seconds(5)));
    peer.Close();
    EXPECT_NE(access(path.c_str(), F_OK), 0) << "the device outlived the hang-up";
}

INSTANTIATE_TEST_SUITE_P(
    Faults, PtyHangupTest,
    testing::Values(
        HangupCase{"Plain", [](Options &) {}, 2, "1POS\r1VER\r", "0\r\nMCTRL 3050 V2.31\r\n"},
        HangupCase{"CountsLinesNotWrites", [](Options &) {}, 1, "1POS\r1VER\r", "0\r\n"},
        HangupCase{"MoveIsTwoLines", [](Options &) {}, 2, "1LA5\rM\r1POS\r", "OK\r\nOK\r\n"},
        HangupCase{"NoOk", [](Options &o) { o.ok = false; }, 3, "1LA5\rM\r1GAST\r", "0000\r\n"},
        HangupCase{"NoReply", [](Options &o) { o.noReply = true; }, 2, "1POS\r1VER\r", ""},
        HangupCase{"OtherNodeIgnoredButCounted", [](Options &o) { o.node = 2; }, 2, "1POS\r2GST\r",
                   "0000100\r\n"},
        HangupCase{"DelayedReplyArrivesWhole", [](Options &o) { o.replyDelayMs = 30; }, 1, "1VER\r",
                   "MCTRL 3050 V2.31\r\n"},
        HangupCase{"PausedReplyArrivesWhole", [](Options &o) { o.replyPauseMs = 30; }, 1, "1GST\r",
                   "0000100\r\n"}),
    [](const testing::TestParamInfo<HangupCase> &info) { return std::string(info.param.name); });

TEST(PtyTest, NoiseArrivesUnasked) {
    Options options = Instant();
    options.noiseMs = 2;
    Simulator simulator(options);
    std::string error;
    ASSERT_TRUE(simulator.Start(error)) << error;
    SimPeer peer(simulator.DevicePath());
    ASSERT_TRUE(peer.IsOpen());

    std::string noise;
    const auto deadline = std::chrono::steady_clock::now() + seconds(5);
    while (noise.size() < 3 && std::chrono::steady_clock::now() < deadline) {
        noise += peer.ReceiveUntil("", std::chrono::milliseconds(50));
    }
    EXPECT_GE(noise.size(), 3u);
}

}  // namespace
}  // namespace zarnex::sim

namespace zarnex::sim {
namespace {

// The table file is read with the same bounds as the tool's: a device is
// refused at once rather than read without end.
TEST(PtyTest, TableFileThatIsADeviceIsRefusedAtStart) {
    Options options = Instant();
    options.table_file = "/dev/zero";
    Simulator simulator(options);
    std::string error;
    EXPECT_FALSE(simulator.Start(error));
    EXPECT_NE(error.find("/dev/zero: not a regular file"), std::string::npos) << error;
    EXPECT_FALSE(simulator.Serving());
}

// A peer that writes a line far longer than any command and never ends it
// gets one unknown-command answer, and the next line is served as usual.
TEST(PtyTest, OverlongLineIsAnsweredOnceAndTheRestDropped) {
    Simulator simulator(Instant());
    std::string error;
    ASSERT_TRUE(simulator.Start(error)) << error;
    SimPeer peer(simulator.DevicePath());
    ASSERT_TRUE(peer.IsOpen());
    // 1 MB, written as fast as the line takes it.
    const std::string piece(256, 'Z');
    std::string got;
    for (int sent = 0; sent < 4096;) {
        if (peer.Send(piece)) ++sent;
        got += peer.ReceiveUntil("", std::chrono::milliseconds(1));
    }
    got += peer.ReceiveUntil("?\r\n", seconds(5));
    EXPECT_EQ(got, "?\r\n");
    // The answer comes at the line's 256th byte; the rest of the megabyte may
    // still fill the line's queue then.
    ASSERT_TRUE(peer.SendAll("\r1POS\r"));
    EXPECT_EQ(peer.ReceiveUntil("\r\n"), "0\r\n");
}

}  // namespace
}  // namespace zarnex::sim
