// The DLL's entry point. The library keeps no state, so loading, unloading
// and threads starting or ending ask nothing of it; a port the application
// left open stays open when the library goes.
//
// Declared in plain types so that the interface needs no OS header: BOOL is
// int, HINSTANCE and LPVOID are pointers, DWORD is a 32-bit unsigned number,
// and WINAPI is __stdcall on 32-bit Windows.
#include <cstdint>

extern "C" int __stdcall DllMain(void *, uint32_t, void *) { return 1; }
