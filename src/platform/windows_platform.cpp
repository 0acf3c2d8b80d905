// The platform services on Windows: the Win32 serial-port calls, Sleep,
// MessageBoxA and the process's standard output. The port is opened for
// synchronous input and output, so every read and write has finished when its
// call returns.
#include "platform/platform.h"
// ToNative and FromNative, the handle between the interface's 32 bits and a
// HANDLE; it brings windows.h.
#include "platform/windows_handle.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace zarnex::platform {

namespace {

// "COM3" becomes \\.\COM3, the port in the device namespace; without the
// prefix COM10 and higher are not found. Answers false when the path does not
// fit a Windows path.
bool ComposeDevicePath(const char *name, char (&path)[MAX_PATH]) {
    const int length = std::snprintf(path, sizeof path, "\\\\.\\%s", name);
    return length >= 0 && static_cast<size_t>(length) < sizeof path;
}

// The port's records travel through the library unopened.
static_assert(sizeof(DCB) <= kPortRecordBytes && sizeof(COMMTIMEOUTS) <= kPortRecordBytes);
template <typename Native>
void Keep(const Native &native, PortRecord &record) {
    std::memcpy(record.bytes, &native, sizeof native);
}
template <typename Native>
Native Unpack(const PortRecord &record) {
    Native native;
    std::memcpy(&native, record.bytes, sizeof native);
    return native;
}

}  // namespace

Handle OpenDevice(const char *name) {
    if (name == nullptr) return kInvalidHandle;
    char path[MAX_PATH];
    if (!ComposeDevicePath(name, path)) return kInvalidHandle;
    // Share mode 0 holds the port exclusively: a second open, by anyone,
    // fails while this handle is open.
    return FromNative(CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                                  nullptr));
}

bool ReadLineSettings(Handle port, PortRecord &line) {
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(ToNative(port), &dcb)) return false;
    Keep(dcb, line);
    return true;
}

bool WriteLineSettings(Handle port, const PortRecord &line, const LineSettings &settings) {
    // Only these four fields are the library's; every other one goes back as
    // the port had it.
    DCB dcb = Unpack<DCB>(line);
    dcb.BaudRate = settings.baudRate;
    dcb.ByteSize = settings.dataBits;
    dcb.fParity = settings.parityCheck ? 1 : 0;
    dcb.fAbortOnError = settings.abortOnError ? 1 : 0;
    return SetCommState(ToNative(port), &dcb) != FALSE;
}

bool ReadTimeouts(Handle port, PortRecord &timeouts) {
    COMMTIMEOUTS native{};
    if (!GetCommTimeouts(ToNative(port), &native)) return false;
    Keep(native, timeouts);
    return true;
}

bool WriteTimeouts(Handle port, const PortRecord &) {
    // All five are set whatever the port had: a read interval of all ones with
    // both read totals 0 makes a read return at once with what has arrived,
    // and a write may take the deadline in all, with no allowance per byte.
    COMMTIMEOUTS native{};
    native.ReadIntervalTimeout = MAXDWORD;
    native.ReadTotalTimeoutMultiplier = 0;
    native.ReadTotalTimeoutConstant = 0;
    native.WriteTotalTimeoutMultiplier = 0;
    native.WriteTotalTimeoutConstant = kWriteDeadlineMs;
    return SetCommTimeouts(ToNative(port), &native) != FALSE;
}

bool CloseDevice(Handle port) { return CloseHandle(ToNative(port)) != FALSE; }

uint32_t WriteBytes(Handle port, const char *data, uint32_t length) {
    // The port keeps the write deadline itself, as WriteTimeouts set it. A
    // write that timed out or failed part-way still reports what went out,
    // and that count is the answer, whatever the success flag says.
    DWORD written = 0;
    WriteFile(ToNative(port), data, length, &written, nullptr);
    return written;
}

uint32_t ReadBytes(Handle port, char *buffer, uint32_t length) {
    DWORD delivered = 0;
    ReadFile(ToNative(port), buffer, length, &delivered, nullptr);
    return delivered;
}

bool QueryInputCount(Handle port, uint32_t &waiting) {
    // Besides the count, the call clears the line-error state that
    // abort-on-error sets, which is what lets the port work again.
    DWORD errors = 0;
    COMSTAT status{};
    if (!ClearCommError(ToNative(port), &errors, &status)) return false;
    waiting = status.cbInQue;
    return true;
}

void SleepMs(uint32_t milliseconds) { Sleep(milliseconds); }

void ShowMessage(const char *text, const char *caption) {
    // No owner window: the library knows none of the application's windows.
    MessageBoxA(nullptr, text, caption, MB_OK);
}

void WriteStandardOutput(const char *data, size_t length) {
    // Past the C runtime, whose text mode would turn every line feed of the
    // listing into a carriage return and a line feed; what the application
    // has printed so far goes out first, so the order is kept. A process
    // without standard output (a GUI application) simply loses the echo.
    std::fflush(stdout);
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    if (out == nullptr || out == INVALID_HANDLE_VALUE) return;
    while (length > 0) {
        const DWORD piece = length > 0x10000 ? 0x10000 : static_cast<DWORD>(length);
        DWORD written = 0;
        if (!WriteFile(out, data, piece, &written, nullptr) || written == 0) return;
        data += written;
        length -= written;
    }
}

}  // namespace zarnex::platform
