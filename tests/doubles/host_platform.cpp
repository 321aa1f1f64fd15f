// The host stand-in for the Windows calls of the transfer code.
#include "host_platform.h"

#include <fcntl.h>
#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <limits.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <set>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

// Carries out the Windows file, memory, clipboard, window, locale and lock calls on a POSIX host,
// with their state in the one `platform` object. A handle is the address of a HostFile, HostBlock
// or HostWindow, and is looked up among the live ones before it is followed. A counted call first
// goes through Fails, which runs an armed hook or injects a failure; then the handle and arguments
// are checked, with wrong use counted by Misuse, and then the work is done. Blocks pass from the
// program to the clipboard in SetClipboardData. HostReset must come between tests, since counts
// and armed faults otherwise carry over.
struct HostFile {
    std::string name;  // where it is now: a rename by handle moves it
    bool deleteOnClose;
    int descriptor;
    dev_t device;
    ino_t inode;
    DWORD access;  // GENERIC_READ and GENERIC_WRITE bits; 0 for an open that only looks
    DWORD share;   // FILE_SHARE_ bits
    DWORD type;    // what GetFileType says
};

// A block belongs to exactly one of three places: platform.blocks while the program owns it, then
// `clipboard`, or `synthesized` when the clipboard made it. `locks` is the GlobalLock calls not
// yet matched by GlobalUnlock, and must be 0 before the clipboard takes the block.
struct HostBlock {
    std::vector<unsigned char> bytes;
    UINT flags;
    int locks;
};

// A block without GMEM_ZEROINIT starts with this, so text read without the zero fill has no NUL behind it.
constexpr unsigned char UNINITIALISED_BYTE = 0xA5;
constexpr DWORD ERROR_ALREADY_EXISTS = 183;
constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;
constexpr LCID JAPANESE = 0x0411;

// The two facts that decide whether an export may open the clipboard for a window: the thread that
// made it, and whether its parent was HWND_MESSAGE.
struct HostWindow {
    std::thread::id thread;
    bool messageOnly;
};

// HostReset assigns a fresh Platform, so a field added here is reset without further code. The
// pointers are owning but raw: what they point to has to be deleted before that assignment.
struct Platform {
    // Membership is what makes a file handle valid. The set is also searched for sharing
    // conflicts, so a handle that is never closed goes on blocking other opens of its file.
    std::set<HostFile*> files;
    std::set<HostBlock*> blocks;                           // the program's own
    std::vector<std::pair<UINT, HostBlock*>> clipboard;    // what programs placed, in order
    // Filled by Synthesize when a format is first fetched and kept, so a second fetch gets the
    // same block. An entry goes when the clipboard is emptied or a program places that format
    // itself.
    std::vector<std::pair<UINT, HostBlock*>> synthesized;  // what the clipboard made from it
    bool clipboardOpen = false;
    // Calls made of each kind since the last reset, indexed by HostCall. The hook and failure
    // positions below are compared with these running totals.
    int calls[static_cast<int>(HostCall::COUNT)] = {};
    HostCall failingCall = HostCall::COUNT;
    // The total in `calls` at which the call fails, not a distance from the moment of arming:
    // HostFailCall adds the two.
    int failingAt = 0;
    bool failed = false;
    int misuses = 0;
    // Bytes that WriteFile may still take. A negative value means no limit; at 0 a write succeeds
    // but reports no bytes written.
    long long writeAllowance = -1;
    DWORD fileType = 0;  // 0: what the file is
    // The size GetFileSize reports in place of the real one, unless negative. Reads still see the
    // real file.
    long long fakeSize = -1;
    UINT ansiCodePage = 1252;
    HostCall hookCall = HostCall::COUNT;
    int hookAt = 0;
    void (*hook)(void*) = nullptr;
    void* hookContext = nullptr;
    std::map<HWND, HostWindow*> windows;
    HWND clipboardWindow = nullptr;  // the window the clipboard is open for
    std::set<UINT> fetched;          // the formats fetched since it was opened
    // When set, an open with FILE_FLAG_OPEN_REPARSE_POINT follows a symbolic link in spite of the
    // flag.
    bool linksAsTargets = false;
};

// Shared by the threads of the process, while the last error below is kept per thread, as Windows
// keeps it.
Platform platform;
thread_local DWORD lastError = 0;
std::mutex callLock;
// Kept beside the mutex because a std::mutex cannot be asked whether it is held.
bool lockHeld = false;
int lockAcquisitions = 0;
thread_local bool inExportCall = false;  // this thread holds the call lock
// Window classes by name, kept for the process as Windows keeps them.
std::vector<std::wstring> windowClasses;
// Stays across HostReset together with the class names: a class is registered once per process, so
// a count that started again would not match the list.
int windowClassRegistrations = 0;
// True while a HostBeforeCall action runs: its calls are another process's.
bool inOtherProcess = false;

DWORD Error(DWORD code) {
    lastError = code;
    return code;
}

// Lets a failing call set the code and give its own failure value in one return statement. The
// code may also be NO_ERROR, as in GlobalUnlock, where clearing the error is the point.
template <typename Result>
Result FailWith(DWORD code, Result result) {
    lastError = code;
    return result;
}

// The code an injected failure leaves: one per call, so a test can tell which step failed first.
DWORD InjectedError(HostCall call) { return 0xE000 + static_cast<DWORD>(call); }

// Counts the call and tells whether it is the one armed to fail; a failing one sets its code.
bool Fails(HostCall call) {
    // Calls made by a hook's action are not counted, cannot be failed and cannot start a hook, so
    // the action can use these same functions without shifting the positions a test has armed.
    if (inOtherProcess) return false;
    const int made = ++platform.calls[static_cast<int>(call)];
    // The hook runs after the call is counted but before it does its work, so the call already
    // sees what the action changed.
    if (call == platform.hookCall && made == platform.hookAt && platform.hook != nullptr) {
        void (*const action)(void*) = platform.hook;
        // Cleared before it runs, so one arming gives one run.
        platform.hook = nullptr;
        // The action runs on this thread and would overwrite its last error, which a real second
        // process could not do, so the value is put back afterwards.
        const DWORD error = lastError;
        inOtherProcess = true;
        action(platform.hookContext);
        inOtherProcess = false;
        lastError = error;
    }
    // Equality, not "from here on": with 2 calls made, HostFailCall(call, 1) sets failingAt to 3,
    // so the third call fails and the fourth works again. This lets a test see how the cleanup
    // after one failure behaves.
    if (call != platform.failingCall || made != platform.failingAt) return false;
    platform.failed = true;
    Error(InjectedError(call));
    return true;
}

// Marks a call that breaks the API's rules, such as a stale handle or a missing access right,
// apart from failures a correct program can meet. The count stays until the reset, so a test finds
// the misuse even if the caller ignored the result.
template <typename Result>
Result Misuse(Result result) {
    ++platform.misuses;
    lastError = ERROR_INVALID_HANDLE;
    return result;
}

// As Windows tells them apart: a missing file in a folder that exists, or a missing folder.
DWORD ErrorOfMissing(const char* name) {
    // The folder part is cut at the last slash: "a/b.txt" gives "a", "b.txt" gives "." and
    // "/b.txt" gives "/", which an empty string would not stand for.
    std::string folder(name);
    const size_t slash = folder.rfind('/');
    folder = slash == std::string::npos ? "." : slash == 0 ? "/" : folder.substr(0, slash);
    struct stat status;
    return stat(folder.c_str(), &status) == 0 ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
}

// The caller passes errno by value because ErrorOfMissing calls stat, which may change it. EEXIST
// becomes the code for a rename; OpenFile deals with its own EEXIST before coming here, since
// creating a file reports a different one.
DWORD ErrorOfErrno(int error, const char* name) {
    switch (error) {
    case ENOENT: return ErrorOfMissing(name);
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case ENOSPC: return ERROR_DISK_FULL;
    case EEXIST: return ERROR_ALREADY_EXISTS;
    default: return ERROR_ACCESS_DENIED;
    }
}

