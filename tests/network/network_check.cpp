// The library on a port reached some other way than directly (through
// ser2net and socat, over TCP): `sequence PORT` runs the typical sequence and
// prints what each call answered; `latency PORT` times one query and its
// reply, byte for byte on the port that the library opened, and prints the
// median and the largest round trip in microseconds.
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "typical_sequence.h"
#include "zarnexlib.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kRoundTrips = 40;
// Between round trips, so that each starts on a quiet line.
constexpr auto kPause = 20ms;
constexpr auto kReplyLimit = 2s;

int Latency(const std::string &path) {
    const int32_t port = ZARN_OpenConnection(path.c_str());
    if (port < 0) {
        std::fprintf(stderr, "ZARN_OpenConnection answered %d\n", port);
        return 1;
    }
    std::this_thread::sleep_for(100ms);
    std::vector<double> us;
    for (int k = 0; k < kRoundTrips; ++k) {
        char drop[256];
        while (read(port, drop, sizeof drop) > 0) {
        }
        static constexpr char kQuery[] = "1POS\r";
        const auto start = Clock::now();
        if (write(port, kQuery, sizeof kQuery - 1) != sizeof kQuery - 1) break;
        std::string reply;
        while (reply.find("\r\n") == std::string::npos && Clock::now() - start < kReplyLimit) {
            pollfd p{port, POLLIN, 0};
            poll(&p, 1, 10);
            char buffer[64];
            const ssize_t n = read(port, buffer, sizeof buffer);
            if (n > 0) reply.append(buffer, static_cast<size_t>(n));
        }
        if (reply.find("\r\n") == std::string::npos) {
            std::fprintf(stderr, "no reply to 1POS\n");
            ZARN_CloseConnection(port);
            return 1;
        }
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        std::this_thread::sleep_for(kPause);
    }
    ZARN_CloseConnection(port);
    std::sort(us.begin(), us.end());
    std::printf("%.0f %.0f\n", us[us.size() / 2], us.back());
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 3 || (std::strcmp(argv[1], "sequence") != 0 && std::strcmp(argv[1], "latency") != 0)) {
        std::fprintf(stderr, "usage: network_check sequence|latency PORT\n");
        return 2;
    }
    if (std::strcmp(argv[1], "latency") == 0) return Latency(argv[2]);
    const SequenceResults results = RunTypicalSequence(argv[2]);
    std::fputs(Describe(results).c_str(), stdout);
    return results.opened == 1 && results.deviceData == 1 ? 0 : 1;
}
