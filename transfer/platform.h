// The one place that chooses the platform under the transfer code: the real
// Windows API in the DLL, our stand-in for the same calls in the host build.
#ifndef SLATELOAD_TRANSFER_PLATFORM_H
#define SLATELOAD_TRANSFER_PLATFORM_H

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include "host_platform.h"
#endif

#endif
