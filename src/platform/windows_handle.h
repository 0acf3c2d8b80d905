// The port handle between the library's interface and Win32. The interface
// carries a handle as a signed 32-bit value; a HANDLE is as wide as a
// pointer, 64 bits in a 64-bit process. Windows keeps kernel handles, a
// port's among them, to 32 significant bits so that 32-bit and 64-bit
// processes can share them, and documents the way across: HandleToLong
// truncates a handle to its low 32 bits, LongToHandle sign-extends them back.
// INVALID_HANDLE_VALUE, all ones, becomes -1 (kInvalidHandle) and back.
//
// A header of its own so that the Windows tests convert with the very
// functions the platform file uses.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include "platform/platform.h"

namespace zarnex::platform {

inline HANDLE ToNative(Handle port) { return LongToHandle(port); }
inline Handle FromNative(HANDLE port) { return static_cast<Handle>(HandleToLong(port)); }

}  // namespace zarnex::platform
