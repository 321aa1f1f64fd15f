// slateload.exe convert reading a pipe that never ends, into a target that
// fails: the write error ends the conversion, and the worker waiting on the
// pipe (whose writer keeps it open and writes no more) must not hold up the
// end. The pipes are Windows pipes of this process (CreatePipe): standard
// input gets a block and a half of text and stays open, standard output's reading
// end is closed, so the first write fails. The program must end within
// LIMIT_MS with exit status 1 and one line naming standard output.
// And a pipe that stays open behind the end-of-file mark: the mark ends the
// input, so the program ends within LIMIT_MS with exit status 0 and the
// text before the mark (ASCII lines, which convert to themselves) in its
// output file.
//
//     blocked_read_wine_test.exe [SLATELOAD_EXE]   (default: beside this program)
#include <windows.h>

#include <string>

#include "wine_checks.h"

namespace {

constexpr DWORD LIMIT_MS = 30000;

struct Feed {
    HANDLE pipe;
    std::string text;
};

// Writes the text and returns, leaving the pipe open; a write fails once
// the program has closed its end.
DWORD WINAPI WriteText(void* context) {
    Feed& feed = *static_cast<Feed*>(context);
    size_t done = 0;
    while (done < feed.text.size()) {
        DWORD written = 0;
        const DWORD chunk = static_cast<DWORD>(feed.text.size() - done < 65536 ? feed.text.size() - done : 65536);
        if (!WriteFile(feed.pipe, feed.text.data() + done, chunk, &written, nullptr)) break;
        done += written;
    }
    return 0;
}

HANDLE Inheritable(HANDLE handle) {
    SetHandleInformation(handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    return handle;
}

void ConvertFromAnOpenPipe(const std::string& program, const char* threads) {
    const std::string what = std::string("convert from a pipe left open, -T ") + threads;
    HANDLE inputRead, inputWrite, outputRead, outputWrite;
    if (!CreatePipe(&inputRead, &inputWrite, nullptr, 0) || !CreatePipe(&outputRead, &outputWrite, nullptr, 0)) {
        Fail(what, "CreatePipe failed, error " + ErrorName(GetLastError()));
        return;
    }
    CloseHandle(outputRead);  // every write to standard output fails
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    const std::string errorsPath = std::string("blocked-read-errors-") + threads + ".txt";
    const HANDLE errors = CreateFileA(errorsPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = Inheritable(inputRead);
    startup.hStdOutput = Inheritable(outputWrite);
    startup.hStdError = errors;
    std::string command = "\"" + program + "\" convert --to-jis -T " + threads + " - -";
    PROCESS_INFORMATION child = {};
    const bool started = StartProcess(command, TRUE, &startup, &child);
    const DWORD startError = GetLastError();
    CloseHandle(inputRead);
    CloseHandle(outputWrite);
    CloseHandle(errors);
    if (!started) {
        Fail(what, "cannot start " + program + ", error " + ErrorName(startError));
        CloseHandle(inputWrite);
        return;
    }
    // A block and a half (of 1 MiB): the first block is converted and its
    // write fails while a worker reads the second, which then waits on the
    // pipe for the rest.
    const std::string line = "\x8a\xbf\x8e\x9a\x82\xc6\x83\x4a\x83\x69, ASCII text.\r\n";
    Feed feed{inputWrite, std::string()};
    while (feed.text.size() < (3u << 20) / 2) feed.text += line;
    const HANDLE writer = CreateThread(nullptr, 0, WriteText, &feed, 0, nullptr);
    const bool ended = WaitForSingleObject(child.hProcess, LIMIT_MS) == WAIT_OBJECT_0;
    if (!ended) {
        Fail(what, "the program did not end within " + std::to_string(LIMIT_MS / 1000) +
                       " s of its write error: a worker waits on the pipe");
        TerminateProcess(child.hProcess, 3);
        WaitForSingleObject(child.hProcess, 10000);
    }
    DWORD code = 0;
    GetExitCodeProcess(child.hProcess, &code);
    if (ended) Check(code == 1, what, "exit status " + std::to_string(code) + ", not 1");
    CloseHandle(child.hProcess);
    CloseHandle(child.hThread);
    CloseHandle(inputWrite);  // the feed's write fails now, if it still waits
    if (writer != nullptr) {
        WaitForSingleObject(writer, 10000);
        CloseHandle(writer);
    }
    if (ended) {
        const Bytes message = FileBytes(errorsPath).value_or("");
        Check(message.find("cannot write 'standard output'") != std::string::npos &&
                  message.find('\n') == message.size() - 1,
              what, "standard error holds \"" + message + "\", not one line naming standard output");
    }
    DeleteFileA(errorsPath.c_str());
}

void ConvertUpToAMarkOnAnOpenPipe(const std::string& program, const char* threads, size_t before) {
    const std::string what = std::string("convert up to the end-of-file mark on a pipe left open, -T ") + threads +
                             ", " + std::to_string(before) + " bytes before the mark";
    HANDLE inputRead, inputWrite;
    if (!CreatePipe(&inputRead, &inputWrite, nullptr, 0)) {
        Fail(what, "CreatePipe failed, error " + ErrorName(GetLastError()));
        return;
    }
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    const std::string outputPath = std::string("mark-output-") + threads + ".txt";
    const HANDLE output = CreateFileA(outputPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = Inheritable(inputRead);
    startup.hStdOutput = output;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    std::string command = "\"" + program + "\" convert --to-jis -T " + threads + " - -";
    PROCESS_INFORMATION child = {};
    const bool started = StartProcess(command, TRUE, &startup, &child);
    const DWORD startError = GetLastError();
    CloseHandle(inputRead);
    CloseHandle(output);
    if (!started) {
        Fail(what, "cannot start " + program + ", error " + ErrorName(startError));
        CloseHandle(inputWrite);
        return;
    }
    const std::string line = "ASCII text before the end-of-file mark.\r\n";
    std::string lines;
    while (lines.size() < before) lines += line;
    Feed feed{inputWrite, lines + "\x1a" + line};
    const HANDLE writer = CreateThread(nullptr, 0, WriteText, &feed, 0, nullptr);
    const bool ended = WaitForSingleObject(child.hProcess, LIMIT_MS) == WAIT_OBJECT_0;
    if (!ended) {
        Fail(what, "the program did not end within " + std::to_string(LIMIT_MS / 1000) +
                       " s of the mark: it waits on the pipe");
        TerminateProcess(child.hProcess, 3);
        WaitForSingleObject(child.hProcess, 10000);
    }
    DWORD code = 0;
    GetExitCodeProcess(child.hProcess, &code);
    if (ended) Check(code == 0, what, "exit status " + std::to_string(code) + ", not 0");
    CloseHandle(child.hProcess);
    CloseHandle(child.hThread);
    CloseHandle(inputWrite);
    if (writer != nullptr) {
        WaitForSingleObject(writer, 10000);
        CloseHandle(writer);
    }
    if (ended) CheckBytes(lines, FileBytes(outputPath), what, "the output");
    DeleteFileA(outputPath.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    std::string program;
    if (argc > 1) {
        program = argv[1];
    } else {
        char self[MAX_PATH];
        const std::string own(self, GetModuleFileNameA(nullptr, self, MAX_PATH));
        program = own.substr(0, own.find_last_of("\\/") + 1) + "slateload.exe";
    }
    for (const char* threads : {"1", "4"}) {
        ConvertFromAnOpenPipe(program, threads);
        // A few lines; past a block, where the block before the mark ends at a cut.
        for (const size_t before : {size_t{300}, size_t{3} << 19})
            ConvertUpToAMarkOnAnOpenPipe(program, threads, before);
    }
    return Summary("blocked read");
}
