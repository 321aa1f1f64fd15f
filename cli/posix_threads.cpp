// The program's threads and slot memory on POSIX systems: the standard
// library's threads, and mapped pages.
#include <sched.h>
#include <sys/mman.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "platform_threads.h"

// Mapped, not from malloc, which puts a large block 16 bytes into a page:
// a read there would not land where the page cache lies.
unsigned char* AllocateBlockMemory(size_t* size, bool pagesNow) {
    *size = (*size + MEMORY_PAGE - 1) / MEMORY_PAGE * MEMORY_PAGE;
    int flags = MAP_PRIVATE | MAP_ANONYMOUS;
#ifdef MAP_POPULATE
    if (pagesNow) flags |= MAP_POPULATE;
#endif
    void* const mapped = mmap(nullptr, *size, PROT_READ | PROT_WRITE, flags, -1, 0);
    return mapped == MAP_FAILED ? nullptr : static_cast<unsigned char*>(mapped);
}

void FreeBlockMemory(unsigned char* bytes, size_t size) {
    if (bytes != nullptr) munmap(bytes, size);
}

struct Monitor {
    std::mutex lock;
    std::condition_variable changed;
};

Monitor* MakeMonitor() { return new (std::nothrow) Monitor; }
void FreeMonitor(Monitor* monitor) { delete monitor; }
void Enter(Monitor* monitor) { monitor->lock.lock(); }
void Leave(Monitor* monitor) { monitor->lock.unlock(); }

void Wait(Monitor* monitor) {
    std::unique_lock<std::mutex> held(monitor->lock, std::adopt_lock);
    monitor->changed.wait(held);
    held.release();  // the caller keeps it
}

void WakeAll(Monitor* monitor) { monitor->changed.notify_all(); }

struct Thread {
    std::thread thread;
};

Thread* StartThread(void (*run)(void* context), void* context) {
    Thread* const started = new (std::nothrow) Thread;
    if (started == nullptr) return nullptr;
    try {
        started->thread = std::thread(run, context);
    } catch (const std::system_error&) {  // no memory for its stack, or no more threads allowed
        delete started;
        return nullptr;
    }
    return started;
}

void JoinThread(Thread* thread) {
    thread->thread.join();
    delete thread;
}

int ProcessorCount() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) return CPU_COUNT(&set);
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<int>(online) : 1;
}
