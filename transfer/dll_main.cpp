// The library's entry routine. slateload.dll needs no set-up of its own when
// it is loaded or unloaded, so it accepts every reason and does nothing.
#include "platform.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
