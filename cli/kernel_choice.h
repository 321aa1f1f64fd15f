// SLATELOAD_KERNEL: the engine kernel the program converts with, chosen
// only when it is about to convert (help and the version never read it).
#ifndef SLATELOAD_CLI_KERNEL_CHOICE_H
#define SLATELOAD_CLI_KERNEL_CHOICE_H

// Returns false, having said so in one line on standard error with the
// choices, when the variable names no kernel, one this build leaves out, or
// one this CPU does not run.
bool ChooseKernelFromEnvironment();

#endif
