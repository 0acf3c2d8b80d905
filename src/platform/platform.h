// The services the library takes from the operating system: one serial port
// at a time by handle, a millisecond sleep, a modal message and standard
// output. The link, motion and calibration code knows nothing else of the
// platform. Each platform supplies these functions in one file of its own
// (posix_platform.cpp, windows_platform.cpp); the unit tests supply a fake
// that records every call and runs a virtual clock.
//
// Every platform difference the rest of the library could see is stated here,
// in the two native records below.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <termios.h>
#endif

namespace zarnex::platform {

// The port handle as the exports carry it: a 32-bit value, all ones when
// invalid. On Windows it is the HANDLE itself, on POSIX the file descriptor.
using Handle = int32_t;
inline constexpr Handle kInvalidHandle = -1;

#if defined(_WIN32)
using NativeLineSettings = DCB;
#else
using NativeLineSettings = struct termios;
#endif

// The line settings the library changes; everything else the port had (parity
// scheme, stop bits, flow control, special characters) travels unchanged in
// `native` from the read to the write.
struct LineSettings {
    uint32_t baudRate;   // bits per second, input and output
    uint8_t dataBits;    // per character
    bool parityCheck;    // check received characters for parity errors
    bool abortOnError;   // after a line error, fail reads and writes until the
                         // next input-count query clears the error
    NativeLineSettings native;
};

// The port's read and write time-outs in the Windows model, in milliseconds;
// all ones in readInterval with both read totals 0 means a read returns at once
// with whatever has arrived.
struct Timeouts {
    uint32_t readInterval;
    uint32_t readTotalMultiplier;
    uint32_t readTotalConstant;
    uint32_t writeTotalMultiplier;
    uint32_t writeTotalConstant;
};
inline constexpr uint32_t kNoReadInterval = 0xFFFFFFFFu;

// How long one write may take in all before it gives up, in milliseconds.
// Windows keeps it on the port as the write total time-out; POSIX has no such
// setting on a descriptor, so its writes carry this deadline themselves and
// its WriteTimeouts accepts no other write time-out.
inline constexpr uint32_t kWriteGiveUpMs = 5000;

// Opens the serial device `name` for exclusive reading and writing; answers
// kInvalidHandle when it cannot (no such device, in use, not a serial port,
// a null or unusable name).
Handle OpenDevice(const char *name);
bool ReadLineSettings(Handle port, LineSettings &settings);
bool WriteLineSettings(Handle port, const LineSettings &settings);
bool ReadTimeouts(Handle port, Timeouts &timeouts);
bool WriteTimeouts(Handle port, const Timeouts &timeouts);
bool CloseDevice(Handle port);

// Writes in one call and answers how many bytes went out, however the write
// ended (time-out, error or success).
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
