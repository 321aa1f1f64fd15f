// The call: SlateLoad and SlateSave, and their wide-path forms, each one
// whole call under the lock, with its outcome set as the last error.
//
// SlateLoad in modes 1 and 2 converts the file into path + ".tmp" and loads
// that, deleting it afterwards. SlateSave writes the clipboard's text, or in
// modes 1 and 2 its conversion straight from memory, into path + ".tmp" and
// then replaces path with it in one step, so a save that fails leaves the
// file it was to replace as it was.
//
// Calls are serialised on one lock, since the engine's record is one per
// process. After a result of 0 the thread's last error names the first step
// that failed; the clean-up after it never overwrites that. Every handle and
// block is released and the clipboard closed on every path, except the
// blocks the clipboard takes.
#include "clipboard.h"
#include "conversion.h"
#include "files.h"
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

// A mode 1 conversion that wrote the geta mark for characters JIS cannot show.
void NoteReplacedCharacters(int32_t mode, int32_t result, Outcome& outcome) {
    if (result == 1 && mode == SLATELOAD_MODE_SJIS_TO_JIS && conversion.replacedCount > 0)
        outcome.Note(SLATELOAD_ERROR_CHARACTERS_REPLACED);
}

template <typename Char>
int32_t Load(const Char* path, int32_t mode, int32_t deleteFlag) {
    const CallLock lock;
    Outcome outcome;
    Names<Char> names;
    const bool named = MakeNames(names, path, mode, outcome);
    const bool converts = named && Converts(mode);
    if (converts) DeleteNamed(names.temp);
    int32_t result = 0;
    // The file to load: the converted one, or path itself.
    if (named && (!converts || ConvertNamed(conversion, mode, path, names.temp, outcome))) {
        const HGLOBAL block = ReadIntoBlock(converts ? names.temp : path, outcome);
        if (block != nullptr && PutOnClipboard(block, mode == SLATELOAD_MODE_JIS_TO_SJIS, outcome)) result = 1;
    }
    if (path != nullptr && path[0] != 0 && deleteFlag != 0) DeleteNamed(path);
    if (converts) DeleteNamed(names.temp);
    NoteReplacedCharacters(mode, result, outcome);
    SetLastError(outcome.LastError(result));
    return result;
}

template <typename Char>
int32_t Save(const Char* path, int32_t mode, int32_t deleteFlag) {
    const CallLock lock;
    Outcome outcome;
    Names<Char> names;
    int32_t result = 0;
    SIZE_T length = 0;
    const HGLOBAL copy = MakeNames(names, path, mode, outcome) ? CopyClipboardText(mode, &length, outcome) : nullptr;
    if (copy != nullptr) {
        const auto* const text = static_cast<const unsigned char*>(GlobalLock(copy));
        if (text == nullptr) {
            outcome.FailWithSystemError();
        } else if (const HANDLE device = OpenIfDevice(path, Converts(mode) ? 0 : GENERIC_WRITE);
                   device != INVALID_HANDLE_VALUE) {
            // A device cannot be replaced; mode 0 writes the text to it as it is, in one go.
            if (Converts(mode)) outcome.Fail(SLATELOAD_ERROR_NOT_A_DISK_FILE);
            else if (WriteAll(device, text, length, outcome)) result = 1;
            if (!Close(device, outcome)) result = 0;
        } else if (WriteTemporaryFile(conversion, names.temp, mode, text, length, outcome)) {
            // A replace that fails leaves path as it was and the whole text in the temporary file.
            if (ReplaceNamed(names.temp, path)) result = 1;
            else outcome.FailWithSystemError();
        }
        if (text != nullptr) GlobalUnlock(copy);
        GlobalFree(copy);
    }
    if (path != nullptr && path[0] != 0 && deleteFlag != 0) DeleteNamed(path);
    NoteReplacedCharacters(mode, result, outcome);
    SetLastError(outcome.LastError(result));
    return result;
}

}  // namespace

extern "C" int32_t SLATELOAD_WINAPI SlateLoad(const char* path, int32_t mode, int32_t deleteFlag) {
    return Load(path, mode, deleteFlag);
}

extern "C" int32_t SLATELOAD_WINAPI SlateSave(const char* path, int32_t mode, int32_t deleteFlag) {
    return Save(path, mode, deleteFlag);
}

extern "C" int32_t SLATELOAD_WINAPI SlateLoadW(const wchar_t* path, int32_t mode, int32_t deleteFlag) {
    return Load(path, mode, deleteFlag);
}

extern "C" int32_t SLATELOAD_WINAPI SlateSaveW(const wchar_t* path, int32_t mode, int32_t deleteFlag) {
    return Save(path, mode, deleteFlag);
}