// Compares the address without following it, so a null, closed or made-up handle gives nullptr
// instead of a read of freed memory.
HostFile* FindFile(HANDLE handle) {
    HostFile* const file = static_cast<HostFile*>(handle);
    return platform.files.count(file) != 0 ? file : nullptr;
}

// Finds blocks the program still owns. One already given to the clipboard is not among them, which
// is how freeing it or placing it twice is noticed.
HostBlock* FindOwnBlock(HGLOBAL handle) {
    HostBlock* const block = static_cast<HostBlock*>(handle);
    return platform.blocks.count(block) != 0 ? block : nullptr;
}

bool OwnedByClipboard(HGLOBAL handle) {
    for (const auto* list : {&platform.clipboard, &platform.synthesized})
        for (const auto& entry : *list)
            if (entry.second == handle) return true;
    return false;
}

// For the calls that are allowed on the clipboard's blocks too: GlobalLock, GlobalUnlock and
// GlobalSize. GlobalFree and SetClipboardData need ownership and use FindOwnBlock.
HostBlock* FindAnyBlock(HGLOBAL handle) {
    if (HostBlock* const block = FindOwnBlock(handle)) return block;
    return OwnedByClipboard(handle) ? static_cast<HostBlock*>(handle) : nullptr;
}

// Windows' sharing rule: each side's access must be allowed by the other's share mode.
bool Conflicts(const char* name, DWORD access, DWORD share) {
    struct stat status;
    // A name with no file behind it cannot be held by anyone. stat follows links, so a link is
    // judged by the file it leads to.
    if (stat(name, &status) != 0) return false;
    for (const HostFile* file : platform.files) {
        // Files are matched by device and inode, so a second hard link to an open file conflicts
        // just as its first name does.
        if (file->device != status.st_dev || file->inode != status.st_ino) continue;
        // The new open asks for something an existing handle does not share. With a handle open at
        // share mode 0, a read, a write or a delete open is refused here.
        const bool theirs = ((access & GENERIC_READ) && !(file->share & FILE_SHARE_READ)) ||
                            ((access & GENERIC_WRITE) && !(file->share & FILE_SHARE_WRITE)) ||
                            ((access & DELETE) && !(file->share & FILE_SHARE_DELETE));
        // The other direction: an existing handle already has an access that the new open does not
        // share. A reader that shares only reading is refused while a writer is open, even if the
        // writer shares everything.
        const bool ours = ((file->access & GENERIC_READ) && !(share & FILE_SHARE_READ)) ||
                          ((file->access & GENERIC_WRITE) && !(share & FILE_SHARE_WRITE)) ||
                          ((file->access & DELETE) && !(share & FILE_SHARE_DELETE));
        if (theirs || ours) return true;
    }
    return false;
}

// Deleting or replacing a file needs every open handle of it (but `self`) to share delete.
bool HeldAgainstDelete(const char* name, const HostFile* self = nullptr) {
    struct stat status;
    // lstat, unlike the stat in Conflicts, because unlink and rename act on a link itself and not
    // on its target.
    if (lstat(name, &status) != 0) return false;
    for (const HostFile* file : platform.files)
        if (file != self && file->device == status.st_dev && file->inode == status.st_ino &&
            !(file->share & FILE_SHARE_DELETE))
            return true;
    return false;
}

// The clipboard owns these blocks, so handles fetched from it and pointers locked from them are
// invalid afterwards.
void ClearClipboard() {
    for (auto* list : {&platform.clipboard, &platform.synthesized}) {
        for (const auto& entry : *list) delete entry.second;
        list->clear();
    }
}

// A wide name for a host one: its UTF-8 read back into code points.
std::wstring Wide(const std::string& utf8) {
    std::wstring out;
    for (size_t i = 0; i < utf8.size();) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        // The lead byte tells how many bytes follow: none below 0x80, one below 0xE0, two below
        // 0xF0, else three.
        const size_t extra = b < 0x80 ? 0 : b < 0xE0 ? 1 : b < 0xF0 ? 2 : 3;
        // The shift leaves the payload bits of the lead byte: masks 0x1F, 0x0F and 0x07 for 1, 2
        // and 3 following bytes. For E3 83 A1 the lead gives 3, then 3 << 6 | 0x03 = 0xC3, then
        // 0xC3 << 6 | 0x21 = 0x30E1.
        uint32_t c = extra == 0 ? b : b & (0x3F >> extra);
        for (size_t k = 1; k <= extra && i + k < utf8.size(); ++k)
            c = (c << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        out += static_cast<wchar_t>(c);
        i += 1 + extra;
    }
    return out;
}

