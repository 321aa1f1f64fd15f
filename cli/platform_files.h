// The files the slateload program reads and writes, and how it replaces
// one in place: open, read, write, which file a name or a descriptor is,
// where a file lies, the temporary file that takes its name in one step,
// and the attributes the new file takes over.
//
// Paths are the program's arguments as bytes: on Windows, UTF-8 made from the
// wide command line, so that any name reaches the wide file calls intact.
// Files are the platform's descriptors. A call that fails returns false (or
// -1) and sets *error to an errno value, or to NOT_A_REGULAR_FILE.
#ifndef SLATELOAD_CLI_PLATFORM_FILES_H
#define SLATELOAD_CLI_PLATFORM_FILES_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

constexpr int STANDARD_INPUT = 0;
constexpr int STANDARD_OUTPUT = 1;

// An error value of our own: the file is something other than a regular file.
constexpr int NOT_A_REGULAR_FILE = -1;
// The reason an error value names, for a message.
const char* DescribeError(int error);

// Opens a source for reading and refuses a folder (EISDIR). With
// regularOnly, anything but a regular file is refused at once, without
// waiting on it as opening a FIFO would.
int OpenSource(const char* path, bool regularOnly, int* error);
bool CloseFile(int file, int* error);
// Reads at most `count` bytes: how many came, 0 at the end, -1 on an error.
// Waits for a pipe or a terminal to give something, but gives up (returns
// -1 with *error 0) once *stop is set.
long ReadSome(int file, unsigned char* bytes, size_t count, const std::atomic<bool>* stop, int* error);
// Called once `stop` is set: ends the ReadSome calls still waiting under it,
// and returns once none is left (or after about a second). POSIX reads look
// at the flag between polls, so there it returns at once; a Windows read of
// a pipe waits in ReadFile whatever the flag says, and is cancelled.
void StopReads(const std::atomic<bool>* stop);
bool WriteAll(int file, const unsigned char* bytes, size_t count, int* error);
// The same for spans of bytes one after another, in as few calls as the
// platform allows (a write each costs a file's writer more than the copy).
struct ByteSpan {
    unsigned char* bytes;
    size_t length;
};
bool WriteSpans(int file, const ByteSpan* spans, size_t count, int* error);
// Reads `count` bytes at `offset` of a regular file, fewer only at its end
// or at an error, without moving its file position: how many came. An error
// sets *error (callers start it at 0); the bytes before it are kept, as a
// disk that fails in the middle of a file gives what lies before the fault.
long ReadAt(int file, unsigned char* bytes, size_t count, uint64_t offset, int* error);
// A descriptor of a thread's own for ReadAt on a regular file, so that
// threads reading it at once do not queue behind one another: where the
// platform serialises reads on one open file, a new open of the same file;
// otherwise, or when that open is refused, `file` itself. Never fails.
int OpenReaderOf(int file);
// Ends what OpenReaderOf gave (nothing when it gave `file` itself).
void CloseReaderOf(int reader, int file);
// Where the next read of a regular file starts (-1: unknown); and moving it.
long long CurrentOffset(int file);
void SetOffset(int file, long long offset);
// Gives a pipe room for a read of a block at once (where the platform lets
// it); nothing for anything else.
void WidenPipe(int file);
// The size of a regular file, or -1 for anything else.
long long RegularFileSize(int file);

// Which file a descriptor or a path is. Only a file that keeps its bytes (a
// regular file, a disk) can be overwritten by its own conversion: a
// terminal, a pipe or a null device reads and writes apart, and is left out.
struct FileIdentity {
    uint64_t volume;
    uint64_t index;
    bool keepsBytes;
};
bool IdentifyFile(int file, FileIdentity* identity);
bool IdentifyPath(const char* path, FileIdentity* identity);  // false also when nothing is there

// Converting a file in place: the conversion goes to a new file beside it,
// which then takes its name in one step.
// The file that path names, through any symbolic links, so the link stays.
bool ResolvePath(const char* path, std::string* resolved, int* error);

