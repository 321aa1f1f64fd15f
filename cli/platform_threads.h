// The threads of the block conversion and the memory of their slots.
#ifndef SLATELOAD_CLI_PLATFORM_THREADS_H
#define SLATELOAD_CLI_PLATFORM_THREADS_H

#include <cstddef>

// Memory for a slot's bytes, at least *size of it (the size given back may
// be larger), starting on a page; null when there is none. The slots are
// made once and reused, so their pages fault once; small pages keep the
// memory to what a slot's bytes touch. A read into it at an address whose
// place in its page is the file offset's lets the system copy whole pages
// from its cache, several times faster than a few bytes off.
// With pagesNow, where the platform can, its pages are made at once, in
// one go, which costs less than a fault each when all of them will be used.
constexpr size_t MEMORY_PAGE = 4096;
unsigned char* AllocateBlockMemory(size_t* size, bool pagesNow = false);
void FreeBlockMemory(unsigned char* bytes, size_t size);

// Threads for the block conversion. A monitor is a lock with one signal
// that wakes every thread waiting on it; MakeMonitor gives null when there is
// no memory for one.
struct Monitor;
Monitor* MakeMonitor();
void FreeMonitor(Monitor* monitor);
void Enter(Monitor* monitor);
void Leave(Monitor* monitor);
// Called entered: gives the lock up until a WakeAll (or for no reason, so
// the caller checks what it waits for again), and takes it back.
void Wait(Monitor* monitor);
void WakeAll(Monitor* monitor);
// A thread that runs run(context); null when none could be started.
struct Thread;
Thread* StartThread(void (*run)(void* context), void* context);
// Waits for the thread to end, and frees it.
void JoinThread(Thread* thread);

// How many processors this process may run on.
int ProcessorCount();

#endif
