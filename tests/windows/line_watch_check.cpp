// The client's line test on Windows, under Wine: a port open on a simulated
// controller answers ClearCommError, and stops answering once its line has
// hung up (the simulator ended) or its handle is closed; no port is no line
// gone. Wine maps the COM port to the simulator's pseudo-terminal: an
// adapter unplugged from a real Windows machine is what only that machine
// shows.
#include <windows.h>

#include "check.h"
#include "client/line_watch.h"
#include "zarnexlib.h"

int main(int argc, char **argv) {
    using zarnex::wintest::Check;
    using zarnex::wintest::FailedChecks;
    if (argc != 2) {
        std::fputs("usage: zarnex_line_watch_test PORT\n", stderr);
        return 2;
    }
    Check(!zarnex::client::LineGone(-1), "no port is no line gone");
    const int32_t port = ZARN_OpenConnection(argv[1]);
    if (!Check(port != -1, "%s opens", argv[1])) return FailedChecks();
    Check(!zarnex::client::LineGone(port), "an open port's line is there");
    // The one command line before the simulator hangs up (--hangup-after 1)
    // and ends, half a second after its reply.
    ZARN_GetPosition(port, 1);
    Sleep(2000);
    Check(zarnex::client::LineGone(port), "the line is gone once it has hung up");
    Check(ZARN_CloseConnection(port) == 1, "the port closes");
    Check(zarnex::client::LineGone(port), "a closed handle's line is gone");
    std::fprintf(stderr, "%d failed check(s)\n", FailedChecks());
    return FailedChecks();
}