// Where a file lies, its symbolic links resolved once: the folder that holds
// it, open on POSIX systems so that every later step names the file
// relative to it (a link retargeted meanwhile changes nothing), and its name
// there. On Windows the folder is its final path.
struct FileSite {
    int folder = -1;         // POSIX: the folder's descriptor
    std::string folderPath;  // Windows: the folder's final path, with its separator
    std::string name;        // the file's name in the folder
};
// An error value of our own: the name no longer holds the file that was
// opened (or a name that was free is taken), so nothing was replaced.
constexpr int NAME_TAKEN = -2;
// Where path lies, its symbolic links resolved once; nothing need be there.
bool LocateFile(const char* path, FileSite* site, int* error);
// Ends a site (closes its folder).
void ReleaseSite(FileSite* site);
// Opens a regular file to convert in place (anything else is refused with
// NOT_A_REGULAR_FILE, at once) and tells where it lies: the site is taken
// from what was opened, not from a second look at the path.
int OpenForReplacing(const char* path, FileSite* site, int* error);
// TARGET: where it lies, and what is there. A regular file is opened (not
// truncated), for its identity and its permissions, and refused as at a
// truncating open where this user may not write it; a device, a FIFO or
// anything else but a regular file is a stream, written as it is.
enum class TargetKind { NEW_FILE, REGULAR_FILE, STREAM };
// Gives the file for REGULAR_FILE; -1 for the others, and -1 with *error set
// when it fails.
int OpenTargetSite(const char* path, FileSite* site, TargetKind* kind, int* error);
// Opens a stream TARGET for writing at its site; a regular file found there
// now is refused (NAME_TAKEN), as it would be written outside a temporary.
int OpenStreamTarget(const FileSite& site, int* error);
// Whether the file may not be replaced by its own rule: on Windows, its
// read-only attribute (Windows itself refuses to replace such a file).
bool IsReadOnlyFile(int file);
// Creates `name` in the site's folder exclusively (EEXIST when something is
// there): readable and writable by its owner alone, or with ownerOnly false
// with the mode a plain creation gives (the umask or the folder's default
// ACL applied). An interrupt (Ctrl-C, and on POSIX systems SIGTERM, SIGHUP,
// SIGQUIT, SIGPIPE and the other signals from outside that end a program;
// on Windows also Ctrl-Break and closing the console)
// removes it before the program ends, until KeepOnInterrupt
// (platform_console.h). No interrupt falls between the creation and the
// registration. A signal that was ignored when the program started stays
// ignored.
int CreateTemporaryFile(const FileSite& site, const char* name, bool ownerOnly, int* registration, int* error);
// Gives the temporary file the site's name, in one step, once the name is
// proven to hold `held` still (or, with held null, to be free); otherwise
// fails with NAME_TAKEN and leaves both files as they are. Where the
// platform can, the two are swapped and what came out is checked (and
// swapped back on a mismatch); elsewhere the name is checked just before.
// The registration covers the swap: an interrupt in it removes neither file.
bool ReplaceName(const FileSite& site, const char* temporaryName, const FileIdentity* held, int registration,
                 int* error);
// Gives the file at `from` a further name, newName in to's folder (EEXIST
// when something is there), and checks that the new name holds `expected`
// (else removes it and fails with NAME_TAKEN).
bool LinkInto(const FileSite& from, const FileSite& to, const char* newName, const FileIdentity& expected, int* error);
// Whether a further name of a file this program holds open can be renamed
// or removed: not on Windows, where that open shares no deletion.
extern const bool NAMES_OF_OPEN_FILES_MOVE;
// Renames within a site's folder, replacing what is at `to` (a link there
// is replaced, not followed).
bool RenameWithin(const FileSite& site, const char* from, const char* to, int* error);
void RemoveFrom(const FileSite& site, const char* name);
// A number unlikely to repeat between runs: the clock and the process.
uint64_t UniqueSeed();
// What the new file could not take over from the original.
struct AttributeLosses {
    int aclError;         // not 0: the ACL could not be kept, for this reason
    bool setIdCleared;    // owner or group not kept, so the set-user-ID and set-group-ID bits went
    std::string notKept;  // other extended attributes not kept, comma-separated
    int notKeptError;     // the reason for the first of them
};
// Gives the new file the original's owner and group where permitted, its
// extended attributes (its ACL among them, and no ACL when the original has
// none, whatever the folder's default gave it) and its permission bits; on
// Windows its hidden and system attributes. False when a step failed outright.
bool MatchPermissions(int replacement, int original, AttributeLosses* losses, int* error);
// Writes the file's data through to the disk.
bool FlushToDisk(int file, int* error);

#endif
