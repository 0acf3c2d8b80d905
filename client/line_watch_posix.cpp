/*
 * Polls the descriptor with a zero time-out, so the check never holds up its caller.
 */
#include "client/line_watch.h"

#include <poll.h>

namespace zarnex::client {

bool LineGone(int32_t port) {
    if (port < 0) return false;
    pollfd watch{port, 0, 0};
    return poll(&watch, 1, 0) > 0 && (watch.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

}  // namespace zarnex::client
