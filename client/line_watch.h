// Whether the line to the instrument is still there: asked after every wait
// and before any result is shown, since a line that has died answers the
// status queries as a controller would ("not reached", "not active",
// position 0) and ends the library's own waits as if the motion had ended.
#pragma once

#include <cstdint>

namespace zarnex::client {

// Whether the port `port` (a handle from ZARN_OpenConnection) has lost its
// line: an adapter unplugged, or a pseudo-terminal or forwarded line closed
// at its other end. Nothing is read or written.
//
// On POSIX systems the handle is the port's descriptor, and such a line
// shows as a hang-up or an error on it, which poll reports with no events
// asked for. On Windows the handle answers ClearCommError for as long as the
// device is there, and a removed adapter fails it; the call clears the
// port's error flags, as the library's own polls do at every query.
bool LineGone(int32_t port);

}  // namespace zarnex::client
