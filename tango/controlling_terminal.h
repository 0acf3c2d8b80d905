// The terminal a server is started from.
//
// The library shows its messages (the positioning "Timeout" after 600 polls
// of one stage of a wavelength move) on standard error and, in the foreground
// of a controlling terminal, waits there for Enter. Nobody answers a device
// server, and the port's thread would wait for ever: the server gives up its
// controlling terminal, so the messages go to standard error alone.
//
// Yet a server started by hand from a terminal belongs to it, as a shell's
// job does: when the terminal closes, the server ends, as it does on SIGTERM,
// and lets go of its Tango port and its serial port for the next start.
// Started by systemd or Tango's Starter, it has no terminal, and neither
// applies.
#pragma once

namespace zarnex::tango_server {

// Gives up the controlling terminal, if any, and watches it: once it hangs
// up, the process is sent SIGTERM. Once, at the start.
void LeaveTerminalButEndWithIt();

}  // namespace zarnex::tango_server
