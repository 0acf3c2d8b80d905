// The wavelength exports of the shipped shared object end to end on a real
// pseudo-terminal, with the test playing a controller that reports every
// move reached at once.
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "pty_peer.h"
#include "scripted_controller.h"
#include "zarnexlib.h"

namespace {

TEST(Calibration, TypicalSequenceEndToEnd) {
    PtyPeer peer;
    const int32_t port = ZARN_OpenConnection(peer.Path().c_str());
    ASSERT_GE(port, 0);
    {
        // The block ends the controller before the port is closed and before the peer it was built
        // on is destroyed.
        ScriptedController controller(peer);
        int32_t table[ZARN_TABLE_ENTRIES] = {};
        int32_t identifier = 0;
        // The device data read echoes what it receives to standard output, so the capture has to
        // start before the call.
        testing::internal::CaptureStdout();
        EXPECT_EQ(ZARN_GetDeviceData(port, 1, table, &identifier), 1);
        const std::string echoed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(identifier, kIdentifier);
        for (int k = 0; k < ZARN_TABLE_ENTRIES; ++k) EXPECT_EQ(table[k], Entry(k)) << k;
        EXPECT_EQ(echoed.substr(0, 19), "PROGSEQ\rla65610042\r");
        // The 19 bytes are the two lines above, 8 and 11 with their carriage returns; the 81 table
        // entries follow at 8 bytes each.
        EXPECT_EQ(echoed.size(), 19u + 81u * 8u);

        EXPECT_EQ(ZARN_RunReferenceSequence(port, 1), 1);
        EXPECT_EQ(ZARN_HomingRunActive(port, 1), 0);
        EXPECT_EQ(ZARN_SetWavelength(port, 1, 345.7, table), 1);
        EXPECT_EQ(ZARN_GetPosition(port, 1), 24559);
        // The round trip is not exact: 345.7 is sent to position 24559, which reads back as 345.6.
        EXPECT_EQ(ZARN_GetWavelength(port, 1, table), 345.6);
        EXPECT_EQ(ZARN_PositionReached(port, 1), 1);
        const std::vector<std::string> commands = controller.Commands();
        // The first two commands come from the device data read, then one each from the homing
        // start and the homing query. Setting the wavelength moves to 24559 + 1200 = 25759 first
        // and then to 24559, asking for the status after each M. The last three belong to the
        // position, wavelength and reached queries, in that order.
        const std::vector<std::string> expected = {"1GPROGSEQ\r", "1VER\r", "1GOHOSEQ\r", "1GAST\r",
                                                   "1LA25759\r", "M\r", "1GST\r", "1GST\r",
                                                   "1LA24559\r", "M\r", "1GST\r", "1POS\r",
                                                   "1POS\r", "1GST\r"};
        EXPECT_EQ(commands, expected);
    }
    EXPECT_EQ(ZARN_CloseConnection(port), 1);
}

TEST(Calibration, UnknownControllerIsReportedWithAWarningThatDoesNotWait) {
    PtyPeer peer;
    const int32_t port = ZARN_OpenConnection(peer.Path().c_str());
    ASSERT_GE(port, 0);
    {
        ScriptedController controller(peer, "V9999\r\n");
        int32_t table[ZARN_TABLE_ENTRIES] = {};
        // A value of the test's own, which must still be there after the read has failed.
        int32_t identifier = 7;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        EXPECT_EQ(ZARN_GetDeviceData(port, 1, table, &identifier), -1);
        testing::internal::GetCapturedStdout();
        // The whole of standard error is compared, so any further text there would fail the test
        // too.
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "Warning: No Zarnex found!, Error 1\n");
        EXPECT_EQ(identifier, 7);
    }
    EXPECT_EQ(ZARN_CloseConnection(port), 1);
}

