// The library's modal message on a system without message boxes: a process
// in the foreground of its controlling terminal is asked there to press Enter
// (or Return on a terminal in raw mode), the counterpart of the single OK
// button, and waits until it has. A process in the background of its terminal
// cannot be answered there, and must not be stopped for reading it.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "pty_peer.h"
#include "zarnexlib.h"

namespace {

// The status of `child` once it has ended or stopped; when it has done
// neither by `timeout`, it is killed and -1 is answered.
int WaitForChild(pid_t child, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    int status = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        if (waitpid(child, &status, WNOHANG | WUNTRACED) == child) return status;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    return -1;
}

// Shows the device-data read's "Error 2" warning, which the handle -1 gives
// without any serial port, and ends with 0 when the read answered -2.
[[noreturn]] void ShowWarningAndExit() {
    int32_t table[ZARN_TABLE_ENTRIES] = {};
    int32_t identifier = 0;
    _exit(ZARN_GetDeviceData(-1, 1, table, &identifier) == -2 ? 0 : 101);
}

// A session of its own whose controlling terminal is `path`.
void EnterSession(const std::string &path) {
    setsid();
    if (open(path.c_str(), O_RDWR) < 0) _exit(100);
}

void WaitForPrompt(const PtyPeer &terminal) {
    std::string shown;
    while (shown.find("Press Enter") == std::string::npos) {
        const std::string more = terminal.Receive(1);
        ASSERT_FALSE(more.empty()) << "no prompt on the terminal: " << shown;
        shown += more;
    }
}

TEST(Message, WaitsForEnterOnTheControllingTerminal) {
    PtyPeer terminal;
    const pid_t child = fork();
    if (child == 0) {
        EnterSession(terminal.Path());
        ShowWarningAndExit();
    }
    ASSERT_GT(child, 0);
    WaitForPrompt(terminal);
    // Prompted, and still waiting a while later.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    int status = 0;
    EXPECT_EQ(waitpid(child, &status, WNOHANG), 0);

    terminal.Send("\n");
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// A host that holds its terminal in raw mode gets a carriage return for the
// Return key, not a line feed.
TEST(Message, CarriageReturnAnswersOnARawTerminal) {
    PtyPeer terminal;
    termios raw{};
    ASSERT_EQ(tcgetattr(terminal.Slave(), &raw), 0);
    cfmakeraw(&raw);
    ASSERT_EQ(tcsetattr(terminal.Slave(), TCSANOW, &raw), 0);
    const pid_t child = fork();
    if (child == 0) {
        EnterSession(terminal.Path());
        ShowWarningAndExit();
    }
    ASSERT_GT(child, 0);
    WaitForPrompt(terminal);
    terminal.Send("\r");
    const int status = WaitForChild(child, std::chrono::seconds(5));
    ASSERT_NE(status, -1) << "a carriage return did not end the wait";
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// A process in a background process group of its terminal's session: reading
// the terminal would stop it with SIGTTIN, so the message goes to standard
// error only and the call goes on. The session leader in the foreground
// watches it and reports a stop as 102.
TEST(Message, BackgroundProcessIsNotPromptedAndGoesOn) {
    PtyPeer terminal;
    const pid_t child = fork();
    if (child == 0) {
        EnterSession(terminal.Path());
        const pid_t background = fork();
        if (background == 0) {
            setpgid(0, 0);
            ShowWarningAndExit();
        }
        if (background < 0) _exit(104);
        setpgid(background, background);
        const int status = WaitForChild(background, std::chrono::seconds(5));
        if (status == -1) _exit(103);
        if (WIFSTOPPED(status)) {
            kill(background, SIGKILL);
            _exit(102);
        }
        _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 105);
    }
    ASSERT_GT(child, 0);
    const int status = WaitForChild(child, std::chrono::seconds(10));
    ASSERT_NE(status, -1);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "102: stopped reading its terminal";
    // Nothing was asked on the terminal either.
    EXPECT_EQ(terminal.Receive(1000, std::chrono::milliseconds(200)).find("Press Enter"), std::string::npos);
}

}  // namespace
