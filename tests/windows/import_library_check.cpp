// An application linked against the import library through the public
// header: its decorated __stdcall imports must bind to the DLL's plain names
// when Windows loads it, or the program would not start at all. The calls
// made are those that answer before any port is touched.
#include <cmath>
#include <cstdio>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "zarnexlib.h"

namespace {

int failed = 0;

void Check(bool passed, const char *what) {
    std::fprintf(stderr, "%s %s\n", passed ? "ok  " : "FAIL", what);
    failed += passed ? 0 : 1;
}

// The address the loader bound the import to is the export of that name.
template <typename Function>
void CheckBound(HMODULE module, Function *imported, const char *name) {
    const FARPROC exported = GetProcAddress(module, name);
    const bool bound =
        exported != nullptr && reinterpret_cast<void (*)()>(imported) == reinterpret_cast<void (*)()>(exported);
    std::fprintf(stderr, "%s the import of %s is bound to the export\n", bound ? "ok  " : "FAIL", name);
    failed += bound ? 0 : 1;
}

}  // namespace

int main() {
    const HMODULE module = GetModuleHandleA("Zarnexlib.dll");
    Check(module != nullptr, "Zarnexlib.dll was loaded with the program");
    if (module == nullptr) return 1;
    CheckBound(module, &ZARN_OpenConnection, "ZARN_OpenConnection");
    CheckBound(module, &ZARN_CloseConnection, "ZARN_CloseConnection");
    CheckBound(module, &ZARN_SetWavelength, "ZARN_SetWavelength");
    CheckBound(module, &ZARN_GetWavelength, "ZARN_GetWavelength");
    CheckBound(module, &ZARN_SetPosition, "ZARN_SetPosition");
    CheckBound(module, &ZARN_GetPosition, "ZARN_GetPosition");
    CheckBound(module, &ZARN_PositionReached, "ZARN_PositionReached");
    CheckBound(module, &ZARN_HomingRunActive, "ZARN_HomingRunActive");
    CheckBound(module, &ZARN_GetDeviceData, "ZARN_GetDeviceData");
    CheckBound(module, &ZARN_RunReferenceSequence, "ZARN_RunReferenceSequence");

    int32_t table[ZARN_TABLE_ENTRIES] = {};
    Check(ZARN_OpenConnection(nullptr) == -1, "ZARN_OpenConnection(null) answers -1");
    Check(ZARN_SetWavelength(-1, 1, 500.0, table) == -1, "ZARN_SetWavelength on handle -1 answers -1");
    Check(ZARN_SetWavelength(0x7FFC, 256, 500.0, table) == -2, "ZARN_SetWavelength to node 256 answers -2");
    Check(ZARN_SetWavelength(0x7FFC, 1, 1000.5, table) == -3, "ZARN_SetWavelength to 1000.5 answers -3");
    Check(ZARN_GetDeviceData(0x7FFC, 1, table, nullptr) == -4, "ZARN_GetDeviceData without an identifier answers -4");
    Check(std::isnan(ZARN_GetWavelength(0x7FFC, 1, nullptr)), "ZARN_GetWavelength without a table answers NaN");
    std::fprintf(stderr, "%d failed check(s)\n", failed);
    return failed;
}
