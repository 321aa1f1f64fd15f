// The platform under the transfer code: the real Windows API. The build
// chooses this folder's platform.h; the tests' host build puts its stand-in
// for the same calls (tests/doubles/platform.h) on the include path instead.
#ifndef SLATELOAD_TRANSFER_PLATFORM_H
#define SLATELOAD_TRANSFER_PLATFORM_H

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#endif
