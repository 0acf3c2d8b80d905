#include "line/peer_watch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>

namespace zarnex::line {

PeerWatch::~PeerWatch() {
    if (fd_ >= 0) close(fd_);
}

bool PeerWatch::Watch(const std::string &path) {
    if (fd_ >= 0) close(fd_);
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ < 0) return false;
    if (inotify_add_watch(fd_, path.c_str(), IN_OPEN | IN_CLOSE) < 0) {
        close(fd_);
        fd_ = -1;
        return false;
    }
    return true;
}

void PeerWatch::Drain() const {
    if (fd_ < 0) return;
    // Events on a device carry no name: each is one small record, and the
    // descriptor is non-blocking, so this ends once they are all read.
    alignas(inotify_event) char events[4096];
    for (;;) {
        const ssize_t count = read(fd_, events, sizeof events);
        if (count > 0) continue;
        if (count < 0 && errno == EINTR) continue;
        return;
    }
}

}  // namespace zarnex::line
