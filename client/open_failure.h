// Why a port did not open. The library answers -1 for every reason alike;
// its caller asks the system once more, after the library has answered, so
// that a user learns what to mend. POSIX only: the reason comes from open,
// isatty and flock.
#pragma once

#include <string>

namespace zarnex::client {

// The device path the library opens for `name`: a name with a slash is a
// path, any other is a device under /dev/.
std::string DevicePath(const std::string &name);

// The reason `path` cannot be opened as a serial port, in a user's terms:
// "no such device", "permission denied ...", "in use by another program",
// "not a serial device", or the system's own text. Empty when it opens now.
std::string OpenFailureReason(const std::string &path);

// What a -1 from ZARN_OpenConnection of `name` means:
// "ZARN_OpenConnection answered -1: cannot open PATH: REASON".
std::string OpenFailure(const std::string &name);

}  // namespace zarnex::client
