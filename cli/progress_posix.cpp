// The progress line's platform on POSIX systems: a thread as its timer.
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "progress.h"
#include "progress_handshake.h"

namespace {

std::mutex messages;
std::mutex tickerLock;
std::condition_variable tickerWake;
bool tickerStopped = false;
std::thread ticker;

}  // namespace

bool StandardErrorIsTerminal() { return isatty(2) == 1; }
bool StandardOutputIsTerminal() { return isatty(1) == 1; }

long long PathSize(const char* path) {
    struct stat status;
    if (stat(path, &status) != 0 || !S_ISREG(status.st_mode)) return -1;
    return static_cast<long long>(status.st_size);
}

void LockMessages() { messages.lock(); }
void UnlockMessages() { messages.unlock(); }

bool StartTicker(void (*tick)(), int milliseconds) {
    tickerStopped = false;
    // The signals from outside go to the other threads: their handler waits
    // for a draw under way to end, which on this thread never would. Only
    // the SIGPIPE of its own write into a standard error whose reader is
    // gone comes here (and the faults, which cannot be held off).
    sigset_t interrupts;
    sigset_t before;
    sigfillset(&interrupts);
    for (const int signalNumber : {SIGPIPE, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS})
        sigdelset(&interrupts, signalNumber);
    pthread_sigmask(SIG_BLOCK, &interrupts, &before);
    ticker = std::thread([tick, milliseconds] {
        progress_handshake::onTimerThread = true;
        std::unique_lock<std::mutex> held(tickerLock);
        while (!tickerWake.wait_for(held, std::chrono::milliseconds(milliseconds), [] { return tickerStopped; })) {
            held.unlock();
            tick();
            held.lock();
        }
    });
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return true;
}

void StopTicker() {
    if (!ticker.joinable()) return;
    {
        std::lock_guard<std::mutex> held(tickerLock);
        tickerStopped = true;
    }
    tickerWake.notify_all();
    ticker.join();
}
