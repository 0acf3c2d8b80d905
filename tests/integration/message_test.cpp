// The library's modal message on a system without message boxes: a process
// with a controlling terminal is asked there to press Enter, the counterpart
// of the single OK button, and waits until it has.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "pty_peer.h"
#include "zarnexlib.h"

namespace {

TEST(Message, WaitsForEnterOnTheControllingTerminal) {
    PtyPeer terminal;
    const pid_t child = fork();
    if (child == 0) {
        // A session of its own whose controlling terminal is the test's
        // pseudo-terminal; the handle -1 makes the device-data read show its
        // "Error 2" warning without any serial port.
        setsid();
        const int tty = open(terminal.Path().c_str(), O_RDWR);
        if (tty < 0) _exit(100);
        int32_t table[ZARN_TABLE_ENTRIES] = {};
        int32_t identifier = 0;
        _exit(ZARN_GetDeviceData(-1, 1, table, &identifier) == -2 ? 0 : 101);
    }
    ASSERT_GT(child, 0);

    std::string shown;
    while (shown.find("Press Enter") == std::string::npos) {
        const std::string more = terminal.Receive(1);
        ASSERT_FALSE(more.empty()) << "no prompt on the terminal: " << shown;
        shown += more;
    }
    // Prompted, and still waiting a while later.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    int status = 0;
    EXPECT_EQ(waitpid(child, &status, WNOHANG), 0);

    terminal.Send("\n");
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
