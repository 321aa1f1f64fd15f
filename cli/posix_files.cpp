// The program's platform on POSIX systems: arguments and messages are bytes
// as given, files are opened by name, and a file converted in place is
// replaced by rename(), which swaps the name in one step.
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "commands.h"

int main(int argc, char** argv) { return RunProgram(argc, argv); }

void WriteErrorLine(const char* line) {
    std::string text(line);
    text += '\n';
    std::fputs(text.c_str(), stderr);  // one call: lines from several files do not mix
}

void PrepareStandardStreams(bool* inputClosed, bool* outputClosed) {
    bool closed[3];
    for (int descriptor = 0; descriptor < 3; ++descriptor) {
        closed[descriptor] = fcntl(descriptor, F_GETFD) < 0 && errno == EBADF;
        // open() gives the lowest free descriptor: the null device fills the gap.
        if (closed[descriptor]) open("/dev/null", O_RDWR);
    }
    *inputClosed = closed[0];
    *outputClosed = closed[1];
}

const char* DescribeError(int error) {
    return error == NOT_A_REGULAR_FILE ? "not a regular file" : std::strerror(error);
}

int OpenSource(const char* path, bool regularOnly, int* error) {
    // O_NONBLOCK keeps the open of a FIFO from waiting for its writer.
    const int descriptor = open(path, O_RDONLY | O_CLOEXEC | (regularOnly ? O_NONBLOCK : 0));
    if (descriptor < 0) {
        *error = errno;
        return -1;
    }
    struct stat status;
    if (fstat(descriptor, &status) != 0) {
        *error = errno;
    } else if (S_ISDIR(status.st_mode)) {
        *error = EISDIR;
    } else if (regularOnly && !S_ISREG(status.st_mode)) {
        *error = NOT_A_REGULAR_FILE;
    } else if (regularOnly && fcntl(descriptor, F_SETFL, fcntl(descriptor, F_GETFL) & ~O_NONBLOCK) != 0) {
        *error = errno;
    } else {
        return descriptor;
    }
    close(descriptor);
    return -1;
}

int OpenTarget(const char* path, int* error) {
    const int descriptor = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (descriptor < 0) *error = errno;
    return descriptor;
}

bool CloseFile(int file, int* error) {
    if (close(file) != 0 && errno != EINTR) {
        *error = errno;
        return false;
    }
    return true;
}

long ReadSome(int file, unsigned char* bytes, size_t count, const std::atomic<bool>* stop, int* error) {
    for (;;) {
        // A pipe or a terminal is asked first, a tenth of a second at a time,
        // so a conversion that ended elsewhere does not wait on it.
        struct pollfd wanted = {file, POLLIN, 0};
        const int ready = poll(&wanted, 1, 100);
        if (*stop) {
            *error = 0;
            return -1;
        }
        if (ready == 0 || (ready < 0 && errno == EINTR)) continue;
        const ssize_t got = read(file, bytes, count);
        if (got >= 0) return static_cast<long>(got);
        if (errno == EINTR || errno == EAGAIN) continue;
        *error = errno;
        return -1;
    }
}

bool WriteAll(int file, const unsigned char* bytes, size_t count, int* error) {
    while (count > 0) {
        const ssize_t written = write(file, bytes, count);
        if (written < 0) {
            if (errno == EINTR) continue;
            *error = errno;
            return false;
        }
        bytes += written;
        count -= static_cast<size_t>(written);
    }
    return true;
}

long ReadAt(int file, unsigned char* bytes, size_t count, uint64_t offset, int* error) {
    size_t done = 0;
    while (done < count) {
        const ssize_t got = pread(file, bytes + done, count - done, static_cast<off_t>(offset + done));
        if (got < 0) {
            if (errno == EINTR) continue;
            *error = errno;
            return -1;
        }
        if (got == 0) break;
        done += static_cast<size_t>(got);
    }
    return static_cast<long>(done);
}

// pread keeps no file position and reads of one file run side by side.
int OpenReaderOf(int file) { return file; }
void CloseReaderOf(int, int) {}

long long CurrentOffset(int file) { return static_cast<long long>(lseek(file, 0, SEEK_CUR)); }

void SetOffset(int file, long long offset) { lseek(file, static_cast<off_t>(offset), SEEK_SET); }

void WidenPipe(int file) {
#ifdef F_SETPIPE_SZ
    // Only advice: a pipe keeps its size where the system allows no more.
    struct stat status;
    if (fstat(file, &status) == 0 && S_ISFIFO(status.st_mode)) fcntl(file, F_SETPIPE_SZ, 1 << 20);
#endif
}

