// The shipped shared object on a real pseudo-terminal: opening and closing,
// exclusive use, the line settings after the open, and the raw motion
// commands end to end. A pseudo-terminal forces 8 data bits and drops the
// parity bits on every settings write, so those two are shown by the unit
// tests on the fake platform instead.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>

#include <gtest/gtest.h>

#include "pty_peer.h"
#include "zarnexlib.h"

namespace {

namespace fs = std::filesystem;

// The opposite of what the open sets, and flow-control and stop-bit settings
// the open must keep.
void PresetOpposite(int fd) {
    termios tio{};
    ASSERT_EQ(tcgetattr(fd, &tio), 0);
    cfsetispeed(&tio, B1200);
    cfsetospeed(&tio, B1200);
    tio.c_iflag |= INPCK | ICRNL | IXON | IXOFF;
    tio.c_oflag |= OPOST | ONLCR;
    tio.c_lflag |= ICANON | ECHO;
    tio.c_cflag |= CSTOPB | CRTSCTS;
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 5;
    ASSERT_EQ(tcsetattr(fd, TCSANOW, &tio), 0);
}

TEST(SerialPort, OpenSetsTheLineAndKeepsStopBitsAndFlowControl) {
    PtyPeer peer;
    PresetOpposite(peer.Slave());
    const int32_t port = ZARN_OpenConnection(peer.Path().c_str());
    ASSERT_GE(port, 0);

    termios tio{};
    ASSERT_EQ(tcgetattr(peer.Slave(), &tio), 0);
    EXPECT_EQ(cfgetispeed(&tio), static_cast<speed_t>(B9600));
    EXPECT_EQ(cfgetospeed(&tio), static_cast<speed_t>(B9600));
    EXPECT_EQ(tio.c_iflag & INPCK, 0u);
    EXPECT_NE(tio.c_cflag & CSTOPB, 0u);
    EXPECT_NE(tio.c_cflag & CRTSCTS, 0u);
    EXPECT_EQ(tio.c_iflag & (IXON | IXOFF), static_cast<tcflag_t>(IXON | IXOFF));
    // No line discipline: bytes pass unchanged both ways, reads never wait.
    EXPECT_EQ(tio.c_lflag & (ICANON | ECHO), 0u);
    EXPECT_EQ(tio.c_iflag & ICRNL, 0u);
    EXPECT_EQ(tio.c_oflag & OPOST, 0u);
    EXPECT_EQ(tio.c_cc[VMIN], 0);
    EXPECT_EQ(tio.c_cc[VTIME], 0);
    EXPECT_EQ(ZARN_CloseConnection(port), 1);
}

TEST(SerialPort, ReadRightAfterOpenReturnsAtOnceAndBytesPassUnchanged) {
    PtyPeer peer;
    PresetOpposite(peer.Slave());
    const int32_t port = ZARN_OpenConnection(peer.Path().c_str());
    ASSERT_GE(port, 0);
    // A blocking read on the library's descriptor: with VMIN and VTIME at 0 it
    // returns at once with nothing; the alarm turns a hang into a failure.
    const int flags = fcntl(port, F_GETFL);
    ASSERT_EQ(fcntl(port, F_SETFL, flags & ~O_NONBLOCK), 0);
    signal(SIGALRM, [](int) {});
    alarm(2);
    char buffer[16];
    EXPECT_EQ(read(port, buffer, sizeof buffer), 0);
    alarm(0);

    peer.Send("1\r2\n");
    usleep(50 * 1000);
    ASSERT_EQ(read(port, buffer, sizeof buffer), 4);
    EXPECT_EQ(std::string(buffer, 4), "1\r2\n");
    ASSERT_EQ(fcntl(port, F_SETFL, flags), 0);
    EXPECT_EQ(ZARN_CloseConnection(port), 1);
}

// Whether the terminal refuses further opens by anyone but root.
int Exclusive(int fd) {
    int exclusive = -1;
    return ioctl(fd, TIOCGEXCL, &exclusive) == 0 ? exclusive : -1;
}

TEST(SerialPort, PortIsHeldExclusivelyUntilClosed) {
    PtyPeer peer;
    ASSERT_EQ(Exclusive(peer.Slave()), 0);
    const int32_t first = ZARN_OpenConnection(peer.Path().c_str());
    ASSERT_GE(first, 0);
    EXPECT_EQ(Exclusive(peer.Slave()), 1);
    EXPECT_EQ(ZARN_OpenConnection(peer.Path().c_str()), -1);

    // Another program that locks the same way is refused too.
    const int other = open(peer.Path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (other >= 0) {  // root passes the terminal's own exclusive flag
        EXPECT_EQ(flock(other, LOCK_EX | LOCK_NB), -1);
        EXPECT_EQ(errno, EWOULDBLOCK);
        close(other);
    } else {
        EXPECT_EQ(errno, EBUSY);
    }

    // The first handle still works.
    std::future<std::string> command = std::async([&] { return peer.ReceiveLine(); });
    EXPECT_EQ(ZARN_SetPosition(first, 1, 5), 1);
    EXPECT_EQ(command.get(), "1LA5\r");

    EXPECT_EQ(ZARN_CloseConnection(first), 1);
    // The pseudo-terminal outlives the handle; its exclusive flag must not.
    EXPECT_EQ(Exclusive(peer.Slave()), 0);
    EXPECT_EQ(ZARN_CloseConnection(first), -1);  // already closed
    const int32_t again = ZARN_OpenConnection(peer.Path().c_str());
    EXPECT_GE(again, 0);
    EXPECT_EQ(ZARN_CloseConnection(again), 1);
}

// Another program holds the port by its lock: the refused open must leave the
// terminal's exclusive flag as that program had it, set or not.
TEST(SerialPort, OpenRefusedByAnotherProgramsLockLeavesItsExclusiveFlag) {
    for (const int flag : {0, 1}) {
        PtyPeer peer;
        const int other = open(peer.Path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        ASSERT_GE(other, 0);
        ASSERT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
        if (flag == 1) {
            ASSERT_EQ(ioctl(other, TIOCEXCL), 0);
        }
        ASSERT_EQ(Exclusive(peer.Slave()), flag);

        EXPECT_EQ(ZARN_OpenConnection(peer.Path().c_str()), -1) << "flag " << flag;
        EXPECT_EQ(Exclusive(peer.Slave()), flag) << "the other program's flag was changed";

        // Once the other program has let go, the port opens again.
        ioctl(other, TIOCNXCL);
        close(other);
        const int32_t port = ZARN_OpenConnection(peer.Path().c_str());
        EXPECT_GE(port, 0);
        EXPECT_EQ(ZARN_CloseConnection(port), 1);
    }
}

TEST(SerialPort, WhatIsNoSerialPortIsRefusedAndLeftClosed) {
    const fs::path dir = fs::temp_directory_path() / ("zarnex-test-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const fs::path file = dir / "plain-file";
    std::ofstream(file) << "not a port";

    const std::string refused[] = {"/dev/null", file.string(), dir.string(),
                                   "/dev/zarnex-no-such-port", "zarnex-no-such-port",
                                   std::string(5000, 'x')};
    // Counting open descriptors shows that a refused open leaves none behind.
    const auto openDescriptors = [] {
        return std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator{});
    };
    const auto before = openDescriptors();
    for (const std::string &name : refused) {
        EXPECT_EQ(ZARN_OpenConnection(name.c_str()), -1) << name.substr(0, 60);
    }
    EXPECT_EQ(ZARN_OpenConnection(nullptr), -1);
    EXPECT_EQ(openDescriptors(), before);
    fs::remove_all(dir);
}

TEST(SerialPort, LongPathsOpen) {
    PtyPeer peer;
    // Longer than the 35 characters a Windows port name may have, like the
    // /dev/serial/by-id/ names of USB adapters.
    const fs::path dir = fs::temp_directory_path() /
                         ("zarnex-test-" + std::to_string(getpid()) + "-usb-FTDI_FT232R_USB_UART_A50285BI");
    fs::create_directories(dir);
    const fs::path link = dir / "usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0";
    fs::create_symlink(peer.Path(), link);
    ASSERT_GT(link.string().size(), 80u);
    const int32_t port = ZARN_OpenConnection(link.c_str());
    EXPECT_GE(port, 0);
    EXPECT_EQ(ZARN_CloseConnection(port), 1);
    fs::remove_all(dir);
}

TEST(SerialPort, BareNamesAreLookedUpUnderDev) {
    PtyPeer peer;
    const std::string name = "zarnex-test-" + std::to_string(getpid());
    const fs::path link = fs::path("/dev") / name;
    std::error_code error;
    fs::create_symlink(peer.Path(), link, error);
    if (error) GTEST_SKIP() << "cannot create " << link << " here: " << error.message();
    const int32_t port = ZARN_OpenConnection(name.c_str());
    EXPECT_GE(port, 0);
    EXPECT_EQ(ZARN_CloseConnection(port), 1);
    fs::remove(link);
}

TEST(SerialPort, MoveAndPositionQueryEndToEnd) {
    PtyPeer peer;
    const int32_t port = ZARN_OpenConnection(peer.Path().c_str());
    ASSERT_GE(port, 0);

    EXPECT_EQ(ZARN_SetPosition(port, 1, -750), 1);
    EXPECT_EQ(peer.Receive(10), "1LA-750\rM\r");
    peer.Send("OK\r\n");  // the controller's answer to the move, dropped later

    std::future<std::string> command = std::async([&] {
        std::string line = peer.ReceiveLine();
        peer.Send("-1234\r\n");
        return line;
    });
    usleep(20 * 1000);  // the move's answer has arrived before the query
    EXPECT_EQ(ZARN_GetPosition(port, 1), -1234);
    EXPECT_EQ(command.get(), "1POS\r");

    std::future<void> status = std::async([&] {
        peer.ReceiveLine();
        peer.Send("0000100\r\n");
    });
    EXPECT_EQ(ZARN_PositionReached(port, 1), 1);
    status.get();
    EXPECT_EQ(ZARN_CloseConnection(port), 1);
}

}  // namespace
