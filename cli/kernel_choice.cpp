// SLATELOAD_KERNEL, for tests and the benchmark: names the engine kernel the
// program converts with (one of the registry's names: portable, sse2, ssse3,
// avx2, neon). The engine itself reads no environment; the program asks it by
// name, and only when it is about to convert: help and the version never read it.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "../convert/kernel_registry.h"
#include "kernel_choice.h"
#include "platform_console.h"
#include "options.h"

// The value is quoted in the message: a line end in it cannot start a line
// of its own.
bool ChooseKernelFromEnvironment() {
    const char* const name = std::getenv("SLATELOAD_KERNEL");
    if (name == nullptr || *name == '\0') return true;
    const Kernel* const kernel = KernelByName(name);
    if (kernel != nullptr && UseKernel(*kernel)) return true;
    std::string line = "slateload: SLATELOAD_KERNEL=" + Quoted(name);
    if (kernel == nullptr) line += " names no kernel";
    else if (kernel->table() == nullptr) line += " names a kernel not built into this program";
    else line += " names a kernel this CPU does not run";
    line += "; the choices:";
    for (const Kernel& known : KERNELS) {
        if (!KernelRuns(known)) continue;
        line += ' ';
        line += known.name;
    }
    WriteErrorLine(line.c_str());
    return false;
}
