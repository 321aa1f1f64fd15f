// The program's console and signals on POSIX systems: arguments and
// messages are bytes as given, and every signal from outside that ends the
// program erases the progress line and removes the temporary files first.
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform_console.h"
#include "platform_files.h"
#include "program.h"
#include "progress_handshake.h"

int main(int argc, char** argv) {
    // A write past a file-size limit (ulimit -f) then fails with EFBIG and
    // takes the write error's path (named, the new file of --in-place
    // removed), where the signal would end the program halfway.
    signal(SIGXFSZ, SIG_IGN);
    return RunProgram(argc, argv);
}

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

namespace {

// The files an interrupt removes: fixed slots, so the handler only reads
// memory and calls unlinkat(), both safe inside a signal handler. A slot is
// CREATING while its file is being made and SWAPPING while it trades names
// with the file it replaces: the thread doing that holds the signals off
// meanwhile, and a handler on another thread waits the few calls it takes,
// so no file is made that an interrupt would miss, and none removed that
// has just taken the other's name.
constexpr int INTERRUPT_SLOTS = 64;
constexpr int SLOT_FREE = 0;
constexpr int SLOT_CREATING = 1;
constexpr int SLOT_ARMED = 2;
constexpr int SLOT_SWAPPING = 3;
struct InterruptSlot {
    std::atomic<int> state;
    int folder;
    char name[NAME_MAX + 1];
};
InterruptSlot interruptSlots[INTERRUPT_SLOTS];

// Every signal from outside that ends the program by default (Ctrl-C, kill,
// a closed terminal, Ctrl-\, a reader of standard output gone, a timer or a
// CPU limit run out) removes the files and erases the progress line first.
// The faults (SIGSEGV and its kind) stay out: after one, memory is no longer
// to be trusted.
constexpr int INTERRUPT_SIGNALS[] = {SIGINT,  SIGTERM, SIGHUP,    SIGQUIT, SIGPIPE, SIGALRM,
                                     SIGUSR1, SIGUSR2, SIGVTALRM, SIGPROF, SIGXCPU};

// A carriage return and spaces, made before any handler can run: the
// handler only writes them.
constexpr size_t ERASE_COLUMNS = 256;
char eraseBlank[ERASE_COLUMNS + 1];

void EraseProgressLine() {
    // A draw is one write. The timer's thread holds the interrupts but
    // SIGPIPE off, and skips this for that one, so this is never its own draw.
    size_t columns = progress_handshake::StopDraws(100000000L, [] {});
    if (columns == 0) return;
    if (columns > ERASE_COLUMNS) columns = ERASE_COLUMNS;
    if (write(STDERR_FILENO, eraseBlank, columns + 1) >= 0 && write(STDERR_FILENO, "\r", 1) >= 0) {
    }
}

void RemoveAndEnd(int signalNumber) {
    for (InterruptSlot& slot : interruptSlots) {
        // Bounded: a creation takes a few calls, but a handler must end.
        for (long spin = 0;
             spin < 100000000 && (slot.state.load() == SLOT_CREATING || slot.state.load() == SLOT_SWAPPING); ++spin) {
        }
        if (slot.state.load() == SLOT_ARMED) unlinkat(slot.folder, slot.name, 0);
    }
    // A SIGPIPE on the timer's thread comes from its own draw into a
    // standard error whose reader is gone: nothing to erase there.
    if (!progress_handshake::onTimerThread) EraseProgressLine();
    signal(signalNumber, SIG_DFL);
    raise(signalNumber);
}

// A signal ignored when the program started (nohup, a shell's background
// job) stays ignored: whoever started the program asked for that.
void InstallInterruptHandlers() {
    eraseBlank[0] = '\r';
    std::memset(eraseBlank + 1, ' ', ERASE_COLUMNS);
    for (const int signalNumber : INTERRUPT_SIGNALS) {
        struct sigaction before;
        if (sigaction(signalNumber, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
        struct sigaction action;
        std::memset(&action, 0, sizeof action);
        action.sa_handler = RemoveAndEnd;
        sigemptyset(&action.sa_mask);
        sigaction(signalNumber, &action, nullptr);
    }
}

int TakeInterruptSlot(int folder, const char* name) {
    if (std::strlen(name) > NAME_MAX) return -1;
    for (int i = 0; i < INTERRUPT_SLOTS; ++i) {
        int free = SLOT_FREE;
        if (!interruptSlots[i].state.compare_exchange_strong(free, SLOT_CREATING)) continue;
        interruptSlots[i].folder = folder;
        std::strcpy(interruptSlots[i].name, name);
        return i;
    }
    return -1;
}

// Holds the interrupts off on this thread, until ReleaseInterrupts gives
// back the mask it had: a registration or a swap is never nested in another.
thread_local sigset_t maskBeforeHold;

void HoldInterrupts() {
    sigset_t interrupts;
    sigemptyset(&interrupts);
    for (const int signalNumber : INTERRUPT_SIGNALS) sigaddset(&interrupts, signalNumber);
    pthread_sigmask(SIG_BLOCK, &interrupts, &maskBeforeHold);
}

void ReleaseInterrupts() { pthread_sigmask(SIG_SETMASK, &maskBeforeHold, nullptr); }

void EnsureInterruptHandlers() {
    static const bool installed = (InstallInterruptHandlers(), true);
    (void)installed;
}

}  // namespace

bool StartProgressDraw() {
    EnsureInterruptHandlers();
    return progress_handshake::BeginDraw();
}

void ProgressLineShows(size_t columns) { progress_handshake::EndDraw(columns); }

int BeginRegistration(const FileSite& site, const char* name) {
    EnsureInterruptHandlers();
    HoldInterrupts();
    return TakeInterruptSlot(site.folder, name);
}

int EndRegistration(int registration, bool created) {
    if (registration >= 0) interruptSlots[registration].state.store(created ? SLOT_ARMED : SLOT_FREE);
    ReleaseInterrupts();
    return created ? registration : -1;
}

void KeepOnInterrupt(int registration) {
    if (registration >= 0) interruptSlots[registration].state.store(SLOT_FREE);
}

void BeginSwap(int registration) {
    HoldInterrupts();
    if (registration >= 0) interruptSlots[registration].state.store(SLOT_SWAPPING);
}

void EndSwap(int registration) {
    if (registration >= 0) interruptSlots[registration].state.store(SLOT_ARMED);
    ReleaseInterrupts();
}
