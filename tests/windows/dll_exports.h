// The DLL as an application that loads it at run time sees it: the ten
// exports resolved with GetProcAddress, typed from the public header's own
// declarations (so the calling convention is the header's).
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "zarnexlib.h"

namespace zarnex::wintest {

struct Exports {
    decltype(&ZARN_OpenConnection) OpenConnection;
    decltype(&ZARN_CloseConnection) CloseConnection;
    decltype(&ZARN_SetWavelength) SetWavelength;
    decltype(&ZARN_GetWavelength) GetWavelength;
    decltype(&ZARN_SetPosition) SetPosition;
    decltype(&ZARN_GetPosition) GetPosition;
    decltype(&ZARN_PositionReached) PositionReached;
    decltype(&ZARN_HomingRunActive) HomingRunActive;
    decltype(&ZARN_GetDeviceData) GetDeviceData;
    decltype(&ZARN_RunReferenceSequence) RunReferenceSequence;
};

struct ExportSlot {
    const char *name;
    WORD ordinal;
};

// Every export's name and ordinal, as applications bind them.
inline constexpr ExportSlot kExportSlots[] = {
    {"ZARN_OpenConnection", 1},   {"ZARN_CloseConnection", 2},      {"ZARN_SetWavelength", 10},
    {"ZARN_GetWavelength", 11},   {"ZARN_SetPosition", 12},         {"ZARN_GetPosition", 13},
    {"ZARN_PositionReached", 14}, {"ZARN_HomingRunActive", 15},     {"ZARN_GetDeviceData", 20},
    {"ZARN_RunReferenceSequence", 21},
};

// The DLL's file name: an application finds it beside its own executable.
inline constexpr char kDllName[] = "Zarnexlib.dll";

// Loads the DLL and resolves every export by name; reports what fails as a
// failed check and answers false.
bool LoadExports(HMODULE &module, Exports &exports);

}  // namespace zarnex::wintest
