// Device data the library refuses, each refusal with its warning message.
// Without a display, Wine answers a message box at once instead of waiting
// for the user; the program records what it answered and goes on.
#include "check.h"
#include "groups.h"

namespace zarnex::wintest {

namespace {

constexpr int32_t kUntouched = 0x5A5A5A5A;

// Calls ZARN_GetDeviceData with the identifier preset to `identifier` and the
// table to kUntouched, and checks the answer and that the table is unwritten.
void CheckRefused(const Exports &zarn, const char *portName, int16_t expected, int32_t identifier,
                  int32_t expectedIdentifier) {
    const int32_t port = zarn.OpenConnection(portName);
    if (!CheckOpened(portName, port)) return;
    int32_t table[ZARN_TABLE_ENTRIES];
    for (int32_t &entry : table) entry = kUntouched;
    const int16_t answer = zarn.GetDeviceData(port, 1, table, &identifier);
    Check(answer == expected, "ZARN_GetDeviceData answers %d (expected %d) after its warning", static_cast<int>(answer),
          static_cast<int>(expected));
    Check(identifier == expectedIdentifier, "the identifier variable holds %d (expected %d)", static_cast<int>(identifier),
          static_cast<int>(expectedIdentifier));
    bool untouched = true;
    for (const int32_t entry : table) untouched &= entry == kUntouched;
    Check(untouched, "the table is not written");
    Check(zarn.CloseConnection(port) == 1, "ZARN_CloseConnection answers 1");
}

}  // namespace

void RunUnknownVersion(const Exports &zarn, const char *portName) {
    // The same call the library makes, to show what a message box answers
    // here: real Windows waits for the user's OK (IDOK, 1).
    const int shown = MessageBoxA(nullptr, "Message box check", "Zarnexlib test", MB_OK);
    Note("MessageBoxA answered %d without waiting for a user (last error %lu)", shown, GetLastError());
    CheckRefused(zarn, portName, -1, 4711, 4711);
}

void RunCrLfListing(const Exports &zarn, const char *portName) {
    // Line 1 then begins with a line feed and does not read, so the
    // identifier keeps the caller's 0, which is no instrument's.
    CheckRefused(zarn, portName, -3, 0, 0);
}

}  // namespace zarnex::wintest
