// Checks for the test programs that run under Wine: every check names itself
// on standard error, passed or failed, and the program's exit status is the
// count of failed checks. Standard output stays free for what the library
// itself writes there.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace zarnex::wintest {

inline int &FailedChecks() {
    static int failed = 0;
    return failed;
}

// One line on standard error: the prefix, then the formatted text.
inline void Report(const char *prefix, const char *format, va_list args) {
    std::fputs(prefix, stderr);
    std::vfprintf(stderr, format, args);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

__attribute__((format(__MINGW_PRINTF_FORMAT, 2, 3))) inline bool Check(bool passed, const char *format, ...) {
    va_list args;
    va_start(args, format);
    Report(passed ? "ok   " : "FAIL ", format, args);
    va_end(args);
    if (!passed) ++FailedChecks();
    return passed;
}

// A note that is no check: what the platform did where only real Windows
// can show what it must do.
__attribute__((format(__MINGW_PRINTF_FORMAT, 1, 2))) inline void Note(const char *format, ...) {
    va_list args;
    va_start(args, format);
    Report("note ", format, args);
    va_end(args);
}

// The open of `portName` answered `port`, a handle. Its value is the
// system's own and differs between the 32-bit and the 64-bit Wine, so it goes
// into a note: the checks of the two runs must read alike, line for line.
inline bool CheckOpened(const char *portName, int32_t port) {
    if (!Check(port >= 0, "ZARN_OpenConnection(\"%s\") answers a handle", portName)) {
        Note("ZARN_OpenConnection(\"%s\") answered %d", portName, static_cast<int>(port));
        return false;
    }
    Note("the handle is %d", static_cast<int>(port));
    return true;
}

// Doubles compare by their bits: 345.6 must come back as the very double the
// literal 345.6 is, not as a neighbour that prints the same.
inline uint64_t Bits(double value) {
    uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

}  // namespace zarnex::wintest