long long RegularFileSize(int file) {
    struct stat status;
    if (fstat(file, &status) != 0 || !S_ISREG(status.st_mode)) return -1;
    return static_cast<long long>(status.st_size);
}

namespace {

void IdentityOf(const struct stat& status, FileIdentity* identity) {
    identity->volume = static_cast<uint64_t>(status.st_dev);
    identity->index = static_cast<uint64_t>(status.st_ino);
    identity->keepsBytes = S_ISREG(status.st_mode) || S_ISBLK(status.st_mode);
}

}  // namespace

bool IdentifyFile(int file, FileIdentity* identity) {
    struct stat status;
    if (fstat(file, &status) != 0) return false;
    IdentityOf(status, identity);
    return true;
}

bool IdentifyPath(const char* path, FileIdentity* identity) {
    struct stat status;  // stat, not lstat: a symbolic link to the source is the source
    if (stat(path, &status) != 0) return false;
    IdentityOf(status, identity);
    return true;
}

bool ResolvePath(const char* path, std::string* resolved, int* error) {
    char* const real = realpath(path, nullptr);
    if (real == nullptr) {
        *error = errno;
        return false;
    }
    resolved->assign(real);
    std::free(real);
    return true;
}

size_t FolderLength(const char* path) {
    const char* const slash = std::strrchr(path, '/');
    return slash == nullptr ? 0 : static_cast<size_t>(slash + 1 - path);
}

int CreateNewFile(const char* path, int* error) {
    const int descriptor = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (descriptor < 0) *error = errno;
    return descriptor;
}

uint64_t UniqueSeed() {
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<uint64_t>(now.tv_nsec) ^ (static_cast<uint64_t>(now.tv_sec) << 20) ^
           (static_cast<uint64_t>(getpid()) << 40);
}

bool MatchPermissions(int replacement, int original, int* error) {
    struct stat status;
    if (fstat(original, &status) != 0) {
        *error = errno;
        return false;
    }
    // Owner first, as a change of owner clears the set-id bits. Only root may
    // give a file away: for anyone else the new file stays their own, as any
    // file they write does.
    if (fchown(replacement, status.st_uid, status.st_gid) != 0) {
    }
    if (fchmod(replacement, status.st_mode & 07777) != 0) {
        *error = errno;
        return false;
    }
    return true;
}

bool FlushToDisk(int file, int* error) {
    if (fsync(file) != 0) {
        *error = errno;
        return false;
    }
    return true;
}

bool MoveOnto(const char* replacementPath, const char* path, int* error) {
    if (std::rename(replacementPath, path) != 0) {
        *error = errno;
        return false;
    }
    return true;
}

void RemoveFile(const char* path) { unlink(path); }

namespace {

// The files an interrupt removes: fixed slots, so the handler only reads
// memory and calls unlink(), both safe inside a signal handler.
constexpr int INTERRUPT_SLOTS = 64;
struct InterruptSlot {
    std::atomic<bool> taken;
    std::atomic<bool> armed;
    char path[PATH_MAX];
};
InterruptSlot interruptSlots[INTERRUPT_SLOTS];

void RemoveAndEnd(int signalNumber) {
    for (InterruptSlot& slot : interruptSlots)
        if (slot.armed.load()) unlink(slot.path);
    signal(signalNumber, SIG_DFL);
    raise(signalNumber);
}

void InstallInterruptHandlers() {
    static std::atomic<bool> installed{false};
    if (installed.exchange(true)) return;
    for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction action;
        std::memset(&action, 0, sizeof action);
        action.sa_handler = RemoveAndEnd;
        sigemptyset(&action.sa_mask);
        sigaction(signalNumber, &action, nullptr);
    }
}

}  // namespace

int RemoveOnInterrupt(const char* path) {
    if (std::strlen(path) >= PATH_MAX) return -1;
    InstallInterruptHandlers();
    for (int i = 0; i < INTERRUPT_SLOTS; ++i) {
        bool free = false;
        if (!interruptSlots[i].taken.compare_exchange_strong(free, true)) continue;
        std::strcpy(interruptSlots[i].path, path);
        interruptSlots[i].armed.store(true);
        return i;
    }
    return -1;
}

void KeepOnInterrupt(int registration) {
    if (registration < 0) return;
    interruptSlots[registration].armed.store(false);
    interruptSlots[registration].taken.store(false);
}

unsigned char* AllocateBlockMemory(size_t* size) { return static_cast<unsigned char*>(std::malloc(*size)); }

void FreeBlockMemory(unsigned char* bytes, size_t) { std::free(bytes); }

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