// A host name for a wide one: wchar_t holds code points here, written out as UTF-8.
std::string Utf8Name(LPCWSTR name) {
    std::string out;
    // The long-name prefix \\?\ lifts a limit the host does not have.
    if (name[0] == L'\\' && name[1] == L'\\' && name[2] == L'?' && name[3] == L'\\') name += 4;
    for (; *name != 0; ++name) {
        // One wchar_t is a whole code point, so there are no surrogate pairs to join before the
        // number is cut into six-bit groups.
        const auto c = static_cast<uint32_t>(*name);
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

const char* IconvName(UINT codePage) {
    switch (codePage) {
    case 932: return "CP932";
    case 936: return "CP936";
    case 1252: return "CP1252";
    case 65001: return "UTF-8";
    default: return nullptr;
    }
}

// Runs iconv over the whole input; a sequence it cannot convert becomes
// `replacement` (in the target encoding) and the input moves on by one unit.
std::string Iconv(const char* from, const char* to, const std::string& input, size_t unit,
                  const std::string& replacement) {
    iconv_t converter = iconv_open(to, from);
    if (converter == reinterpret_cast<iconv_t>(-1)) return {};
    std::string out;
    char buffer[4096];
    char* in = const_cast<char*>(input.data());
    size_t left = input.size();
    while (left > 0) {
        char* at = buffer;
        size_t room = sizeof buffer;
        const size_t done = iconv(converter, &in, &left, &at, &room);
        out.append(buffer, static_cast<size_t>(at - buffer));
        // E2BIG only means that the buffer is full: what was written has been kept, and the loop
        // goes on with an empty buffer. Other errors concern the input and have to move it on, or
        // the loop would not end.
        if (done == static_cast<size_t>(-1) && errno != E2BIG) {
            out += replacement;
            // The last piece may be shorter than a unit; without the minimum `left` would wrap
            // round to a huge size.
            const size_t skip = std::min(unit, left);
            in += skip;
            left -= skip;
            // Puts the converter back in its initial state, so the failed sequence does not affect
            // what follows it.
            iconv(converter, nullptr, nullptr, nullptr, nullptr);
        }
    }
    iconv_close(converter);
    return out;
}

// The block is not entered in platform.blocks, so HostLiveBlocks does not count it and the program
// cannot free it. The caller has to put it on a clipboard list, which then owns it.
HostBlock* NewClipboardBlock(const std::string& bytes) {
    auto* const block = new HostBlock{std::vector<unsigned char>(bytes.begin(), bytes.end()), GMEM_MOVEABLE, 0};
    return block;
}

bool IsText(UINT format) { return format == CF_TEXT || format == CF_OEMTEXT || format == CF_UNICODETEXT; }

// Looks at what programs placed, not at what was synthesized. ClipboardCodePage depends on this:
// the locale the clipboard made up must not decide how the text is read.
HostBlock* Placed(UINT format) {
    for (const auto& entry : platform.clipboard)
        if (entry.first == format) return entry.second;
    return nullptr;
}

// The text format the owner placed first, which the others are made from.
const std::pair<UINT, HostBlock*>* OwnersText() {
    // The list is in the order of placing, so the first text entry found is the one placed first.
    for (const auto& entry : platform.clipboard)
        if (IsText(entry.first)) return &entry;
    return nullptr;
}

// The locales the stand-in knows, each with its ANSI code page.
struct HostLocale {
    LCID id;
    UINT ansiCodePage;
};
// The first entry is also the fallback of UserLocale, for a system code page that has no locale
// here.
constexpr HostLocale LOCALES[] = {{0x0409, 1252}, {JAPANESE, 932}, {0x0804, 936}};

UINT AnsiCodePageOf(LCID id) {
    for (const HostLocale& locale : LOCALES)
        if (locale.id == id) return locale.ansiCodePage;
    return 0;
}

// The user's locale: the language of the system's code page.
LCID UserLocale() {
    for (const HostLocale& locale : LOCALES)
        if (locale.ansiCodePage == platform.ansiCodePage) return locale.id;
    return LOCALES[0].id;
}

// CF_TEXT's code page: the ANSI code page of CF_LOCALE's language, or without
// a locale (or with one that has no ANSI code page) the system's.
UINT ClipboardCodePage() {
    const HostBlock* const locale = Placed(CF_LOCALE);
    // A locale block too short for an LCID is treated as no locale, which keeps the copy below
    // within the block.
    if (locale != nullptr && locale->bytes.size() >= sizeof(LCID)) {
        LCID id;
        std::memcpy(&id, locale->bytes.data(), sizeof id);
        // A code page of 0 means the locale is unknown, and the system's code page below is used.
        if (const UINT codePage = AnsiCodePageOf(id)) return codePage;
    }
    return platform.ansiCodePage;
}

// What Windows' best fit writes for a character that the code page lacks, or
// 0 where it has none: a Latin letter without its accent, the yen sign as the
// backslash that code page 932 shows as one. Only what the tests look at.
char BestFit(UINT codePage, uint32_t c) {
    // U+00C0 to U+00FF; NUL where a character has no best fit here.
    static const char LATIN[] = "AAAAAAACEEEEIIII\0NOOOOO\0OUUUUY\0saaaaaaaceeeeiiii\0nooooo\0ouuuuy\0y";
    if (codePage == 932 && c == 0xA5) return '\\';
    // The table starts at U+00C0: for U+00E9 the index is 0x29 = 41, an "e". Code page 1252 is
    // left out because it has these letters itself.
    if (codePage != 1252 && c >= 0xC0 && c <= 0xFF) return LATIN[c - 0xC0];
    return 0;
}

// Converts one character; true when the converter took it whole.
bool ConvertOne(iconv_t converter, const char* input, size_t size, std::string& out) {
    char buffer[16];
    char* in = const_cast<char*>(input);
    char* at = buffer;
    size_t left = size;
    size_t room = sizeof buffer;
    // The converters are reused for a whole text, so the state of the character before is cleared
    // first.
    iconv(converter, nullptr, nullptr, nullptr, nullptr);
    // A count of inexact conversions is no error, so only the value -1 fails. Input left over
    // means that the bytes were not one whole character.
    const bool done = iconv(converter, &in, &left, &at, &room) != static_cast<size_t>(-1) && left == 0;
    out.assign(buffer, static_cast<size_t>(at - buffer));
    return done;
}

// UTF-16 text in a code page, as Windows encodes it: a character is the
// code page's own when it comes back from the bytes as itself (glibc's CP932
// also takes U+301C and its kin, which Windows' table lacks), else its best
// fit, else the default character "?", which sets *usedDefault. Unit by
// unit, as Wine does: each half of a surrogate pair becomes a "?".
std::string EncodeWide(UINT codePage, const char16_t* units, size_t count, bool* usedDefault) {
    const char* const name = IconvName(codePage);
    std::string out;
    if (name == nullptr) return out;
    // One converter for each direction, since a character counts as the code page's own only if it
    // survives the round trip.
    const iconv_t to = iconv_open(name, "UTF-16LE");
    const iconv_t back = iconv_open("UTF-16LE", name);
    for (size_t at = 0; at < count; ++at) {
        // The unit's two bytes are taken as they lie in memory and declared UTF-16LE, which needs
        // a little-endian host.
        const std::string character(reinterpret_cast<const char*>(units + at), 2);
        // Half of a pair is no character by itself, so it is not offered to the converter and ends
        // as "?".
        const bool surrogate = units[at] >= 0xD800 && units[at] < 0xE000;
        std::string bytes, again;
        // U+301C shows why the way back matters: it encodes as 81 60, but those bytes decode to
        // U+FF5E, so the comparison fails and the character goes on to the best fit.
        if (!surrogate && ConvertOne(to, character.data(), character.size(), bytes) &&
            ConvertOne(back, bytes.data(), bytes.size(), again) && again == character) {
            out += bytes;
        } else if (const char fit = BestFit(codePage, units[at])) {
            // A best fit does not set *usedDefault: U+00E9 in code page 932 becomes "e" with no
            // sign to the caller that something changed.
            out += fit;
        } else {
            out += '?';
            if (usedDefault != nullptr) *usedDefault = true;
        }
    }
    iconv_close(to);
    iconv_close(back);
    return out;
}

// The formats the clipboard makes from the owner's text, in the order Wine lists them.
std::vector<UINT> SynthesizableFormats() {
    std::vector<UINT> formats;
    // Without text there is nothing to derive from, and no locale is offered either.
    if (OwnersText() == nullptr) return formats;
    // A format the program placed is left out, so a format is listed once, either as placed or as
    // made.
    for (UINT format : {CF_LOCALE, CF_TEXT, CF_OEMTEXT, CF_UNICODETEXT})
        if (Placed(format) == nullptr) formats.push_back(format);
    return formats;
}

HostBlock* Synthesize(UINT format) {
    // Made earlier: the same block is returned, so handles from an earlier fetch stay good.
    for (const auto& entry : platform.synthesized)
        if (entry.first == format) return entry.second;
    // The caller has already looked for a placed block of this format. What is made here comes
    // from the first text format placed, even when several were.
    const auto* const owners = OwnersText();
    if (owners == nullptr || (!IsText(format) && format != CF_LOCALE)) return nullptr;
    const std::vector<unsigned char>& bytes = owners->second->bytes;
    const char* const codePage = IconvName(ClipboardCodePage());
    std::string made;
    if (format == CF_LOCALE) {  // as Windows and Wine do: the user's
        const LCID id = UserLocale();
        made.assign(reinterpret_cast<const char*>(&id), sizeof id);
    } else if (owners->first == CF_UNICODETEXT) {  // to bytes, up to the first U+0000
        std::u16string units;
        // Takes whole units, low byte first, and ends at a zero unit or at the end of the block,
        // so text without a terminator is not read past its end and an odd last byte is dropped.
        for (size_t at = 0; at + 1 < bytes.size() && (bytes[at] | bytes[at + 1]) != 0; at += 2)
            units += static_cast<char16_t>(bytes[at] | bytes[at + 1] << 8);
        made = EncodeWide(ClipboardCodePage(), units.data(), units.size(), nullptr);
        made += '\0';
    } else if (format == CF_UNICODETEXT) {  // from bytes, up to the first NUL
        // Without a NUL, std::find gives the end of the block and the whole of it is text.
        const auto end = std::find(bytes.begin(), bytes.end(), 0);
        made = Iconv(codePage, "UTF-16LE", std::string(bytes.begin(), end), 1, std::string("\xFB\x30", 2));
        made += std::string(2, '\0');
    } else {  // CF_TEXT and CF_OEMTEXT alike here
        made.assign(bytes.begin(), bytes.end());
    }
    HostBlock* const block = NewClipboardBlock(made);
    platform.synthesized.emplace_back(format, block);
    return block;
}

// A regular file that its owner may not write: read-only, as Wine reads the attribute.
bool IsReadOnly(const struct stat& status) { return S_ISREG(status.st_mode) && (status.st_mode & S_IWUSR) == 0; }

// The common part of both CreateFile forms. Combinations of access, disposition and flags beyond
// those handled here count as misuse, so code that starts to use a new one shows up in the tests
// until it is modelled.
HANDLE OpenFile(const char* name, DWORD access, DWORD shareMode, DWORD disposition, DWORD attributes) {
    int flags;
    const bool deletes = (access & DELETE) != 0;
    // These two bits are taken out so that what remains can be compared with the plain read and
    // write combinations. `deletes` keeps the delete right for the sharing checks and the handle.
    access &= ~(DELETE | FILE_READ_ATTRIBUTES);
    std::string openedName = name;
    // Deleting on close is a delete, so the handle must have asked for that access.
    if ((attributes & FILE_FLAG_DELETE_ON_CLOSE) != 0 && !deletes) return Misuse(INVALID_HANDLE_VALUE);
    if (access == 0 || access == GENERIC_READ) flags = O_RDONLY;
    else if (access == GENERIC_WRITE) flags = O_WRONLY;
    else if (access == (GENERIC_READ | GENERIC_WRITE)) flags = O_RDWR;
    else return Misuse(INVALID_HANDLE_VALUE);
    if (disposition == CREATE_ALWAYS) flags |= O_CREAT | O_TRUNC;
    else if (disposition == CREATE_NEW) flags |= O_CREAT | O_EXCL;  // fails on any name that exists, links too
    else if (disposition != OPEN_EXISTING) return Misuse(INVALID_HANDLE_VALUE);
    if (access == 0 && disposition != OPEN_EXISTING) return Misuse(INVALID_HANDLE_VALUE);

    // Has to come before the open: CREATE_ALWAYS truncates at once and would empty a file that
    // another handle holds. It also means that CREATE_NEW on a file held without sharing reports a
    // sharing violation, not that the file exists.
    if (Conflicts(name, access | (deletes ? DELETE : 0), shareMode))
        return FailWith(ERROR_SHARING_VIOLATION, INVALID_HANDLE_VALUE);
    const bool looksAtFolder = (attributes & FILE_FLAG_BACKUP_SEMANTICS) != 0;
    if (looksAtFolder && (access != 0 || disposition != OPEN_EXISTING || deletes)) return Misuse(INVALID_HANDLE_VALUE);
    if ((attributes & FILE_FLAG_OPEN_REPARSE_POINT) != 0) {
        if (access != 0 || disposition != OPEN_EXISTING) return Misuse(INVALID_HANDLE_VALUE);
        // O_PATH with O_NOFOLLOW opens the link itself, so the device and inode recorded below are
        // the link's. Without O_NOFOLLOW they are the target's.
        flags = platform.linksAsTargets ? O_PATH : O_PATH | O_NOFOLLOW;
        char resolved[PATH_MAX];
        // The handle's name becomes the target's as well, so that a delete on close or a rename
        // through the handle acts on the file that was really opened.
        if (platform.linksAsTargets && realpath(name, resolved) != nullptr) openedName = resolved;
    }
    // O_NONBLOCK keeps the open of a pipe for reading from waiting for a writer. It is taken off
    // again below, so that later reads wait as usual.
    const int descriptor = open(name, flags | O_CLOEXEC | O_NONBLOCK, 0644);
    if (descriptor < 0) {
        struct stat status;  // as Windows says of a name a folder has: access denied, not "exists"
        if (errno == EEXIST && stat(name, &status) == 0 && S_ISDIR(status.st_mode))
            return FailWith(ERROR_ACCESS_DENIED, INVALID_HANDLE_VALUE);
        // Creating reports ERROR_FILE_EXISTS, while a rename onto an existing name reports
        // ERROR_ALREADY_EXISTS; ErrorOfErrno knows the second.
        return FailWith(errno == EEXIST ? ERROR_FILE_EXISTS : ErrorOfErrno(errno, name), INVALID_HANDLE_VALUE);
    }
    struct stat status;
    // The host opens a folder for reading without complaint, so it is recognised afterwards and
    // let through only for an open that asked to look at one.
    if (fstat(descriptor, &status) != 0 || (S_ISDIR(status.st_mode) && !looksAtFolder)) {  // no file handles on folders
        close(descriptor);
        return FailWith(ERROR_ACCESS_DENIED, INVALID_HANDLE_VALUE);
    }
    fcntl(descriptor, F_SETFL, fcntl(descriptor, F_GETFL) & ~O_NONBLOCK);
    DWORD type = S_ISCHR(status.st_mode) ? FILE_TYPE_CHAR : S_ISFIFO(status.st_mode) ? FILE_TYPE_PIPE : FILE_TYPE_DISK;
    // The override is stored in the handle, so HostSetFileType affects files opened after it and
    // not those already open.
    if (platform.fileType != 0) type = platform.fileType;
    // The delete right goes back in, because Conflicts and SetFileInformationByHandle look for it
    // in the handle's access.
    const DWORD held = access | (deletes ? DELETE : 0);
    HostFile* const file = new HostFile{openedName,    (attributes & FILE_FLAG_DELETE_ON_CLOSE) != 0,
                                        descriptor,    status.st_dev,
                                        status.st_ino, held,
                                        shareMode,     type};
    platform.files.insert(file);
    return file;
}

BOOL DeleteNamed(const char* name) {
    // Asked first, so a file that is both held and read-only reports the sharing violation.
    if (HeldAgainstDelete(name)) return FailWith(ERROR_SHARING_VIOLATION, FALSE);
    struct stat status;
    // unlink looks at the folder's permissions and not the file's, so it would remove a read-only
    // file; the refusal has to be made here. A symbolic link is not a regular file and can be
    // removed whatever its target allows.
    if (lstat(name, &status) == 0 && (S_ISDIR(status.st_mode) || IsReadOnly(status)))
        return FailWith(ERROR_ACCESS_DENIED, FALSE);
    return unlink(name) == 0 ? TRUE : FailWith(ErrorOfErrno(errno, name), FALSE);
}

BOOL MoveNamed(const char* existingName, const char* newName, DWORD flags) {
    struct stat status;
    const bool targetExists = lstat(newName, &status) == 0;
    // rename on the host replaces an existing file silently, so the missing flag must be noticed
    // before it is called.
    if (targetExists && (flags & MOVEFILE_REPLACE_EXISTING) == 0) return FailWith(ERROR_ALREADY_EXISTS, FALSE);
    if (targetExists && S_ISDIR(status.st_mode)) return FailWith(ERROR_ACCESS_DENIED, FALSE);
    // Both names are checked: the file being moved and the one being replaced must each be free of
    // handles that do not share delete.
    if (HeldAgainstDelete(existingName) || HeldAgainstDelete(newName)) return FailWith(ERROR_SHARING_VIOLATION, FALSE);
    return rename(existingName, newName) == 0 ? TRUE : FailWith(ErrorOfErrno(errno, newName), FALSE);
}

}  // namespace

// The bytes of the name go to the host as they are, without the ANSI code page. The wide form
// below converts its name to UTF-8.
HANDLE CreateFileA(LPCSTR name, DWORD access, DWORD shareMode, LPSECURITY_ATTRIBUTES, DWORD disposition,
                   DWORD attributes, HANDLE) {
    if (Fails(HostCall::CreateFile)) return INVALID_HANDLE_VALUE;
    return OpenFile(name, access, shareMode, disposition, attributes);
}

HANDLE CreateFileW(LPCWSTR name, DWORD access, DWORD shareMode, LPSECURITY_ATTRIBUTES, DWORD disposition,
                   DWORD attributes, HANDLE) {
    if (Fails(HostCall::CreateFile)) return INVALID_HANDLE_VALUE;
    return OpenFile(Utf8Name(name).c_str(), access, shareMode, disposition, attributes);
}

DWORD GetFileSize(HANDLE handle, LPDWORD sizeHigh) {
    if (Fails(HostCall::GetFileSize)) return INVALID_FILE_SIZE;
    HostFile* const file = FindFile(handle);
    if (file == nullptr) return Misuse(INVALID_FILE_SIZE);
    struct stat status;
    if (fstat(file->descriptor, &status) != 0) return FailWith(ERROR_INVALID_HANDLE, INVALID_FILE_SIZE);
    // Given as two halves: a size of 0x100000005 stores 1 in *sizeHigh and returns 5.
    const uint64_t size =
        platform.fakeSize >= 0 ? static_cast<uint64_t>(platform.fakeSize) : static_cast<uint64_t>(status.st_size);
    if (sizeHigh != nullptr) *sizeHigh = static_cast<DWORD>(size >> 32);
    // As Windows does: a low half of all ones is a valid size when the last error says so.
    if (static_cast<DWORD>(size) == INVALID_FILE_SIZE) Error(NO_ERROR);
    return static_cast<DWORD>(size);
}

DWORD GetFileType(HANDLE handle) {
    if (Fails(HostCall::GetFileType)) return 0;  // FILE_TYPE_UNKNOWN
    HostFile* const file = FindFile(handle);
    if (file == nullptr) return Misuse(DWORD{0});
    return file->type;
}

BOOL ReadFile(HANDLE handle, LPVOID buffer, DWORD count, LPDWORD countRead, LPOVERLAPPED) {
    // Cleared before the call can fail, so the caller does not find an old count after a failure.
    if (countRead != nullptr) *countRead = 0;
    if (Fails(HostCall::ReadFile)) return FALSE;
    HostFile* const file = FindFile(handle);
    if (file == nullptr || buffer == nullptr || (file->access & GENERIC_READ) == 0) return Misuse(FALSE);
    DWORD done = 0;
    // The host may return less than asked, from a pipe for instance, so reading goes on until the
    // count is reached or the input ends.
    while (done < count) {  // a read at the end of the file succeeds with fewer bytes
        const ssize_t got = read(file->descriptor, static_cast<char*>(buffer) + done, count - done);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return FailWith(ERROR_READ_FAULT, FALSE);
        if (got == 0) break;
        done += static_cast<DWORD>(got);
    }
    if (countRead != nullptr) *countRead = done;
    return TRUE;
}

BOOL WriteFile(HANDLE handle, LPCVOID buffer, DWORD count, LPDWORD countWritten, LPOVERLAPPED) {
    if (countWritten != nullptr) *countWritten = 0;
    if (Fails(HostCall::WriteFile)) return FALSE;
    HostFile* const file = FindFile(handle);
    if (file == nullptr || (buffer == nullptr && count != 0) || (file->access & GENERIC_WRITE) == 0)
        return Misuse(FALSE);
    DWORD wanted = count;
    if (platform.writeAllowance >= 0) {  // a full disk: take what fits and say so only in the count
        // With 10 bytes allowed, a write of 6 takes 6 and leaves 4; the next write of 6 takes 4
        // and still returns TRUE, so only *countWritten shows the shortage.
        wanted = static_cast<DWORD>(std::min<long long>(count, platform.writeAllowance));
        platform.writeAllowance -= wanted;
    }
    DWORD done = 0;
    while (done < wanted) {
        const ssize_t put = write(file->descriptor, static_cast<const char*>(buffer) + done, wanted - done);
        if (put < 0 && errno == EINTR) continue;
        // A write that takes nothing is a failure too, since repeating it might never end.
        if (put <= 0) return FailWith(ERROR_WRITE_FAULT, FALSE);
        done += static_cast<DWORD>(put);
    }
    if (countWritten != nullptr) *countWritten = done;
    return TRUE;
}

// Checks the handle and its write access but pushes nothing to the disk. What tests gain is the
// counted, failable step.
BOOL FlushFileBuffers(HANDLE handle) {
    if (Fails(HostCall::FlushFileBuffers)) return FALSE;
    HostFile* const file = FindFile(handle);
    if (file == nullptr || (file->access & GENERIC_WRITE) == 0) return Misuse(FALSE);
    return TRUE;
}

BOOL CloseHandle(HANDLE handle) {
    // An injected failure leaves the handle open and registered, so HostOpenHandles still counts
    // it and it can be closed again.
    if (Fails(HostCall::CloseHandle)) return FALSE;
    HostFile* const file = FindFile(handle);
    if (file == nullptr) return Misuse(FALSE);
    close(file->descriptor);
    platform.files.erase(file);
    // Uses the name the file has now, so a file renamed through its handle is deleted under its
    // new name. The delete comes after the handle is off the list, and its result is not reported.
    if (file->deleteOnClose) unlink(file->name.c_str());
    delete file;
    return TRUE;
}

BOOL DeleteFileA(LPCSTR name) {
    if (Fails(HostCall::DeleteFile)) return FALSE;
    return DeleteNamed(name);
}

BOOL DeleteFileW(LPCWSTR name) {
    if (Fails(HostCall::DeleteFile)) return FALSE;
    return DeleteNamed(Utf8Name(name).c_str());
}

BOOL MoveFileExA(LPCSTR existingName, LPCSTR newName, DWORD flags) {
    if (Fails(HostCall::MoveFileEx)) return FALSE;
    return MoveNamed(existingName, newName, flags);
}

BOOL MoveFileExW(LPCWSTR existingName, LPCWSTR newName, DWORD flags) {
    if (Fails(HostCall::MoveFileEx)) return FALSE;
    return MoveNamed(Utf8Name(existingName).c_str(), Utf8Name(newName).c_str(), flags);
}

BOOL SetFilePointerEx(HANDLE handle, LARGE_INTEGER distance, LARGE_INTEGER* position, DWORD method) {
    if (Fails(HostCall::SetFilePointerEx)) return FALSE;
    HostFile* const file = FindFile(handle);
    // Only positions from the start of the file are modelled; other methods count as misuse.
    if (file == nullptr || method != FILE_BEGIN) return Misuse(FALSE);
    const off_t at = lseek(file->descriptor, static_cast<off_t>(distance.QuadPart), SEEK_SET);
    if (at < 0) return FailWith(ERROR_INVALID_PARAMETER, FALSE);
    if (position != nullptr) position->QuadPart = at;
    return TRUE;
}

BOOL SetFileInformationByHandle(HANDLE handle, FILE_INFO_BY_HANDLE_CLASS kind, LPVOID information, DWORD size) {
    if (Fails(HostCall::SetFileInformationByHandle)) return FALSE;
    HostFile* const file = FindFile(handle);
    // Both kinds of change handled below, marking for deletion and renaming, need a handle opened
    // with DELETE access.
    if (file == nullptr || information == nullptr || (file->access & DELETE) == 0) return Misuse(FALSE);
    if (kind == FileDispositionInfo) {
        if (size < sizeof(FILE_DISPOSITION_INFO)) return Misuse(FALSE);
        struct stat status;  // Windows will not delete a read-only file
        if (fstat(file->descriptor, &status) == 0 && IsReadOnly(status)) return FailWith(ERROR_ACCESS_DENIED, FALSE);
        // Nothing is deleted yet: CloseHandle acts on the mark. A later call with DeleteFile zero
        // takes it back, including one set by FILE_FLAG_DELETE_ON_CLOSE.
        file->deleteOnClose = static_cast<FILE_DISPOSITION_INFO*>(information)->DeleteFile != 0;
        return TRUE;
    }
    if (kind != FileRenameInfo || size < sizeof(FILE_RENAME_INFO)) return Misuse(FALSE);
    const auto* const rename = static_cast<const FILE_RENAME_INFO*>(information);
    // FileNameLength is in bytes, so the number of characters is found by dividing.
    const size_t units = rename->FileNameLength / sizeof(WCHAR);
    // The name must lie within the size the caller gave, checked before any of it is read.
    if (offsetof(FILE_RENAME_INFO, FileName) + rename->FileNameLength > size) return Misuse(FALSE);
    std::wstring wide;
    const WCHAR* const name = rename->FileName;  // runs on behind the record
    for (size_t i = 0; i < units; ++i) wide += static_cast<wchar_t>(name[i]);
    const std::string target = Utf8Name(wide.c_str());
    struct stat status;
    const bool targetExists = lstat(target.c_str(), &status) == 0;
    // This and the next two refusals come before the host's rename, which would replace the target
    // regardless of them.
    if (targetExists && !rename->ReplaceIfExists) return FailWith(ERROR_ALREADY_EXISTS, FALSE);
    if (targetExists && (S_ISDIR(status.st_mode) || IsReadOnly(status))) return FailWith(ERROR_ACCESS_DENIED, FALSE);
    // As Windows: a file open elsewhere cannot be replaced.
    if (HeldAgainstDelete(target.c_str(), file)) return FailWith(ERROR_ACCESS_DENIED, FALSE);
    // The local variable `rename` hides the C function, so the leading :: is needed.
    if (::rename(file->name.c_str(), target.c_str()) != 0) return FailWith(ErrorOfErrno(errno, target.c_str()), FALSE);
    // Keeps the handle's name current, so that a delete on close or a second rename finds the
    // file.
    file->name = target;
    return TRUE;
}

DWORD GetFullPathNameW(LPCWSTR name, DWORD capacity, wchar_t* buffer, wchar_t** filePart) {
    if (Fails(HostCall::GetFullPathName)) return 0;
    if (name == nullptr || buffer == nullptr) return Misuse(DWORD{0});
    std::wstring full;
    // A relative name gets the current folder in front. Nothing is normalised: "." and ".." parts
    // stay in the result.
    if (name[0] != L'/') {
        char folder[4096];
        if (getcwd(folder, sizeof folder) == nullptr) return FailWith(ERROR_FILENAME_EXCED_RANGE, DWORD{0});
        for (const char* c = folder; *c != 0; ++c) full += static_cast<wchar_t>(static_cast<unsigned char>(*c));
        full += L'/';
    }
    full += name;
    if (filePart != nullptr) *filePart = nullptr;
    // Too small a buffer gives the size needed with the terminator, and success gives the length
    // without it. For "/a/b" a capacity of 4 returns 5 and writes nothing, while 5 returns 4.
    if (full.size() + 1 > capacity) return static_cast<DWORD>(full.size() + 1);
    std::copy(full.begin(), full.end(), buffer);
    buffer[full.size()] = 0;
    return static_cast<DWORD>(full.size());
}

DWORD GetFinalPathNameByHandleW(HANDLE handle, wchar_t* buffer, DWORD capacity, DWORD) {
    HostFile* const file = FindFile(handle);
    if (file == nullptr || buffer == nullptr) return Misuse(DWORD{0});
    char link[64];
    char target[PATH_MAX];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", file->descriptor);
    // readlink adds no terminator, so the returned length marks the end of the path. Linux keeps
    // this link up to date, so after a rename it shows the new name.
    const ssize_t length = readlink(link, target, sizeof target - 1);
    if (length <= 0) return FailWith(ERROR_ACCESS_DENIED, DWORD{0});
    const std::wstring wide = Wide(std::string(target, static_cast<size_t>(length)));
    if (wide.size() + 1 > capacity) return static_cast<DWORD>(wide.size() + 1);
    std::copy(wide.begin(), wide.end(), buffer);
    buffer[wide.size()] = 0;
    return static_cast<DWORD>(wide.size());
}

DWORD GetFileAttributesW(LPCWSTR name) {
    struct stat status;
    const std::string host = Utf8Name(name);
    if (stat(host.c_str(), &status) != 0) return FailWith(ErrorOfErrno(errno, host.c_str()), INVALID_FILE_ATTRIBUTES);
    if (S_ISDIR(status.st_mode)) return FILE_ATTRIBUTE_DIRECTORY;
    return IsReadOnly(status) ? FILE_ATTRIBUTE_READONLY : FILE_ATTRIBUTE_NORMAL;
}

int CompareStringOrdinal(const wchar_t* a, int aLength, const wchar_t* b, int bLength, BOOL ignoreCase) {
    // Folds only a to z; other letters are compared as they are even when case is to be ignored.
    const auto fold = [ignoreCase](wchar_t c) { return ignoreCase && c >= L'a' && c <= L'z' ? c - L'a' + L'A' : c; };
    const std::wstring left = aLength < 0 ? std::wstring(a) : std::wstring(a, static_cast<size_t>(aLength));
    const std::wstring right = bLength < 0 ? std::wstring(b) : std::wstring(b, static_cast<size_t>(bLength));
    // Any difference gives 1, with no ordering behind it, so a caller may test the result only
    // against CSTR_EQUAL.
    if (left.size() != right.size()) return 1;
    for (size_t i = 0; i < left.size(); ++i)
        if (fold(left[i]) != fold(right[i])) return 1;
    return CSTR_EQUAL;
}

DWORD GetLastError() { return lastError; }
void SetLastError(DWORD error) { lastError = error; }

DWORD GetCurrentThreadId() {
    // Numbers are handed out from 1 when a thread first asks, and the atomic counter keeps two new
    // threads from getting the same one.
    static std::atomic<DWORD> nextThread{1};
    thread_local const DWORD thread = nextThread++;
    return thread;
}

void AcquireSRWLockExclusive(PSRWLOCK) {
    if (inOtherProcess) return;  // another process has a lock of its own
    // There is one mutex whichever lock is passed. The shared flag and counter are written only
    // while it is held, so they need no protection of their own.
    callLock.lock();
    inExportCall = true;
    lockHeld = true;
    ++lockAcquisitions;
}

void ReleaseSRWLockExclusive(PSRWLOCK) {
    if (inOtherProcess) return;
    // Cleared before the unlock; afterwards the next thread may already have set the flag to true.
    lockHeld = false;
    inExportCall = false;
    callLock.unlock();
}

// The form for text: output is UTF-16, and bytes that cannot be read become a replacement instead
// of an error. The overload below, with wchar_t output, is strict.
int MultiByteToWideChar(UINT codePage, DWORD, LPCCH text, int length, LPWSTR wide, int wideLength) {
    if (Fails(HostCall::MultiByteToWideChar)) return 0;
    const char* const name = IconvName(codePage);
    if (name == nullptr || text == nullptr || length == 0) return FailWith(ERROR_INVALID_PARAMETER, 0);
    // A negative length means up to and including the NUL, so the terminator is converted and
    // counted. With an explicit length the output has a terminator only if the input did.
    const size_t size = length < 0 ? std::strlen(text) + 1 : static_cast<size_t>(length);
    const std::string utf16 = Iconv(name, "UTF-16LE", std::string(text, size), 1, std::string("\xFB\x30", 2));
    const int units = static_cast<int>(utf16.size() / 2);
    if (wideLength == 0) return units;
    if (wideLength < units) return FailWith(ERROR_INSUFFICIENT_BUFFER, 0);
    std::memcpy(wide, utf16.data(), utf16.size());
    return units;
}

int MultiByteToWideChar(UINT codePage, DWORD flags, LPCCH text, int length, wchar_t* wide, int wideLength) {
    if (Fails(HostCall::MultiByteToWideChar)) return 0;
    // This form accepts CP_ACP and reads it as the code page a test has set, so ANSI paths can be
    // tried on different systems.
    const char* const name = IconvName(codePage == CP_ACP ? platform.ansiCodePage : codePage);
    if (name == nullptr || text == nullptr || length == 0) return FailWith(ERROR_INVALID_PARAMETER, 0);
    const size_t size = length < 0 ? std::strlen(text) + 1 : static_cast<size_t>(length);
    iconv_t converter = iconv_open("UTF-32LE", name);
    if (converter == reinterpret_cast<iconv_t>(-1)) return FailWith(ERROR_INVALID_PARAMETER, 0);
    // Four bytes for every input byte is enough: a character takes at least one byte and gives one
    // 32-bit value.
    std::vector<char> out(size * 4);
    char* in = const_cast<char*>(text);
    size_t left = size;
    char* at = out.data();
    size_t room = out.size();
    const size_t done = iconv(converter, &in, &left, &at, &room);
    iconv_close(converter);
    // Only strict conversion is modelled: what a path needs.
    if (done == static_cast<size_t>(-1) || (flags & MB_ERR_INVALID_CHARS) == 0)
        return FailWith(ERROR_NO_UNICODE_TRANSLATION, 0);
    const int units = static_cast<int>((out.size() - room) / 4);
    if (wideLength == 0) return units;
    if (wideLength < units) return FailWith(ERROR_INSUFFICIENT_BUFFER, 0);
    for (int i = 0; i < units; ++i) {
        uint32_t c;
        std::memcpy(&c, out.data() + 4 * i, 4);
        wide[i] = static_cast<wchar_t>(c);
    }
    return units;
}

int WideCharToMultiByte(UINT codePage, DWORD, LPCWCH wide, int wideLength, LPSTR text, int length, LPCCH,
                        LPBOOL usedDefaultChar) {
    if (Fails(HostCall::WideCharToMultiByte)) return 0;
    if (IconvName(codePage) == nullptr || wide == nullptr || wideLength == 0)
        return FailWith(ERROR_INVALID_PARAMETER, 0);
    // For a negative length the units are counted up to and including the terminator, so the
    // result holds it as well.
    size_t units = static_cast<size_t>(wideLength);
    if (wideLength < 0)
        for (units = 1; wide[units - 1] != 0; ++units) {
        }
    bool usedDefault = false;
    const std::string bytes = EncodeWide(codePage, wide, units, &usedDefault);
    // Reported also when only the size is asked for, as the whole text is encoded before the
    // lengths are compared.
    if (usedDefaultChar != nullptr) *usedDefaultChar = usedDefault ? TRUE : FALSE;
    const int count = static_cast<int>(bytes.size());
    if (length == 0) return count;
    if (length < count) return FailWith(ERROR_INSUFFICIENT_BUFFER, 0);
    std::memcpy(text, bytes.data(), bytes.size());
    return count;
}

UINT GetACP() { return platform.ansiCodePage; }

int GetLocaleInfoW(LCID locale, LCTYPE type, LPWSTR data, int length) {
    const UINT codePage = AnsiCodePageOf(locale);
    // Only the one question the transfer code asks, as a number: two UTF-16 units.
    if (type != (LOCALE_IDEFAULTANSICODEPAGE | LOCALE_RETURN_NUMBER) || codePage == 0)
        return FailWith(ERROR_INVALID_PARAMETER, 0);
    // The length is counted in 16-bit units, and the number takes two of them.
    if (length < 2) return FailWith(ERROR_INSUFFICIENT_BUFFER, 0);
    std::memcpy(data, &codePage, sizeof codePage);
    return 2;
}

HGLOBAL GlobalAlloc(UINT flags, SIZE_T size) {
    if (Fails(HostCall::GlobalAlloc)) return nullptr;
    const unsigned char fill = (flags & GMEM_ZEROINIT) != 0 ? 0 : UNINITIALISED_BYTE;
    // A size of 0 gives a live block with no bytes, which GlobalLock refuses. The flags are kept
    // because the clipboard checks for GMEM_MOVEABLE.
    HostBlock* const block = new HostBlock{std::vector<unsigned char>(size, fill), flags, 0};
    platform.blocks.insert(block);
    return block;
}

LPVOID GlobalLock(HGLOBAL handle) {
    if (Fails(HostCall::GlobalLock)) return nullptr;
    HostBlock* const block = FindAnyBlock(handle);
    if (block == nullptr) return Misuse(nullptr);
    if (block->bytes.empty()) return FailWith(ERROR_NOT_ENOUGH_MEMORY, nullptr);  // as for a discarded block
    ++block->locks;
    return block->bytes.data();
}

BOOL GlobalUnlock(HGLOBAL handle) {
    if (Fails(HostCall::GlobalUnlock)) return FALSE;
    HostBlock* const block = FindAnyBlock(handle);
    if (block == nullptr || block->locks == 0) return Misuse(FALSE);
    --block->locks;
    if (block->locks > 0) return TRUE;
    // As Windows does: the last unlock returns FALSE and clears the last error.
    return FailWith(NO_ERROR, FALSE);
}

// Null means success and the handle itself means failure, so an injected failure leaves the block
// alive and counted by HostLiveBlocks.
HGLOBAL GlobalFree(HGLOBAL handle) {
    if (Fails(HostCall::GlobalFree)) return handle;
    HostBlock* const block = FindOwnBlock(handle);
    if (block == nullptr) return Misuse(handle);  // not ours: unknown, freed already, or the clipboard's
    platform.blocks.erase(block);
    delete block;
    return nullptr;
}

SIZE_T GlobalSize(HGLOBAL handle) {
    if (Fails(HostCall::GlobalSize)) return 0;
    HostBlock* const block = FindAnyBlock(handle);
    if (block == nullptr) return Misuse(SIZE_T{0});
    // Exactly the size asked for, while Windows may round it up, so no slack hides a read past the
    // end.
    return block->bytes.size();
}

// An export's call must open the clipboard for a window of its own on its
// own thread: without one, under Wine, other processes are not kept out.
bool IsCallersWindow(HWND window) {
    const auto at = platform.windows.find(window);
    return at != platform.windows.end() && at->second->messageOnly && at->second->thread == std::this_thread::get_id();
}

BOOL OpenClipboard(HWND owner) {
    if (Fails(HostCall::OpenClipboard)) return FALSE;  // another window holds it
    // Counted without stopping the call, so the export runs on and the test sees the misuse
    // afterwards. A test's own call outside an export may pass any window.
    if (inExportCall && !inOtherProcess && !IsCallersWindow(owner)) ++platform.misuses;
    if (platform.clipboardOpen) return FailWith(ERROR_ACCESS_DENIED_CLIPBOARD, FALSE);
    platform.clipboardOpen = true;
    platform.clipboardWindow = owner;
    // The rule of one fetch for each format applies to one opening of the clipboard, so the record
    // starts again here.
    platform.fetched.clear();
    return TRUE;
}

BOOL EmptyClipboard() {
    if (Fails(HostCall::EmptyClipboard)) return FALSE;
    if (!platform.clipboardOpen) return Misuse(FALSE);
    ClearClipboard();
    return TRUE;
}

HANDLE SetClipboardData(UINT format, HANDLE data) {
    if (Fails(HostCall::SetClipboardData)) return nullptr;
    HostBlock* const block = FindOwnBlock(data);
    // The clipboard takes only a movable block, and one that is not left locked.
    if (!platform.clipboardOpen || block == nullptr || (block->flags & GMEM_MOVEABLE) == 0 || block->locks != 0)
        return Misuse(nullptr);
    // A block already there in this format, placed or synthesized, is freed. The new one goes to
    // the end of the list, so replacing a format also changes its place in the order.
    for (auto* list : {&platform.clipboard, &platform.synthesized}) {
        for (auto entry = list->begin(); entry != list->end(); ++entry) {
            if (entry->first != format) continue;
            delete entry->second;
            list->erase(entry);
            break;
        }
    }
    // Ownership passes here: the program may still lock the block but must not free it. On the
    // failing paths above it stays with the program, which has to free it.
    platform.blocks.erase(block);
    platform.clipboard.emplace_back(format, block);
    return data;
}

HANDLE GetClipboardData(UINT format) {
    if (Fails(HostCall::GetClipboardData)) return nullptr;
    if (!platform.clipboardOpen) return Misuse(nullptr);
    // Wine keeps a copy of another process's data for every fetch of it: a call fetches each format once.
    const bool watched = inExportCall && !inOtherProcess;
    if (watched && platform.fetched.count(format) != 0) ++platform.misuses;
    // What a program placed comes before anything the clipboard would make.
    HostBlock* block = Placed(format);
    if (block == nullptr) block = Synthesize(format);
    // A fetch that found nothing is not recorded, so asking again for a missing format is no
    // misuse.
    if (watched && block != nullptr) platform.fetched.insert(format);
    return block;
}

UINT EnumClipboardFormats(UINT format) {
    if (Fails(HostCall::EnumClipboardFormats)) return 0;
    if (!platform.clipboardOpen) return FailWith(ERROR_CLIPBOARD_NOT_OPEN, UINT{0});
    std::vector<UINT> formats;
    for (const auto& entry : platform.clipboard) formats.push_back(entry.first);
    // Formats that could be made are listed without being made, so enumerating converts no text.
    for (UINT made : SynthesizableFormats()) formats.push_back(made);
    // A result of 0 is both the end of the list and a failure; the cleared error tells the caller
    // it was the end.
    Error(ERROR_SUCCESS);
    if (format == 0) return formats.empty() ? 0 : formats.front();
    const auto at = std::find(formats.begin(), formats.end(), format);
    // A format that is not in the list ends the enumeration, just as the last one does.
    return at == formats.end() || at + 1 == formats.end() ? 0 : *(at + 1);
}

UINT RegisterClipboardFormatW(LPCWSTR name) {
    static std::vector<std::wstring> names;  // the system's, kept across resets as Windows keeps them
    const auto at = std::find(names.begin(), names.end(), std::wstring(name));
    if (at == names.end()) names.emplace_back(name);
    // The number follows from the name's position in the list, so the same name gives the same
    // number in every test of the process.
    return 0xC000 + static_cast<UINT>(std::find(names.begin(), names.end(), std::wstring(name)) - names.begin());
}

// Needs no open clipboard, as on Windows, and is not counted: it only looks.
BOOL IsClipboardFormatAvailable(UINT format) {
    if (Placed(format) != nullptr) return TRUE;
    for (UINT made : SynthesizableFormats())
        if (made == format) return TRUE;
    return FALSE;
}

BOOL CloseClipboard() {
    // An injected failure leaves the clipboard open, which HostClipboardIsOpen shows and a later
    // OpenClipboard meets as a refusal.
    if (Fails(HostCall::CloseClipboard)) return FALSE;
    if (!platform.clipboardOpen) return Misuse(FALSE);
    platform.clipboardOpen = false;
    platform.clipboardWindow = nullptr;
    return TRUE;
}

LRESULT DefWindowProcW(HWND, UINT, WPARAM, LPARAM) { return 0; }

ATOM RegisterClassW(const WNDCLASSW* windowClass) {
    if (windowClass == nullptr || windowClass->lpszClassName == nullptr || windowClass->lpfnWndProc == nullptr)
        return Misuse(ATOM{0});
    const std::wstring name(windowClass->lpszClassName);
    // Classes outlive the windows and the resets, so in a test process a second registration is
    // the normal case and the caller must cope with this error.
    if (std::find(windowClasses.begin(), windowClasses.end(), name) != windowClasses.end())
        return FailWith(ERROR_CLASS_ALREADY_EXISTS, ATOM{0});
    windowClasses.push_back(name);
    ++windowClassRegistrations;
    return static_cast<ATOM>(0xC000 + windowClasses.size());
}

HWND CreateWindowExW(DWORD, LPCWSTR className, LPCWSTR, DWORD, int, int, int, int, HWND parent, void*, HINSTANCE,
                     LPVOID) {
    if (Fails(HostCall::CreateWindowEx)) return nullptr;
    if (className == nullptr ||
        std::find(windowClasses.begin(), windowClasses.end(), std::wstring(className)) == windowClasses.end())
        return FailWith(ERROR_CANNOT_FIND_WND_CLASS, HWND{nullptr});
    // The thread is recorded here because both opening the clipboard and destroying the window are
    // tied to it.
    HostWindow* const window = new HostWindow{std::this_thread::get_id(), parent == HWND_MESSAGE};
    platform.windows[window] = window;
    return window;
}

BOOL DestroyWindow(HWND handle) {
    const auto at = platform.windows.find(handle);
    // Windows lets only the creating thread destroy a window, so a call from another thread is
    // misuse and the window stays.
    if (at == platform.windows.end() || at->second->thread != std::this_thread::get_id()) return Misuse(FALSE);
    // Counted, but the window is destroyed all the same, and the clipboard stays open.
    if (platform.clipboardOpen && platform.clipboardWindow == handle) ++platform.misuses;  // close it first
    delete at->second;
    platform.windows.erase(at);
    return TRUE;
}

BOOL GetModuleHandleExW(DWORD, LPCWSTR, HMODULE* module) {
    // The address of a static serves as a module handle that is not null and stays the same.
    static int thisModule = 0;
    if (module == nullptr) return Misuse(FALSE);
    *module = &thisModule;
    return TRUE;
}

const char* HostCallName(HostCall call) {
    // The order must be that of the HostCall enum. The assertion below checks the number of names,
    // not their order, so a new call has to be entered at the same place in both.
    static const char* const names[] = {"CreateFile",
                                        "GetFileSize",
                                        "ReadFile",
                                        "WriteFile",
                                        "CloseHandle",
                                        "GetFileType",
                                        "FlushFileBuffers",
                                        "DeleteFile",
                                        "MoveFileEx",
                                        "GlobalAlloc",
                                        "GlobalLock",
                                        "GlobalUnlock",
                                        "GlobalFree",
                                        "GlobalSize",
                                        "OpenClipboard",
                                        "EmptyClipboard",
                                        "SetClipboardData",
                                        "GetClipboardData",
                                        "EnumClipboardFormats",
                                        "CloseClipboard",
                                        "MultiByteToWideChar",
                                        "WideCharToMultiByte",
                                        "SetFilePointerEx",
                                        "SetFileInformationByHandle",
                                        "GetFullPathName",
                                        "CreateWindowEx"};
    static_assert(sizeof names / sizeof names[0] == static_cast<size_t>(HostCall::COUNT), "one name per call");
    return call < HostCall::COUNT ? names[static_cast<int>(call)] : "none";
}

DWORD HostInjectedError(HostCall call) { return InjectedError(call); }

void HostReset() {
    // Files are closed without the delete on close, so a file that a test left open stays on the
    // disk.
    for (HostFile* file : platform.files) {
        close(file->descriptor);
        delete file;
    }
    for (HostBlock* block : platform.blocks) delete block;
    for (const auto& window : platform.windows) delete window.second;
    ClearClipboard();
    // Comes after the deletions because it drops the last pointers to what was allocated. Window
    // classes and registered format names lie outside the object and survive.
    platform = Platform{};
    // Reaches the calling thread's last error only; other threads keep theirs.
    lastError = 0;
    lockAcquisitions = 0;
}

void HostBeforeCall(HostCall call, int nth, void (*action)(void*), void* context) {
    platform.hookCall = call;
    // Counted from now: nth 1 is the next call of this kind. There is one hook at a time, and a
    // new one replaces it.
    platform.hookAt = platform.calls[static_cast<int>(call)] + nth;
    platform.hook = action;
    platform.hookContext = context;
}

void HostFailCall(HostCall call, int nth) {
    platform.failingCall = call;
    platform.failingAt = platform.calls[static_cast<int>(call)] + nth;
    // Cleared on arming, so HostFailureHappened speaks of this failure. If it stays false, the
    // code under test never made the nth call.
    platform.failed = false;
}

bool HostFailureHappened() { return platform.failed; }
int HostOpenHandles() { return static_cast<int>(platform.files.size()); }
// Blocks handed to the clipboard are not included, so after a finished transfer a number above 0
// is a block that was not freed.
int HostLiveBlocks() { return static_cast<int>(platform.blocks.size()); }
bool HostClipboardIsOpen() { return platform.clipboardOpen; }
int HostMisuses() { return platform.misuses; }
int HostLiveWindows() { return static_cast<int>(platform.windows.size()); }
int HostWindowClassRegistrations() { return windowClassRegistrations; }
void HostOpenLinksAsTargets(bool asTargets) { platform.linksAsTargets = asTargets; }
void HostLimitWrites(long long bytes) { platform.writeAllowance = bytes; }
void HostSetFileType(DWORD type) { platform.fileType = type; }
void HostFakeFileSize(long long size) { platform.fakeSize = size; }
void HostSetAnsiCodePage(UINT codePage) { platform.ansiCodePage = codePage; }
bool HostLockHeld() { return lockHeld; }
int HostLockAcquisitions() { return lockAcquisitions; }
