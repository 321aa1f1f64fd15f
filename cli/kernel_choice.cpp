// SLATELOAD_KERNEL, for tests and the benchmark: names the engine kernel the
// program converts with (one of the registry's names: portable, sse2, ssse3, avx2,
// neon). The engine itself reads no environment; the program asks it by name.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "../convert/kernels.h"
#include "commands.h"

// Returns false, having said so in one line on standard error with the
// choices, when the variable names no kernel or one this CPU does not run.
bool ChooseKernelFromEnvironment() {
    const char* const name = std::getenv("SLATELOAD_KERNEL");
    if (name == nullptr || *name == '\0') return true;
    const Kernel* const kernel = KernelByName(name);
    if (kernel != nullptr && UseKernel(*kernel)) return true;
    std::string line = "slateload: SLATELOAD_KERNEL=";
    line += name;
    line +=
        kernel == nullptr ? " names no kernel; the choices:" : " names a kernel this CPU does not run; the choices:";
    for (const Kernel& known : KERNELS) {
        if (!KernelRuns(known)) continue;
        line += ' ';
        line += known.name;
    }
    WriteErrorLine(line.c_str());
    return false;
}
