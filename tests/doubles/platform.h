// The platform under the transfer code in the tests' host build: our
// stand-in for the Windows calls it makes. The tests' targets put this
// folder on the include path where the DLL has transfer/windows.
#ifndef SLATELOAD_TRANSFER_PLATFORM_H
#define SLATELOAD_TRANSFER_PLATFORM_H

#include "host_platform.h"

#endif
