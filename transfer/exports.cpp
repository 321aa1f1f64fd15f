// The call: SlateLoad and SlateSave, and their wide-path forms, each one
// whole call under the lock, with its outcome set as the last error.
//
// SlateLoad in modes 1 and 2 converts the file into path + ".tmp" and loads
// that back through the same handle; the file goes as the handle closes.
// SlateSave writes the clipboard's text, or in modes 1 and 2 its conversion
// straight from memory, into path + ".tmp" and then renames it onto path
// through its handle in one step, so a save that fails leaves the file it
// was to replace as it was. The ANSI exports convert the path once and run
// the wide code.
//
// Calls are serialised on one lock, since the engine's record is one per
// process. After a result of 0 the thread's last error names the first step
// that failed; the clean-up after it never overwrites that. Every handle and
// block is released and the clipboard closed on every path, except the
// blocks the clipboard takes.
#include <cstdint>

#include "clipboard.h"
#include "conversion.h"
#include "files.h"
#include "mode_conversions.h"
#include "names.h"
#include "outcome.h"
#include "platform.h"
#include "slateload.h"

namespace {

// The whole call runs under this lock; SRWLOCK_INIT needs no set-up or tear-down.
SRWLOCK callLock = SRWLOCK_INIT;

// The engine's record, used under the call lock only.
ConversionState conversion;

class CallLock {
public:
    CallLock() { AcquireSRWLockExclusive(&callLock); }
    ~CallLock() { ReleaseSRWLockExclusive(&callLock); }
    CallLock(const CallLock&) = delete;
    CallLock& operator=(const CallLock&) = delete;
};

// The delete flag's deletion, after the call's own work. A file still there
// after a 1 is told with its own note; after a 0 the first failure stays.
void DeleteIfAsked(const Names& names, int32_t deleteFlag, Outcome& outcome) {
    if (!names.deletable || deleteFlag == 0) return;
    if (!DeleteNamed(names.path)) outcome.NoteFirst(SLATELOAD_ERROR_NOT_DELETED);
}

// What the last call replaced, for SlateLastReplacements, and whose call it
// was (0: none yet). Written and read under the call lock only.
struct Replacements {
    DWORD thread;
    int32_t getaMarks;
    int32_t questionMarks;
};
Replacements lastReplacements = {0, 0, 0};

// The end of a call's replacements: a conversion that wrote the geta mark
// (mode 1 for characters JIS cannot show, either mode for a byte that is no
// text) is noted, and what the call replaced is kept for the thread that made
// it. A call that gave 0 replaced nothing.
void NoteReplacedCharacters(int32_t mode, int32_t result, Outcome& outcome) {
    const ModeConversion* const converted = result == 1 ? ConversionOfMode(mode) : nullptr;
    const bool counts = converted != nullptr && converted->traits.countsReplacements;
    if (counts && conversion.replacedCount > 0) outcome.Note(SLATELOAD_ERROR_CHARACTERS_REPLACED);
    const uint64_t getaMarks = counts ? conversion.replacedCount : 0;
    lastReplacements.thread = GetCurrentThreadId();
    lastReplacements.getaMarks = getaMarks < INT32_MAX ? static_cast<int32_t>(getaMarks) : INT32_MAX;
    // Only a Shift_JIS source is taken from the clipboard's Unicode text, where "?" stands in.
    const bool fromUnicode = converted != nullptr && converted->from == encodings::EncodingId::SHIFT_JIS;
    lastReplacements.questionMarks = fromUnicode && outcome.wroteQuestionMarks ? 1 : 0;
}

// A load: the file, or in modes 1 and 2 its conversion, onto the clipboard.
int32_t Load(Names& names, bool named, int32_t mode, int32_t deleteFlag, Outcome& outcome) {
    int32_t result = 0;
    if (named) {
        // The file to load: the converted temporary file, or path itself, unshared.
        const HANDLE file = Converts(mode) ? ConvertIntoTemporaryFile(conversion, mode, names.path, names.temp, outcome)
                                           : OpenExisting(names.path, GENERIC_READ, 0);
        if (file == INVALID_HANDLE_VALUE && !Converts(mode)) outcome.FailWithSystemError();
        if (file != INVALID_HANDLE_VALUE) {
            const HGLOBAL block = ReadIntoBlock(file, outcome);
            CloseHandle(file);  // a temporary file goes with its handle
            const ModeConversion* const converted = ConversionOfMode(mode);
            const bool shiftJis = converted != nullptr && converted->to == encodings::EncodingId::SHIFT_JIS;
            if (block != nullptr && PutOnClipboard(block, shiftJis, outcome)) result = 1;
        }
    }
    DeleteIfAsked(names, deleteFlag, outcome);
    NoteReplacedCharacters(mode, result, outcome);
    SetLastError(outcome.LastError(result));
    return result;
}

// A save: the clipboard's text, converted for modes 1 and 2, into the file.
int32_t Save(Names& names, bool named, int32_t mode, int32_t deleteFlag, Outcome& outcome) {
    int32_t result = 0;
    SIZE_T length = 0;
    const HGLOBAL copy = named ? CopyClipboardText(mode, &length, outcome) : nullptr;
    if (copy != nullptr) {
        const auto* const text = static_cast<const unsigned char*>(GlobalLock(copy));
        if (text == nullptr) {
            outcome.FailWithSystemError();
        } else if (const HANDLE device = OpenIfDevice(names.path, Converts(mode) ? 0 : GENERIC_WRITE);
                   device != INVALID_HANDLE_VALUE) {
            // A device cannot be replaced; mode 0 writes the text to it as it is, in one go.
            if (Converts(mode)) outcome.Fail(SLATELOAD_ERROR_NOT_A_DISK_FILE);
            else if (WriteAll(device, text, length, outcome)) result = 1;
            if (!Close(device, outcome)) result = 0;
        } else if (SaveThroughTemporaryFile(conversion, mode, text, length, names.temp, names.path, outcome)) {
            result = 1;
        }
        if (text != nullptr) GlobalUnlock(copy);
        GlobalFree(copy);
    }
    DeleteIfAsked(names, deleteFlag, outcome);
    NoteReplacedCharacters(mode, result, outcome);
    SetLastError(outcome.LastError(result));
    return result;
}

// One call's names, kept off the stack of the host's thread: two long names
// are 32 KiB, and the call lock makes one set enough.
Names callNames;

}  // namespace

