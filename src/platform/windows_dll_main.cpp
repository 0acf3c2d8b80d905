// The DLL's entry point. The library keeps no state, so loading, unloading
// and threads starting or ending ask nothing of it; a port the application
// left open stays open when the library goes.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
