// The open port's line as the port's thread holds it, and letting go of it
// under a library call that does not end on its own.
//
// On POSIX the library's handle is the port's file descriptor. A line that is
// gone (a USB adapter unplugged, a pseudo-terminal whose other side has
// closed) shows as a hang-up or an error on it, which poll reports with no
// events asked for and without touching the input. Letting go replaces the
// descriptor, under the same number, by one on which every write and every
// input-count query fails, so that the library's next query cannot be sent
// and the call returns. The number stays taken until the port's thread closes
// it, so no descriptor that the process opens meanwhile (a client's socket)
// can receive the library's commands.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace zarnex::tango_server {

// The port that the port's thread has open, which the end of the worker may
// let go of from another thread while a library call runs on it.
class LineGuard {
public:
    // The port's thread's own: the open port, or -1.
    int32_t Port() const { return port_; }
    // Holds `port`, just opened; lets go of it at once when `ending` answers
    // true, since the worker's end may have looked for a port already.
    void Hold(int32_t port, const std::function<bool()> &ending);
    // Closes the held port, if any.
    void Close();
    // From any thread: lets go of the held port's line, if any.
    void LetGo();

private:
    std::mutex mutex_;
    int32_t port_ = -1;  // written under mutex_, by the port's thread only
};

// Gives up on a call on `port` (ZARN_SetWavelength, which waits for as long
// as the controller does not report the position reached) after `timeoutS`,
// or as soon as `ending` answers true, by letting go of the line; every
// library call stays on the calling thread. Made before the call, and ended
// (Stop or the destructor) as soon as it returns.
class MoveTimeoutGuard {
public:
    MoveTimeoutGuard(int32_t port, double timeoutS, std::function<bool()> ending);
    ~MoveTimeoutGuard();
    MoveTimeoutGuard(const MoveTimeoutGuard &) = delete;
    MoveTimeoutGuard &operator=(const MoveTimeoutGuard &) = delete;

    // The call has returned: the guard ends, and lets go of nothing more.
    void Stop();
    // After Stop: whether it let go of the line, and whether because the
    // worker is ending (rather than the time-out).
    bool GaveUp() const { return gaveUp_; }
    bool ForTheEnd() const { return ending_; }

private:
    void Watch(int32_t port, double timeoutS);

    std::function<bool()> isEnding_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool callEnded_ = false;
    bool gaveUp_ = false;
    bool ending_ = false;
    std::thread thread_;
};

}  // namespace zarnex::tango_server
