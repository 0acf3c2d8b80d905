// The port handle's way between the interface's signed 32 bits and a HANDLE,
// through the platform's own conversion (windows_handle.h, HandleToLong and
// LongToHandle) and nothing else: a 32-bit value comes back unchanged, one
// with bit 31 set included, and on x86-64 it stands for the HANDLE whose upper
// half repeats bit 31. Built for both bitnesses; only the 64-bit build has a
// HANDLE wider than the interface's value. The exit status is the count of
// failed checks.
#include <cstdint>

#include "check.h"
#include "platform/windows_handle.h"

namespace {

using zarnex::platform::FromNative;
using zarnex::platform::Handle;
using zarnex::platform::kInvalidHandle;
using zarnex::platform::ToNative;
using zarnex::wintest::Check;
using zarnex::wintest::Note;

// A HANDLE's bits as a number of its own width.
uint64_t Bits(HANDLE handle) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(handle)); }

struct Case {
    uint32_t value;  // the interface's 32 bits
    uint64_t native;  // the HANDLE they stand for
};

#ifdef _WIN64
constexpr Case kCases[] = {
    {0x00000004u, 0x0000000000000004u},  // the first handle a process is given
    {0x000001F8u, 0x00000000000001F8u},
    {0x7FFFFFFCu, 0x000000007FFFFFFCu},  // the highest multiple of 4 with bit 31 clear
    {0x80000000u, 0xFFFFFFFF80000000u},  // bit 31 alone: sign-extended, not zero-extended
    {0x80000004u, 0xFFFFFFFF80000004u},
    {0xFFFFFFFCu, 0xFFFFFFFFFFFFFFFCu},
    {0xFFFFFFFFu, 0xFFFFFFFFFFFFFFFFu},  // INVALID_HANDLE_VALUE
};
#else
constexpr Case kCases[] = {
    {0x00000004u, 0x00000004u}, {0x000001F8u, 0x000001F8u}, {0x7FFFFFFCu, 0x7FFFFFFCu},
    {0x80000000u, 0x80000000u}, {0x80000004u, 0x80000004u}, {0xFFFFFFFCu, 0xFFFFFFFCu},
    {0xFFFFFFFFu, 0xFFFFFFFFu},
};
#endif

void CheckCases() {
    for (const Case &c : kCases) {
        const Handle port = static_cast<Handle>(c.value);
        const HANDLE native = ToNative(port);
        Check(Bits(native) == c.native, "handle 0x%08x is the HANDLE 0x%llx (LongToHandle gave 0x%llx)",
              static_cast<unsigned>(c.value), static_cast<unsigned long long>(c.native),
              static_cast<unsigned long long>(Bits(native)));
        const Handle back = FromNative(native);
        Check(back == port, "the HANDLE 0x%llx comes back as 0x%08x (HandleToLong gave 0x%08x)",
              static_cast<unsigned long long>(c.native), static_cast<unsigned>(c.value),
              static_cast<unsigned>(back));
    }
    Check(ToNative(kInvalidHandle) == INVALID_HANDLE_VALUE, "-1 is INVALID_HANDLE_VALUE");
    Check(FromNative(INVALID_HANDLE_VALUE) == kInvalidHandle, "INVALID_HANDLE_VALUE is -1");
#ifdef _WIN64
    // Beyond the 32 significant bits Windows keeps a kernel handle to, the
    // upper half is dropped, as documented: such a value does not come back.
    const HANDLE wide = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(0x0000000100000004u));
    Check(FromNative(wide) == 4, "the HANDLE 0x100000004 is truncated to 4 (HandleToLong gave %d)",
          static_cast<int>(FromNative(wide)));
    Check(ToNative(FromNative(wide)) != wide, "and so does not come back");
#endif
}

// A live kernel handle, carried through the interface's 32 bits and used on
// the way back: it still names the same event.
void CheckLiveHandle() {
    const HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (!Check(event != nullptr, "CreateEventA gives a handle")) return;
    Note("the event's HANDLE is 0x%llx", static_cast<unsigned long long>(Bits(event)));
    const HANDLE back = ToNative(FromNative(event));
    Check(back == event, "the event's HANDLE comes back unchanged");
    Check(SetEvent(back) != FALSE && WaitForSingleObject(event, 0) == WAIT_OBJECT_0,
          "SetEvent through the handle that came back signals the event");
    Check(CloseHandle(back) != FALSE, "CloseHandle through it closes the event");
}

}  // namespace

int main() {
    Note("a HANDLE is %u bits wide here", static_cast<unsigned>(8 * sizeof(HANDLE)));
    CheckCases();
    CheckLiveHandle();
    std::fprintf(stderr, "%d failed check(s)\n", zarnex::wintest::FailedChecks());
    return zarnex::wintest::FailedChecks();
}
