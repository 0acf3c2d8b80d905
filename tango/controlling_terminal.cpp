#include "controlling_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <thread>

namespace zarnex::tango_server {

void LeaveTerminalButEndWithIt() {
    const int terminal = open("/dev/tty", O_RDONLY | O_NOCTTY | O_CLOEXEC);
    if (terminal < 0) return;
    // A session leader that gives up its terminal hangs it up for the
    // terminal's foreground process group, which is then the server's own:
    // that hang-up is not for the server. One started from a shell is no
    // session leader, and nobody is hung up.
    struct sigaction ignore {};
    struct sigaction previous {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGHUP, &ignore, &previous);
    ioctl(terminal, TIOCNOTTY);
    sigaction(SIGHUP, &previous, nullptr);
    // The descriptor still reaches the terminal, no longer the controlling
    // one: its closing shows on it as a hang-up, with nothing read.
    std::thread([terminal] {
        // No signal for the process is taken on this thread: Tango's own
        // thread waits for them, to end the server in order.
        sigset_t all;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, nullptr);
        pollfd watch{terminal, 0, 0};
        while (poll(&watch, 1, -1) < 0 || (watch.revents & (POLLHUP | POLLERR | POLLNVAL)) == 0) {
        }
        kill(getpid(), SIGTERM);
    }).detach();
}

}  // namespace zarnex::tango_server
