// The services the library takes from the operating system: one serial port
// at a time by handle, a millisecond sleep, a modal message and standard
// output. The link, motion and calibration code knows nothing else of the
// platform. Each platform supplies these functions in one file of its own
// (posix_platform.cpp, windows_platform.cpp); the unit tests supply a fake
// that records every call and runs a virtual clock.
//
// The interface speaks of the port in the library's terms only. A platform's
// own records of a port travel through it unopened, as PortRecord.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zarnex::platform {

// The port handle as the exports carry it: a 32-bit value, all ones when
// invalid. On Windows it is the HANDLE truncated to 32 bits, as
// windows_handle.h converts it; on POSIX the file descriptor.
using Handle = int32_t;
inline constexpr Handle kInvalidHandle = -1;

// Room for the largest settings record a platform keeps of a port, in bytes.
inline constexpr size_t kPortRecordBytes = 128;

// A platform's own record of a port's settings, as one step of the open read
// it and the next step writes it back. The library only carries it, so
// everything it does not set (parity scheme, stop bits, flow control, special
// characters) goes back to the port as the port had it.
//
// After the device is opened, its settings are read and written in four
// steps rather than one call, because each step that fails has an answer of
// its own: ZARN_OpenConnection returns -2 when reading the line settings
// failed, -3 writing them, -4 reading the time-outs, -5 writing them.
struct PortRecord {
    alignas(8) unsigned char bytes[kPortRecordBytes];
};

// The line settings the library sets.
struct LineSettings {
    uint32_t baudRate;   // bits per second, input and output
    uint8_t dataBits;    // per character
    bool parityCheck;    // check received characters for parity errors
    bool abortOnError;   // after a line error, fail reads and writes until the
                         // next input-count query clears the error
};

// Opens the serial device `name` for exclusive reading and writing; answers
// kInvalidHandle when it cannot (no such device, in use, not a serial port,
// a null or unusable name).
Handle OpenDevice(const char *name);

// Reads the port's line settings into `line`.
bool ReadLineSettings(Handle port, PortRecord &line);

// Writes back `line`, as ReadLineSettings gave it, with the four `settings`
// in place of the port's own.
bool WriteLineSettings(Handle port, const PortRecord &line, const LineSettings &settings);

// Reads the port's time-outs into `timeouts`.
bool ReadTimeouts(Handle port, PortRecord &timeouts);

// How long one write may take in all before it gives up, in milliseconds. A
// command is at most a few dozen characters, about a millisecond each at
// 9600 baud, so only a line that is held up or gone runs into it.
//
// The deadline is the platform's to keep, not a parameter: a Windows port
// keeps its write time-out on the port, set once by WriteTimeouts, and a
// POSIX descriptor has none, so there WriteBytes times each write itself.
// Handed to both calls, it would be ignored by one of them on each platform,
// and the library keeps no state per port that could carry it from the open
// to the writes.
inline constexpr uint32_t kWriteDeadlineMs = 5000;

// Writes back `timeouts`, as ReadTimeouts gave it, set so that a read returns
// at once with whatever has arrived and, where the port keeps a write
// time-out, a write gives up after kWriteDeadlineMs.
bool WriteTimeouts(Handle port, const PortRecord &timeouts);

bool CloseDevice(Handle port);

// Writes in one call and answers how many bytes went out, however the write
// ended (time-out, error or success). It gives up kWriteDeadlineMs after it
// began.
uint32_t WriteBytes(Handle port, const char *data, uint32_t length);

// Reads what has arrived, at most `length` bytes, without waiting; answers the
// count delivered (0 when the read failed).
uint32_t ReadBytes(Handle port, char *buffer, uint32_t length);

// The port status query: sets `waiting` to the count of received bytes in the
// input queue and clears the port's line-error state. False when it failed.
bool QueryInputCount(Handle port, uint32_t &waiting);

// Suspends the calling thread for at least `milliseconds`.
void SleepMs(uint32_t milliseconds);

// Shows `text` under `caption` with a single OK button and returns when the
// user has closed it.
void ShowMessage(const char *text, const char *caption);

// Writes `length` bytes to the process's standard output, unchanged.
void WriteStandardOutput(const char *data, size_t length);

}  // namespace zarnex::platform
