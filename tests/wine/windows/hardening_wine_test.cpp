// hardening_wine_test.exe threads SAMPLES | null-paths | devices | full-disk FOLDER | huge FOLDER
//
// slateload.dll under Wine where a host is careless or unlucky:
//   threads     four threads of one process make hundreds of whole calls at
//               once, on files of their own, over texts of about 20 KB and
//               200 KB from make_samples.py (SAMPLES); every result and every
//               file must be what one thread alone would get;
//   null-paths  a null or empty path, in all four exports, every mode, both
//               flags: 0, ERROR_INVALID_PARAMETER, nothing touched;
//   devices     NUL, COM1 and a named pipe in modes 1 and 2: 0 at once,
//               never a conversion that reads or writes without end; and
//               the CON family and other device names in modes 1 and 2 in
//               a child without a console (devices-without-console), as a
//               GUI host is: SLATELOAD_ERROR_NOT_A_DISK_FILE, nothing made;
//   full-disk   FOLDER is a small file system, nearly full: saves in every
//               mode onto a file there fail and leave it as it was;
//   huge        FOLDER holds sparse files of 4 GiB and 4 GiB + 20 bytes made
//               by the runner: they are never loaded as their low 32 bits.
// The test works in its current directory, prints one line per failed check
// and exits 1 if any failed.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "slateload.h"
#include "wine_checks.h"