// The ANSI exports convert the path once and then run the wide code.
extern "C" int32_t SLATELOAD_WINAPI SlateLoad(const char* path, int32_t mode, int32_t deleteFlag) {
    const CallLock lock;
    Outcome outcome;
    const bool named = MakeNamesFromAnsi(callNames, path, mode, outcome);
    return Load(callNames, named, mode, deleteFlag, outcome);
}

extern "C" int32_t SLATELOAD_WINAPI SlateSave(const char* path, int32_t mode, int32_t deleteFlag) {
    const CallLock lock;
    Outcome outcome;
    const bool named = MakeNamesFromAnsi(callNames, path, mode, outcome);
    return Save(callNames, named, mode, deleteFlag, outcome);
}

extern "C" int32_t SLATELOAD_WINAPI SlateLoadW(const wchar_t* path, int32_t mode, int32_t deleteFlag) {
    const CallLock lock;
    Outcome outcome;
    const bool named = MakeNames(callNames, path, mode, outcome);
    return Load(callNames, named, mode, deleteFlag, outcome);
}

extern "C" int32_t SLATELOAD_WINAPI SlateSaveW(const wchar_t* path, int32_t mode, int32_t deleteFlag) {
    const CallLock lock;
    Outcome outcome;
    const bool named = MakeNames(callNames, path, mode, outcome);
    return Save(callNames, named, mode, deleteFlag, outcome);
}

// The last error stays as the call before it left it.
extern "C" int32_t SLATELOAD_WINAPI SlateLastReplacements(int32_t* getaMarks, int32_t* questionMarks) {
    const CallLock lock;
    const bool ours = lastReplacements.thread != 0 && lastReplacements.thread == GetCurrentThreadId();
    if (getaMarks != nullptr) *getaMarks = ours ? lastReplacements.getaMarks : 0;
    if (questionMarks != nullptr) *questionMarks = ours ? lastReplacements.questionMarks : 0;
    return ours ? 1 : 0;
}
