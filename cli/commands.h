// What the slateload program needs of its platform: the entry point, how
// messages reach the user, the file operations convert makes, and the
// commands that exist only on some platforms (on Windows, load and save move
// text between a file and the clipboard through the DLL's exports).
//
// Paths are the program's arguments as bytes: on Windows, UTF-8 made from the
// wide command line, so that any name reaches the wide file calls intact.
// A call that fails returns false (or null) and sets *error to an errno value.
#ifndef SLATELOAD_CLI_COMMANDS_H
#define SLATELOAD_CLI_COMMANDS_H

#include <cstdint>
#include <cstdio>
#include <string>

// The program itself; the platform's entry point calls it with the arguments.
int RunProgram(int argc, char** argv);

// Writes one line of UTF-8 text, and a line end, to standard error, legibly
// on a Windows console too.
void WriteErrorLine(const char* line);

// Standard input and output carry bytes, not text: no line-end translation.
void UseBinaryStandardStreams();

FILE* OpenForReading(const char* path, int* error);
FILE* OpenForWriting(const char* path, int* error);  // created or truncated

// Which file an open stream or a path is. Only a file that keeps its bytes
// (a regular file, a disk) can be overwritten by its own conversion: a
// terminal, a pipe or a null device reads and writes apart, and is left out.
struct FileIdentity {
    uint64_t volume;
    uint64_t index;
    bool keepsBytes;
};
bool IdentifyStream(FILE* stream, FileIdentity* identity);
bool IdentifyPath(const char* path, FileIdentity* identity);  // false also when nothing is there

// Converting a file in place: the conversion goes to a new file beside it,
// which then takes its name in one step.
bool IsRegularFile(FILE* stream);
// The file that path names, through any symbolic links, so the link stays.
bool ResolvePath(const char* path, std::string* resolved, int* error);
// A file of a new name in path's folder, created exclusively, readable and
// writable by its owner alone; its name goes to *temporaryPath.
FILE* CreateFileBeside(const char* path, std::string* temporaryPath, int* error);
// Gives the new file the original's owner (where permitted) and permission bits.
bool MatchPermissions(FILE* replacement, FILE* original, int* error);
// Writes the stream's buffers and the file's data through to the disk.
bool FlushToDisk(FILE* stream, int* error);
bool MoveOnto(const char* replacementPath, const char* path, int* error);
void RemoveFile(const char* path);

void PrintPlatformUsage(FILE* stream);
void PrintPlatformHelp(FILE* stream);
// Runs argv[1] when it is a command of this platform: returns true and sets *status.
bool RunPlatformCommand(int argc, char** argv, int* status);

#ifdef _WIN32
// UTF-16 from the UTF-8 of the arguments, for the wide Windows calls.
std::wstring WidePath(const char* path);
#endif

#endif