// The library keeps no state and its records belong to each call, so
// several threads may each drive a port of their own at the same time; every
// controller must see exactly its own sequence, and every call its own reply.
// The thread sanitizer build runs this test too.
TEST(Calibration, SeveralThreadsDriveSeveralPortsAtOnce) {
    constexpr int kPorts = 4;
    // Each thread fills one Run, and the main thread checks them after the joins. A port left at
    // -1 marks a thread that stopped at the open.
    struct Run {
        int32_t port = -1;
        int16_t deviceData = 0;
        int32_t identifier = 0;
        bool tableRead = false;
        int16_t homing = 0;
        int16_t moved = 0;
        int32_t position = 0;
        double wavelength = 0;
        int32_t reached = 0;
        int32_t closed = 0;
        std::vector<std::string> commands;
    };
    std::vector<std::unique_ptr<PtyPeer>> peers;
    for (int i = 0; i < kPorts; ++i) peers.push_back(std::make_unique<PtyPeer>());
    // Sized before the threads start and never resized, because each thread keeps a reference to
    // its element.
    std::vector<Run> runs(kPorts);
    // Standard output belongs to the whole process, so one capture covers all the threads.
    testing::internal::CaptureStdout();
    {
        std::vector<std::thread> threads;
        for (int i = 0; i < kPorts; ++i) {
            // The peer and the run are bound by reference to this thread's own elements, while i
            // is copied because the loop goes on changing it.
            threads.emplace_back([&peer = *peers[i], &run = runs[i], i] {
                ScriptedController controller(peer);
                run.port = ZARN_OpenConnection(peer.Path().c_str());
                if (run.port < 0) return;
                int32_t table[ZARN_TABLE_ENTRIES] = {};
                run.deviceData = ZARN_GetDeviceData(run.port, 1, table, &run.identifier);
                run.tableRead = true;
                for (int k = 0; k < ZARN_TABLE_ENTRIES; ++k) run.tableRead &= table[k] == Entry(k);
                run.homing = ZARN_RunReferenceSequence(run.port, 1);
                // A wavelength of each thread's own, so that a crossed reply shows.
                run.moved = ZARN_SetWavelength(run.port, 1, 300.0 + 100.0 * i, table);
                run.position = ZARN_GetPosition(run.port, 1);
                run.wavelength = ZARN_GetWavelength(run.port, 1, table);
                run.reached = ZARN_PositionReached(run.port, 1);
                run.closed = ZARN_CloseConnection(run.port);
                // Copied while the controller still exists; it is destroyed when the lambda ends.
                run.commands = controller.Commands();
            });
        }
        // Joining comes before the results and the captured output are read, and a thread still
        // joinable when the vector is destroyed would end the process.
        for (std::thread &t : threads) t.join();
    }
    const std::string echoed = testing::internal::GetCapturedStdout();
    // The echoes of the threads may interleave in any order, so only the total is compared: 4 *
    // (19 + 648) = 2668 bytes.
    EXPECT_EQ(echoed.size(), kPorts * (19u + 81u * 8u));
    for (int i = 0; i < kPorts; ++i) {
        const Run &run = runs[i];
        // Thread i asks for 300 + 100 * i, which lies exactly on a table entry: 300 on entry 10,
        // 600 on entry 40. That is why the wavelength reads back unchanged below.
        const int32_t target = Entry(10 + 10 * i);
        ASSERT_GE(run.port, 0) << i;
        EXPECT_EQ(run.deviceData, 1) << i;
        EXPECT_EQ(run.identifier, kIdentifier) << i;
        EXPECT_TRUE(run.tableRead) << i;
        EXPECT_EQ(run.homing, 1) << i;
        EXPECT_EQ(run.moved, 1) << i;
        EXPECT_EQ(run.position, target) << i;
        EXPECT_EQ(run.wavelength, 300.0 + 100.0 * i) << i;
        EXPECT_EQ(run.reached, 1) << i;
        EXPECT_EQ(run.closed, 1) << i;
        // The same sequence as for a single port, but without 1GAST, since these threads do not
        // ask whether homing is active. The first move again goes 1200 past the target.
        const std::vector<std::string> expected = {
            "1GPROGSEQ\r", "1VER\r", "1GOHOSEQ\r", "1LA" + std::to_string(target + 1200) + "\r",
            "M\r", "1GST\r", "1GST\r", "1LA" + std::to_string(target) + "\r", "M\r", "1GST\r", "1POS\r",
            "1POS\r", "1GST\r"};
        EXPECT_EQ(run.commands, expected) << i;
    }
}

}  // namespace
