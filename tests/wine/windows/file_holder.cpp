// file_holder.exe PATH READY_EVENT RELEASE_EVENT
//
// A second Windows process that keeps an existing file open for reading and
// writing without sharing, so that no one else can open, replace or delete
// it, until it is told to let go. It signals READY_EVENT once it holds the
// file and closes it when RELEASE_EVENT is set, or after 30 seconds at the latest.
#include <windows.h>

#include <cstdio>

namespace {
constexpr DWORD HOLD_LIMIT_MS = 30000;
}

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: file_holder PATH READY_EVENT RELEASE_EVENT\n");
        return 2;
    }
    const HANDLE ready = OpenEventA(EVENT_MODIFY_STATE, FALSE, argv[2]);
    const HANDLE release = OpenEventA(SYNCHRONIZE, FALSE, argv[3]);
    if (ready == nullptr || release == nullptr) {
        std::fprintf(stderr, "file_holder: cannot open the events (error %lu)\n", GetLastError());
        return 1;
    }
    const HANDLE file =
        CreateFileA(argv[1], GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "file_holder: cannot open %s (error %lu)\n", argv[1], GetLastError());
        return 1;
    }
    SetEvent(ready);
    const DWORD waited = WaitForSingleObject(release, HOLD_LIMIT_MS);
    CloseHandle(file);
    CloseHandle(ready);
    CloseHandle(release);
    return waited == WAIT_OBJECT_0 ? 0 : 3;
}
