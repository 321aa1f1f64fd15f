// unicode_clipboard.exe put FORMAT=FILE... READY_EVENT RELEASE_EVENT
// unicode_clipboard.exe read OUT READY_EVENT RELEASE_EVENT
//
// A second Windows process on the clipboard, as a Unicode program would be.
//
// put: takes the clipboard for a message-only window of its own and places
// each FILE's bytes, in the order given, as one block of clipboard format
// FORMAT (13 CF_UNICODETEXT, 1 CF_TEXT, 7 CF_OEMTEXT). Whatever the system
// makes from them it makes itself. The process stays the clipboard's owner
// until it is released.
//
// read: writes the clipboard's CF_UNICODETEXT to OUT, the UTF-16LE units
// before the first U+0000 and never past the block; no OUT when the
// clipboard offers no Unicode text.
//
// Both signal READY_EVENT when done and exit when RELEASE_EVENT is set, or
// after 30 seconds at the latest. Anything that fails is reported on standard
// error with exit status 1, without signalling.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr DWORD HOLD_LIMIT_MS = 30000;

[[noreturn]] void Quit(const std::string& message) {
    std::fprintf(stderr, "unicode_clipboard: %s (error %lu)\n", message.c_str(), GetLastError());
    std::exit(1);
}

std::string ReadWholeFile(const char* path) {
    const HANDLE file =
        CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) Quit(std::string("cannot open ") + path);
    std::string bytes(GetFileSize(file, nullptr), '\0');
    DWORD got = 0;
    if (!bytes.empty() &&
        (!ReadFile(file, &bytes[0], static_cast<DWORD>(bytes.size()), &got, nullptr) || got != bytes.size()))
        Quit(std::string("cannot read ") + path);
    CloseHandle(file);
    return bytes;
}

void WriteWholeFile(const char* path, const std::string& bytes) {
    const HANDLE file = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD put = 0;
    if (file == INVALID_HANDLE_VALUE ||
        (!bytes.empty() && !WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr)))
        Quit(std::string("cannot write ") + path);
    CloseHandle(file);
}

// Opens the clipboard for a window of this process: under Wine an opener
// without a window does not keep others out, nor own what it places.
HWND OpenForOwnWindow() {
    const HWND window = CreateWindowExA(0, "STATIC", "unicode clipboard", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                        GetModuleHandleA(nullptr), nullptr);
    if (window == nullptr) Quit("cannot create a message-only window");
    if (!OpenClipboard(window)) Quit("cannot open the clipboard");
    return window;
}

void Put(int count, char** placements) {
    OpenForOwnWindow();
    if (!EmptyClipboard()) Quit("cannot empty the clipboard");
    for (int i = 0; i < count; ++i) {
        char* const equals = std::strchr(placements[i], '=');
        if (equals == nullptr) Quit(std::string("not FORMAT=FILE: ") + placements[i]);
        const UINT format = static_cast<UINT>(std::strtoul(placements[i], nullptr, 10));
        const std::string bytes = ReadWholeFile(equals + 1);
        const HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
        void* const target = block != nullptr ? GlobalLock(block) : nullptr;
        if (target == nullptr) Quit("cannot allocate a block");
        std::memcpy(target, bytes.data(), bytes.size());
        GlobalUnlock(block);
        if (SetClipboardData(format, block) == nullptr) Quit("the clipboard refused format " + std::to_string(format));
    }
    if (!CloseClipboard()) Quit("cannot close the clipboard");
}

void Read(const char* out) {
    OpenForOwnWindow();
    DeleteFileA(out);
    if (const HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
        const SIZE_T capacity = GlobalSize(data) / sizeof(WCHAR);
        const auto* const text = static_cast<const WCHAR*>(GlobalLock(data));
        if (text == nullptr) Quit("cannot lock the Unicode text");
        SIZE_T units = 0;
        while (units < capacity && text[units] != 0) ++units;
        const std::string bytes(reinterpret_cast<const char*>(text), units * sizeof(WCHAR));
        GlobalUnlock(data);
        WriteWholeFile(out, bytes);
    }
    CloseClipboard();
}

}  // namespace

int main(int argc, char** argv) {
    const bool put = argc >= 4 && std::strcmp(argv[1], "put") == 0;
    const bool read = argc == 5 && std::strcmp(argv[1], "read") == 0;
    if (!put && !read) {
        std::fprintf(stderr,
                     "usage: unicode_clipboard put FORMAT=FILE... READY_EVENT RELEASE_EVENT\n"
                     "       unicode_clipboard read OUT READY_EVENT RELEASE_EVENT\n");
        return 2;
    }
    const HANDLE ready = OpenEventA(EVENT_MODIFY_STATE, FALSE, argv[argc - 2]);
    const HANDLE release = OpenEventA(SYNCHRONIZE, FALSE, argv[argc - 1]);
    if (ready == nullptr || release == nullptr) Quit("cannot open the events");
    if (put) Put(argc - 4, argv + 2);
    else Read(argv[2]);
    SetEvent(ready);
    const DWORD waited = WaitForSingleObject(release, HOLD_LIMIT_MS);
    CloseHandle(ready);
    CloseHandle(release);
    return waited == WAIT_OBJECT_0 ? 0 : 3;
}
