// The master side of a pseudo-terminal whose slave programs open and close as
// they like: the simulated controller serves it, and so does the line tap.
// This is all either knows of the peer on the slave: whether one has the line,
// what it writes, what it does not read yet, and that it has gone.
//
// A closed slave shows on the master only as a hang-up that poll reports at
// once, again and again, so the master cannot be waited on while the line has
// no peer; a watch on the device (PeerWatch) says when one opens it, and
// without that watch the line is looked at on a timer.
#pragma once

#include <poll.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "line/clock.h"
#include "line/peer_watch.h"
#include "line/pty_line.h"

namespace zarnex::line {

// Without a peer, and without a watch on the device that would say when one
// comes, the line has to be looked at this often.
inline constexpr std::chrono::milliseconds kPeerPoll{10};

// The earlier of two deadlines, where none is later than any.
std::optional<TimePoint> Earliest(std::optional<TimePoint> a, std::optional<TimePoint> b);

// When a serving loop's wait ends if nothing wakes it (a byte from the peer,
// a peer opening the line, a stop): at the next scheduled event, or never.
// Only a line with no peer and no watch on its device is looked at on a
// timer, so an idle loop sleeps.
std::optional<TimePoint> WaitDeadline(TimePoint now, bool peer, bool peerWatched,
                                      std::optional<TimePoint> nextEvent);

// What is left of the wait until `deadline` at `now`: nothing for a wait
// without a deadline, zero for one already due.
std::optional<std::chrono::nanoseconds> TimeLeft(TimePoint now, std::optional<TimePoint> deadline);

// Waits for `fds` until `deadline`, or without limit when there is none;
// answers as poll does.
int PollUntil(pollfd *fds, nfds_t count, std::optional<TimePoint> deadline);

class ServedLine {
public:
    // `server` names the program in its warnings ("zarnex-sim", "zarnex tap").
    ServedLine(PtyLine &line, std::string server);
    ServedLine(const ServedLine &) = delete;
    ServedLine &operator=(const ServedLine &) = delete;

    int Master() const { return line_.Master(); }
    const std::string &SlavePath() const { return line_.SlavePath(); }

    // Whether the device is watched for opens and closes; readable once one
    // came, -1 without a watch (which poll passes over).
    bool Watched() const { return watch_.Watching(); }
    int WatchFd() const { return watch_.Fd(); }

    // Whether a peer has the line now. The watch's events so far are
    // forgotten first, so an open after this look always wakes the wait that
    // follows it.
    bool PeerArrived() const;

    // Hands what the peer has written to `take`, a piece at a time, until
    // nothing more waits; answers false once the peer has closed the line
    // (after whatever it wrote).
    bool ReadFromPeer(const std::function<void(std::string_view)> &take) const;

    // Writes as much of `pending` as the peer's input queue takes, and
    // removes it from `pending`; poll with POLLOUT says when there is room
    // for the rest. Answers false once the peer has closed the line.
    bool WriteToPeer(std::string &pending) const;

    // After the peer closed the line: drops what it left unread, so that the
    // next one starts with an empty input queue, as on a serial port. A peer
    // that made the line exclusive (TIOCEXCL) leaves it so for everyone but
    // root; that is said on standard error, once.
    void PeerGone();

private:
    PtyLine &line_;
    std::string server_;
    PeerWatch watch_;
    bool warnedExclusive_ = false;
};

}  // namespace zarnex::line