namespace {

TransferFunction slateLoad = nullptr;
TransferFunction slateSave = nullptr;
WideTransferFunction slateLoadW = nullptr;  // nullptr when the DLL has no wide exports
WideTransferFunction slateSaveW = nullptr;

void LoadExports(HMODULE module) {
    slateLoad = Export(module, "SlateLoad");
    slateSave = Export(module, "SlateSave");
    slateLoadW = OptionalExport<WideTransferFunction>(module, "SlateLoadW");
    slateSaveW = OptionalExport<WideTransferFunction>(module, "SlateSaveW");
    if (slateLoadW == nullptr || slateSaveW == nullptr) {
        Fail("GetProcAddress", "no SlateLoadW or SlateSaveW: the wide exports are not tested");
    }
}

// One of the four exports, called with an ANSI path (widened for the wide ones).
struct Call {
    const char* name;
    bool load;
    bool wide;
};
const Call CALLS[] = {
    {"SlateLoad", true, false}, {"SlateSave", false, false}, {"SlateLoadW", true, true}, {"SlateSaveW", false, true}};

bool Available(const Call& call) { return !call.wide || (call.load ? slateLoadW : slateSaveW) != nullptr; }

// nullptr stands for a null path.
int32_t Invoke(const Call& call, const char* path, int32_t mode, int32_t deleteFlag) {
    if (!call.wide) return (call.load ? slateLoad : slateSave)(path, mode, deleteFlag);
    const std::wstring wide = path != nullptr ? Widen(path) : std::wstring();
    return (call.load ? slateLoadW : slateSaveW)(path != nullptr ? wide.c_str() : nullptr, mode, deleteFlag);
}

// ------------------------------------------------------------------ threads

// The forms of one sample text, as make_samples.py writes them.
enum Form { SJIS, JIS, SJIS_CRLF, JIS_CRLF, FORMS };
const char* const FORM_NAMES[FORMS] = {"sjis", "jis", "sjis-crlf", "jis-crlf"};

struct Step {
    bool load;
    Form file;  // the file loaded, or the form the saved file must hold
    int32_t mode;
};

// One round of the threads: every call leaves the clipboard holding the same
// text, so that whatever order the calls take, each has one right result. A
// load puts that text there; a save takes it and writes it in its mode.
struct Round {
    const char* size;
    const char* stem;  // of the sample files
    Form clipboard;
    std::vector<Step> steps;
};

const Step JIS_ROUND[] = {{true, SJIS, 1},       {false, JIS_CRLF, 0},  {true, JIS, 1},
                          {false, SJIS_CRLF, 2}, {true, SJIS_CRLF, 1},  {false, JIS_CRLF, 1},
                          {true, JIS_CRLF, 0},   {false, SJIS_CRLF, 2}, {true, JIS_CRLF, 1}};
const Step SJIS_ROUND[] = {{true, JIS, 2},       {false, SJIS_CRLF, 0}, {true, JIS_CRLF, 2},
                           {false, JIS_CRLF, 1}, {true, SJIS_CRLF, 0},  {false, SJIS_CRLF, 0}};

CRITICAL_SECTION checkLock;
const int THREADS = 4;
const int CALLS_PER_THREAD = 60;

struct Worker {
    int number;
    const Round* round;
    const Bytes* texts;  // FORMS of them
    std::string sources[FORMS];
    std::string output;
    int calls = 0;
};

void ThreadFail(const std::string& what, const std::string& message) {
    EnterCriticalSection(&checkLock);
    Fail(what, message);
    LeaveCriticalSection(&checkLock);
}

void ThreadCheckBytes(const MaybeBytes& expected, const MaybeBytes& actual, const std::string& what,
                      const std::string& subject) {
    if (expected == actual) return;
    EnterCriticalSection(&checkLock);
    CheckBytes(expected, actual, what, subject);
    LeaveCriticalSection(&checkLock);
}

DWORD WINAPI RunWorker(void* context) {
    Worker& w = *static_cast<Worker*>(context);
    const std::vector<Step>& steps = w.round->steps;
    for (int call = 0; call < CALLS_PER_THREAD; ++call) {
        const Step& step = steps[(call + w.number * 2) % steps.size()];
        // The wide exports take every other call, where there are any.
        const bool wide = call % 2 == 1 && slateLoadW != nullptr && slateSaveW != nullptr;
        const Call& export_ = CALLS[(step.load ? 0 : 1) + (wide ? 2 : 0)];
        const int32_t deleteFlag = !step.load && call % 9 == 4 ? 1 : 0;
        const std::string& path = step.load ? w.sources[step.file] : w.output;
        const std::string what = std::string("thread ") + std::to_string(w.number) + ", " + w.round->size +
                                 " text, call " + std::to_string(call) + ": " +
                                 Describe(std::string(export_.name) + " " + path, step.mode, deleteFlag);
        SetLastError(ERROR_SUCCESS);
        const int32_t result = Invoke(export_, path.c_str(), step.mode, deleteFlag);
        if (result != 1)
            ThreadFail(what, "result " + std::to_string(result) + ", last error " + ErrorName(GetLastError()));
        if (!step.load) {
            ThreadCheckBytes(deleteFlag != 0 ? ABSENT : MaybeBytes(w.texts[step.file]), FileBytes(path), what, path);
        }
        if (Exists(path + ".tmp")) ThreadFail(what, "the temporary file remains");
        ++w.calls;
    }
    return 0;
}

int TestThreads(const std::string& samples) {
    InitializeCriticalSection(&checkLock);
    const std::vector<Step> jisRound(std::begin(JIS_ROUND), std::end(JIS_ROUND));
    const std::vector<Step> sjisRound(std::begin(SJIS_ROUND), std::end(SJIS_ROUND));
    const Round rounds[] = {{"20 KB", "threads-20k", JIS_CRLF, jisRound},
                            {"20 KB", "threads-20k", SJIS_CRLF, sjisRound},
                            {"200 KB", "threads-200k", JIS_CRLF, jisRound},
                            {"200 KB", "threads-200k", SJIS_CRLF, sjisRound}};
    int calls = 0;
    for (const Round& round : rounds) {
        const std::string stem = round.stem;
        Bytes texts[FORMS];
        for (int form = 0; form < FORMS; ++form) {
            const std::string sample = samples + "/" + stem + "-" + FORM_NAMES[form] + ".txt";
            const MaybeBytes bytes = FileBytes(sample);
            if (!bytes || bytes->empty()) {
                std::printf("cannot read the sample %s\n", sample.c_str());
                return 2;
            }
            texts[form] = *bytes;
        }
        Worker workers[THREADS];
        for (int i = 0; i < THREADS; ++i) {
            Worker& w = workers[i];
            w.number = i;
            w.round = &round;
            w.texts = texts;
            for (int form = 0; form < FORMS; ++form) {
                w.sources[form] = "thread-" + std::to_string(i) + "-" + FORM_NAMES[form] + ".txt";
                PutFile(w.sources[form], texts[form]);
            }
            w.output = "thread-" + std::to_string(i) + "-saved.txt";
            PutFile(w.output, ABSENT);
        }
        PutClipboard(texts[round.clipboard] + NUL);
        HANDLE threads[THREADS];
        for (int i = 0; i < THREADS; ++i) threads[i] = CreateThread(nullptr, 0, RunWorker, &workers[i], 0, nullptr);
        WaitForMultipleObjects(THREADS, threads, TRUE, INFINITE);
        const std::string what =
            std::string("after the threads of the ") + round.size + " " + FORM_NAMES[round.clipboard] + " round";
        for (int i = 0; i < THREADS; ++i) {
            CloseHandle(threads[i]);
            calls += workers[i].calls;
            for (int form = 0; form < FORMS; ++form) {
                CheckBytes(texts[form], FileBytes(workers[i].sources[form]), what, workers[i].sources[form]);
                CheckReopens(workers[i].sources[form], what, GENERIC_READ | GENERIC_WRITE);
                PutFile(workers[i].sources[form], ABSENT);
            }
            CheckReopens(workers[i].output, what, GENERIC_READ | GENERIC_WRITE);
            PutFile(workers[i].output, ABSENT);
        }
        CheckClipboardClosed(what);
        const Bytes& last = texts[round.clipboard];
        CheckBytes(last, LoadedText(last.size(), what), what, "clipboard text");
    }
    std::printf("%d calls from %d threads\n", calls, THREADS);
    return Summary("threads");
}

// --------------------------------------------------------------- null paths

// Neither a null nor an empty path names a file: every export gives 0 with
// ERROR_INVALID_PARAMETER and touches nothing, not even a file named ".tmp"
// in the current folder, which an empty path plus the suffix would name.
int TestNullPaths() {
    const Bytes STALE = "someone's file named .tmp";
    PutFile(".tmp", STALE);
    PutFile(PATH, OLD);
    const std::string listing = FolderListing();
    // Empty paths first: a DLL that faults on a null path ends the test.
    for (const char* path : {"", static_cast<const char*>(nullptr)}) {
        for (const Call& call : CALLS) {
            if (!Available(call)) continue;
            for (const int32_t mode : {0, 1, 2, 5}) {
                for (const int32_t deleteFlag : {0, 1}) {
                    const std::string what = Describe(
                        std::string(call.name) + (path != nullptr ? " of \"\"" : " of a null path"), mode, deleteFlag);
                    PutClipboard(call.load ? EARLIER_TEXT : Bytes("abc", 4));
                    SetLastError(ERROR_SUCCESS);
                    Check(Invoke(call, path, mode, deleteFlag) == 0, what, "wrong result");
                    CheckLastError(ERROR_INVALID_PARAMETER, GetLastError(), what);
                    CheckClipboardClosed(what);
                    CheckBytes(call.load ? EARLIER_TEXT : Bytes("abc", 4), ClipboardBlock(), what, "clipboard");
                    const std::string now = FolderListing();
                    Check(now == listing, what, "the folder held [" + listing + "], now [" + now + "]");
                    CheckBytes(STALE, FileBytes(".tmp"), what, ".tmp");
                    CheckBytes(OLD, FileBytes(PATH), what, PATH);
                    PutFile(".tmp", STALE);
                    PutFile(PATH, OLD);
                }
            }
        }
    }
    PutFile(".tmp", ABSENT);
    PutFile(PATH, ABSENT);
    return Summary("null paths");
}

// ------------------------------------------------------------------ devices

// A call on another thread, so that one which never returns is seen.
struct PendingCall {
    const Call* call;
    std::string path;
    int32_t mode;
    int32_t result = -1;
    DWORD error = 0;
};

DWORD WINAPI RunPendingCall(void* context) {
    PendingCall& pending = *static_cast<PendingCall*>(context);
    SetLastError(ERROR_SUCCESS);
    pending.result = Invoke(*pending.call, pending.path.c_str(), pending.mode, 0);
    pending.error = GetLastError();
    return 0;
}

constexpr DWORD CALL_LIMIT_MS = 20000;

// Runs the call, or ends the test if it has not returned in CALL_LIMIT_MS: a
// call that hangs holds the DLL's lock, and every later call would wait on it.
void CallWithin(PendingCall& pending, const std::string& what) {
    const HANDLE thread = CreateThread(nullptr, 0, RunPendingCall, &pending, 0, nullptr);
    if (WaitForSingleObject(thread, CALL_LIMIT_MS) != WAIT_OBJECT_0) {
        Fail(what, "did not return within " + std::to_string(CALL_LIMIT_MS / 1000) + " seconds");
        std::exit(Summary("devices"));
    }
    CloseHandle(thread);
}

// A fresh named pipe for one call: a call that connects to it uses it up.
class Pipe {
public:
    Pipe() {
        static int serial = 0;
        name_ = "\\\\.\\pipe\\slateload-test-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++serial);
        pipe_ =
            CreateNamedPipeA(name_.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0, nullptr);
        if (pipe_ == INVALID_HANDLE_VALUE) {
            std::printf("cannot make the pipe %s (error %lu)\n", name_.c_str(), GetLastError());
            std::exit(2);
        }
    }
    ~Pipe() { CloseHandle(pipe_); }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    const std::string& Name() const { return name_; }
    // What a client wrote and left in the pipe before it closed its end.
    Bytes Received() const {
        Bytes bytes;
        char buffer[4096];
        DWORD got = 0;
        while (ReadFile(pipe_, buffer, sizeof buffer, &got, nullptr) && got > 0) bytes.append(buffer, got);
        if (got > 0) bytes.append(buffer, got);
        return bytes;
    }

private:
    std::string name_;
    HANDLE pipe_;
};

// What the system makes of a device name: whether it opens, and as what.
std::string DescribeDevice(const std::string& name) {
    const HANDLE file = CreateFileA(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return "does not open (error " + ErrorName(GetLastError()) + ")";
    const DWORD type = GetFileType(file);
    CloseHandle(file);
    return "opens, file type " + std::to_string(type);
}

// Modes 1 and 2 refuse a path that names no disk file, before any
// conversion: 0 and SLATELOAD_ERROR_NOT_A_DISK_FILE, a device's name by the
// name alone, whether the device opens or not. The clipboard keeps its text and
// no temporary file is made (the current folder is as it was: a device's
// name with ".tmp" behind it names the device again). Mode 0 writes to a
// device as it is, and reads it as it is: NUL gives no text.
int TestDevices() {
    const std::string listing = FolderListing();
    std::printf("NOTE NUL %s; COM1 %s\n", DescribeDevice("NUL").c_str(), DescribeDevice("COM1").c_str());
    const Bytes clipboard = Bytes("text for a device\r\n", 20);
    for (const char* device : {"NUL", "COM1", "pipe"}) {
        for (const Call& call : CALLS) {
            if (!Available(call)) continue;
            for (const int32_t mode : {1, 2}) {
                Pipe pipe;
                PendingCall pending{&call, std::strcmp(device, "pipe") == 0 ? pipe.Name() : device, mode};
                const std::string what = Describe(std::string(call.name) + " of " + device, mode, 0);
                PutClipboard(call.load ? EARLIER_TEXT : clipboard);
                CallWithin(pending, what);
                Check(pending.result == 0, what, "wrong result");
                CheckLastError(SLATELOAD_ERROR_NOT_A_DISK_FILE, pending.error, what);
                CheckClipboardClosed(what);
                CheckBytes(call.load ? EARLIER_TEXT : clipboard, ClipboardBlock(), what, "clipboard");
                Check(FolderListing() == listing, what, "the folder now holds [" + FolderListing() + "]");
            }
        }
    }
    // Mode 0 onto NUL: the text goes to the device, which takes it.
    for (const Call& call : CALLS) {
        if (!Available(call) || call.load) continue;
        PendingCall pending{&call, "NUL", 0};
        const std::string what = Describe(std::string(call.name) + " of NUL", 0, 0);
        PutClipboard(clipboard);
        CallWithin(pending, what);
        Check(pending.result == 1, what, "wrong result (last error " + ErrorName(pending.error) + ")");
        Check(FolderListing() == listing, what, "the folder now holds [" + FolderListing() + "]");
    }
    // Mode 0 onto a pipe whose server waits with a single instance: the text
    // goes down the one connection the save makes.
    for (const Call& call : CALLS) {
        if (!Available(call) || call.load) continue;
        Pipe pipe;
        PendingCall pending{&call, pipe.Name(), 0};
        const std::string what = Describe(std::string(call.name) + " of a single-instance pipe", 0, 0);
        PutClipboard(clipboard);
        CallWithin(pending, what);
        Check(pending.result == 1, what, "wrong result (last error " + ErrorName(pending.error) + ")");
        CheckBytes(clipboard.substr(0, clipboard.size() - 1), pipe.Received(), what, "what the pipe's server got");
        Check(FolderListing() == listing, what, "the folder now holds [" + FolderListing() + "]");
    }
    // Mode 0 from NUL: a plain read that ends at once, with no text to load.
    for (const Call& call : CALLS) {
        if (!Available(call) || !call.load) continue;
        PendingCall pending{&call, "NUL", 0};
        const std::string what = Describe(std::string(call.name) + " of NUL", 0, 0);
        PutClipboard(EARLIER_TEXT);
        CallWithin(pending, what);
        Check(pending.result == 0, what, "wrong result");
        CheckLastError(ANY_ERROR, pending.error, what);
        CheckBytes(EARLIER_TEXT, ClipboardBlock(), what, "clipboard");
        if (!call.wide)
            std::printf("NOTE %s leaves the last error %s\n", what.c_str(), ErrorName(pending.error).c_str());
    }
    // The same names without a console: this program again, detached.
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    for (const DWORD stream : {STD_OUTPUT_HANDLE, STD_ERROR_HANDLE})
        SetHandleInformation(GetStdHandle(stream), HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    char self[MAX_PATH];
    std::string command =
        "\"" + std::string(self, GetModuleFileNameA(nullptr, self, MAX_PATH)) + "\" devices-without-console";
    PROCESS_INFORMATION child = {};
    std::fflush(stdout);
    if (StartProcess(command, TRUE, &startup, &child, DETACHED_PROCESS))
        AwaitChild(child, "devices without a console", "the child without a console");
    else Fail("devices without a console", "cannot start the child, error " + ErrorName(GetLastError()));
    return Summary("devices");
}

// Device names in modes 1 and 2, in a process without a console, where CON,
// CONIN$ and CONOUT$ do not even open: each is refused by its name, with
// SLATELOAD_ERROR_NOT_A_DISK_FILE, and nothing is made (con.txt.tmp, or a
// file COM0 where the system has no such device). The superscript digits go
// through the ANSI exports only where the ANSI code page has them.
int TestDevicesWithoutConsole() {
    Check(GetConsoleWindow() == nullptr, "devices without a console", "the child has a console window");
    std::printf("NOTE without a console, CON %s\n", DescribeDevice("CON").c_str());
    CreateDirectoryA("folder", nullptr);
    const std::string listing = FolderListing() + " | " + FolderListing("folder");
    const Bytes clipboard = Bytes("text for a device\r\n", 20);
    const wchar_t* const names[] = {L"CON",         L"CONOUT$",   L"conin$",        L"con.txt",
                                    L"folder\\CON", L"Con .txt.", L"CONOUT$.log",   L"COM0",
                                    L"COM\u00B9",   L"lpt\u00B2", L"LPT\u00B3.txt", L"folder\\prn"};
    for (const wchar_t* name : names) {
        char ansi[64];
        BOOL lossy = FALSE;
        const bool spelled =
            WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, name, -1, ansi, sizeof ansi, nullptr, &lossy) > 0 &&
            !lossy;
        for (const Call& call : CALLS) {
            if (!Available(call) || (!call.wide && !spelled)) continue;
            for (const int32_t mode : {1, 2}) {
                for (const int32_t deleteFlag : {0, 1}) {
                    char shown[64];
                    WideCharToMultiByte(CP_UTF8, 0, name, -1, shown, sizeof shown, nullptr, nullptr);
                    const std::string what = Describe(std::string(call.name) + " of " + shown, mode, deleteFlag);
                    PutClipboard(call.load ? EARLIER_TEXT : clipboard);
                    SetLastError(ERROR_SUCCESS);
                    const int32_t result = call.wide ? (call.load ? slateLoadW : slateSaveW)(name, mode, deleteFlag)
                                                     : (call.load ? slateLoad : slateSave)(ansi, mode, deleteFlag);
                    const DWORD error = GetLastError();
                    Check(result == 0, what, "wrong result");
                    CheckLastError(SLATELOAD_ERROR_NOT_A_DISK_FILE, error, what);
                    CheckClipboardClosed(what);
                    CheckBytes(call.load ? EARLIER_TEXT : clipboard, ClipboardBlock(), what, "clipboard");
                    const std::string now = FolderListing() + " | " + FolderListing("folder");
                    Check(now == listing, what, "the folders now hold [" + now + "], not [" + listing + "]");
                }
            }
        }
    }
    RemoveDirectoryA("folder");
    return Summary("devices without a console");
}

// ---------------------------------------------------------------- full disk

// ASCII lines of about `size` bytes: the same text in Shift_JIS and in JIS,
// which modes 1 and 2 write with CR LF line ends.
Bytes AsciiLines(size_t size, Bytes* converted) {
    Bytes lines;
    converted->clear();
    for (int number = 0; lines.size() < size; ++number) {
        const std::string line = "line " + std::to_string(number) + " of a text larger than the free space";
        lines += line + "\n";
        *converted += line + "\r\n";
    }
    return lines;
}

ULONGLONG FreeBytes(const std::string& folder) {
    ULARGE_INTEGER free = {};
    GetDiskFreeSpaceExA(folder.c_str(), &free, nullptr, nullptr);
    return free.QuadPart;
}

// FOLDER is a file system with little room (the runner's 64 KiB tmpfs). A
// save of more text than fits fails in every mode, with ERROR_DISK_FULL:
// the file it was to replace is left exactly as it was, and no temporary
// file remains. The same holds for a load whose conversion does not fit.
// A small text then saves there, and the free space is what it was.
int TestFullDisk(const std::string& folder) {
    const std::string kept = folder + "/kept.txt";
    const std::string temp = kept + ".tmp";
    const Bytes KEPT = "the file a failed save must leave as it was\r\n";
    PutFile(kept, KEPT);
    const ULONGLONG free = FreeBytes(folder);
    Bytes converted;
    const Bytes text = AsciiLines(static_cast<size_t>(free) * 2 + 64 * 1024, &converted);
    std::printf("NOTE %llu bytes free in %s; the text has %u bytes\n", static_cast<unsigned long long>(free),
                folder.c_str(), static_cast<unsigned>(text.size()));
    for (const Call& call : CALLS) {
        if (!Available(call) || call.load) continue;
        for (const int32_t mode : {0, 1, 2}) {
            for (const int32_t deleteFlag : {0, 1}) {
                const std::string what = Describe(std::string(call.name) + " onto a full disk", mode, deleteFlag);
                PutFile(kept, KEPT);
                PutClipboard(text + NUL);
                SetLastError(ERROR_SUCCESS);
                Check(Invoke(call, kept.c_str(), mode, deleteFlag) == 0, what, "wrong result");
                CheckLastError(ERROR_DISK_FULL, GetLastError(), what);
                CheckClipboardClosed(what);
                CheckBytes(deleteFlag != 0 ? ABSENT : MaybeBytes(KEPT), FileBytes(kept), what, kept);
                Check(!Exists(temp), what, "the temporary file remains");
                const std::string listing = FolderListing(folder);
                Check(listing == (deleteFlag != 0 ? "" : "kept.txt"), what, "the folder holds [" + listing + "]");
            }
        }
    }
    // Half-width katakana grow fourfold and more in JIS: the conversion cannot fit.
    const std::string source = folder + "/kana.txt";
    PutFile(kept, KEPT);
    PutFile(source, Bytes(static_cast<size_t>(FreeBytes(folder) / 2), '\xb1'));
    for (const Call& call : CALLS) {
        if (!Available(call) || !call.load) continue;
        const std::string what = Describe(std::string(call.name) + " whose conversion fills the disk", 1, 0);
        PutClipboard(EARLIER_TEXT);
        SetLastError(ERROR_SUCCESS);
        Check(Invoke(call, source.c_str(), 1, 0) == 0, what, "wrong result");
        CheckLastError(ERROR_DISK_FULL, GetLastError(), what);
        CheckClipboardClosed(what);
        CheckBytes(EARLIER_TEXT, ClipboardBlock(), what, "clipboard");
        Check(!Exists(source + ".tmp"), what, "the temporary file remains");
    }
    PutFile(source, ABSENT);
    // Room enough: the save works there.
    for (const int32_t mode : {0, 1, 2}) {
        const std::string what = Describe("SlateSave of a small text onto the nearly full disk", mode, 0);
        PutClipboard(Bytes("small\n", 7));
        Check(slateSave(kept.c_str(), mode, 0) == 1, what,
              "wrong result (last error " + ErrorName(GetLastError()) + ")");
        CheckBytes(Bytes(mode == 0 ? "small\n" : "small\r\n"), FileBytes(kept), what, kept);
        Check(!Exists(temp), what, "the temporary file remains");
    }
    PutFile(kept, KEPT);
    Check(FreeBytes(folder) == free, "after the saves",
          "the free space changed from " + std::to_string(free) + " to " + std::to_string(FreeBytes(folder)));
    PutFile(kept, ABSENT);
    return Summary("full disk");
}

// -------------------------------------------------------------- huge files

ULONGLONG FileSize(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data = {};
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return 0;
    return (ULONGLONG{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
}

// FOLDER/4g holds 4 GiB of NULs and FOLDER/4g20 4 GiB + 20 bytes, the first
// 20 of them text: both sparse. Mode 0 refuses them with
// SLATELOAD_ERROR_FILE_TOO_LARGE and the clipboard untouched (one block
// cannot hold them; their low 32 bits are no text of theirs). Modes 1 and 2
// read the file through the converter, which ends each 1024 NULs as an
// empty line: the 4 GiB file either fails with the clipboard untouched or
// loads its whole conversion, 4 Mi CR LF pairs, never its low 32 bits. (The
// 4 GiB + 20 file is loaded in mode 0 alone: each conversion reads 4 GiB.)
int TestHugeFiles(const std::string& folder) {
    const ULONGLONG GIB4 = ULONGLONG{1} << 32;
    const struct {
        const char* name;
        ULONGLONG size;
        std::vector<int32_t> modes;
    } files[] = {{"4g", GIB4, {0, 1, 2}}, {"4g20", GIB4 + 20, {0}}};
    for (const auto& file : files) {
        const std::string path = folder + "/" + file.name;
        if (FileSize(path) != file.size) {
            std::printf("the runner's %s is not %llu bytes\n", path.c_str(),
                        static_cast<unsigned long long>(file.size));
            return 2;
        }
        for (const int32_t mode : file.modes) {
            for (const Call& call : CALLS) {
                if (!Available(call) || !call.load || (mode != 0 && call.wide)) continue;
                const std::string what = Describe(std::string(call.name) + " of " + file.name, mode, 0);
                PutClipboard(EARLIER_TEXT);
                const DWORD started = GetTickCount();
                SetLastError(ERROR_SUCCESS);
                const int32_t result = Invoke(call, path.c_str(), mode, 0);
                const DWORD error = GetLastError();
                CheckClipboardClosed(what);
                if (mode == 0 || result == 0) {
                    Check(result == 0, what, "wrong result");
                    CheckLastError(SLATELOAD_ERROR_FILE_TOO_LARGE, error, what);
                    CheckBytes(EARLIER_TEXT, ClipboardBlock(), what, "clipboard");
                } else {
                    Bytes lines;
                    for (ULONGLONG chunk = 0; chunk < file.size; chunk += 1024) lines += "\r\n";
                    CheckBytes(lines, LoadedText(lines.size(), what), what, "clipboard text");
                }
                if (mode != 0) {
                    std::printf("NOTE %s gave %d (last error %s) in %lu ms\n", what.c_str(), result,
                                ErrorName(error).c_str(), static_cast<unsigned long>(GetTickCount() - started));
                }
                Check(FileSize(path) == file.size, what, "the file's size changed");
                Check(!Exists(path + ".tmp"), what, "the temporary file remains");
            }
        }
    }
    return Summary("huge files");
}

}  // namespace

int main(int argc, char** argv) {
    const std::string test = argc >= 2 ? argv[1] : "";
    const bool withFolder = test == "threads" || test == "full-disk" || test == "huge";
    if (argc != (withFolder ? 3 : 2) ||
        (!withFolder && test != "null-paths" && test != "devices" && test != "devices-without-console")) {
        std::printf(
            "usage: hardening_wine_test threads SAMPLES | null-paths | devices | full-disk FOLDER | huge FOLDER\n");
        return 2;
    }
    CreateTestWindow();
    const HMODULE module = LoadSlateload();
    LoadExports(module);
    if (test == "threads") return TestThreads(argv[2]);
    if (test == "null-paths") return TestNullPaths();
    if (test == "devices") return TestDevices();
    if (test == "devices-without-console") return TestDevicesWithoutConsole();
    if (test == "full-disk") return TestFullDisk(argv[2]);
    return TestHugeFiles(argv[2]);
}
