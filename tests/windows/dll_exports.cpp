#include "dll_exports.h"

#include "check.h"

namespace zarnex::wintest {

namespace {

// GetProcAddress gives a generic function pointer; the detour through
// void (*)() is the one cast between function pointer types that says so.
template <typename Function>
bool Resolve(HMODULE module, const char *name, Function &function) {
    function = reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
    return Check(function != nullptr, "%s resolves by name", name);
}

}  // namespace

bool LoadExports(HMODULE &module, Exports &exports) {
    module = LoadLibraryA(kDllName);
    const DWORD error = module == nullptr ? GetLastError() : 0;
    if (!Check(module != nullptr, "LoadLibraryA(\"%s\") (error %lu)", kDllName, error)) return false;
    bool all = true;
    all &= Resolve(module, "ZARN_OpenConnection", exports.OpenConnection);
    all &= Resolve(module, "ZARN_CloseConnection", exports.CloseConnection);
    all &= Resolve(module, "ZARN_SetWavelength", exports.SetWavelength);
    all &= Resolve(module, "ZARN_GetWavelength", exports.GetWavelength);
    all &= Resolve(module, "ZARN_SetPosition", exports.SetPosition);
    all &= Resolve(module, "ZARN_GetPosition", exports.GetPosition);
    all &= Resolve(module, "ZARN_PositionReached", exports.PositionReached);
    all &= Resolve(module, "ZARN_HomingRunActive", exports.HomingRunActive);
    all &= Resolve(module, "ZARN_GetDeviceData", exports.GetDeviceData);
    all &= Resolve(module, "ZARN_RunReferenceSequence", exports.RunReferenceSequence);
    return all;
}

}  // namespace zarnex::wintest
