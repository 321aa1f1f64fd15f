// The program's threads and slot memory on Windows: the C runtime's threads
// (MinGW's win32 thread model has no std::thread), slim locks and condition
// variables, and whole pages from VirtualAlloc.
#include <windows.h>

#include <process.h>

#include <cstdint>
#include <new>

#include "platform_threads.h"

// Whole pages, not from malloc, which puts a large block 16 bytes into a
// page: a read there would not land where the cache's pages lie.
unsigned char* AllocateBlockMemory(size_t* size, bool) {
    *size = (*size + MEMORY_PAGE - 1) / MEMORY_PAGE * MEMORY_PAGE;
    return static_cast<unsigned char*>(VirtualAlloc(nullptr, *size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
}

void FreeBlockMemory(unsigned char* bytes, size_t) {
    if (bytes != nullptr) VirtualFree(bytes, 0, MEM_RELEASE);
}

struct Monitor {
    SRWLOCK lock;
    CONDITION_VARIABLE changed;
};

Monitor* MakeMonitor() {
    Monitor* const monitor = new (std::nothrow) Monitor;
    if (monitor == nullptr) return nullptr;
    InitializeSRWLock(&monitor->lock);
    InitializeConditionVariable(&monitor->changed);
    return monitor;
}

void FreeMonitor(Monitor* monitor) { delete monitor; }
void Enter(Monitor* monitor) { AcquireSRWLockExclusive(&monitor->lock); }
void Leave(Monitor* monitor) { ReleaseSRWLockExclusive(&monitor->lock); }
void Wait(Monitor* monitor) { SleepConditionVariableSRW(&monitor->changed, &monitor->lock, INFINITE, 0); }
void WakeAll(Monitor* monitor) { WakeAllConditionVariable(&monitor->changed); }

struct Thread {
    HANDLE handle;
    void (*run)(void* context);
    void* context;
};

namespace {

unsigned __stdcall RunThread(void* started) {
    Thread& thread = *static_cast<Thread*>(started);
    thread.run(thread.context);
    return 0;
}

}  // namespace

Thread* StartThread(void (*run)(void* context), void* context) {
    Thread* const started = new (std::nothrow) Thread{nullptr, run, context};
    if (started == nullptr) return nullptr;
    // The C runtime's own start, so that the thread may use it.
    const uintptr_t handle = _beginthreadex(nullptr, 0, RunThread, started, 0, nullptr);
    if (handle == 0) {
        delete started;
        return nullptr;
    }
    started->handle = reinterpret_cast<HANDLE>(handle);
    return started;
}

void JoinThread(Thread* thread) {
    WaitForSingleObject(thread->handle, INFINITE);
    CloseHandle(thread->handle);
    delete thread;
}

int ProcessorCount() {
    SYSTEM_INFO information;
    GetSystemInfo(&information);
    return static_cast<int>(information.dwNumberOfProcessors);
}
