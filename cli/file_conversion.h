// The convert command over files: SOURCE to TARGET ("-" for the standard
// streams), or files converted in place.
#ifndef SLATELOAD_CLI_FILE_CONVERSION_H
#define SLATELOAD_CLI_FILE_CONVERSION_H

#include <atomic>
#include <cstdint>
#include <string>

#include "exit_status.h"
#include "platform_files.h"

struct ConversionReport;  // progress.h

// A conversion of its own instead of the block runner's mode (the engine
// of encodings, which runs the block runner its way): run converts source into target, or, with
// target -1, into what openTarget opens once the source gave its first bytes
// (openTarget reports its own failure); it reports its own failures and
// warnings, adds the source bytes it converted to progressBytes when that is
// not null, and returns an exit status.
struct StreamEnds {
    int source;
    const char* sourceName;
    int target;
    const char* targetName;
    bool (*openTarget)(void* context, int* target);
    void* openContext;
    std::atomic<uint64_t>* progressBytes;
    int threads;  // 0: as many as help
};
struct StreamConversion {
    int (*run)(const void* job, const StreamEnds& ends);
    const void* job;
};

struct ConvertOptions {
    int32_t mode;
    int threads;                               // 0: as many as help
    ConversionReport* report;                  // the progress line and the summaries; null: errors and warnings only
    const char* backupSuffix = nullptr;        // in place: keep the original as FILE plus this; null: no backup
    const StreamConversion* stream = nullptr;  // set: it converts, not the block runner
    bool strict = false;  // a source that is not text of its encoding fails the conversion, TARGET kept
};

// A file written through a temporary file beside it, which takes its name
// only once it is complete and on the disk: until then the name keeps what
// it held (or stays free), and a failure or an interrupt leaves no trace.
// Any conversion that writes a file uses the pair: StageFile, then either
// CommitStagedFile on success or DiscardStagedFile on failure.
struct StagedFile {
    FileSite site;               // where the file lies, its links resolved once
    const char* name = nullptr;  // the name the user gave, for messages
    int original = -1;           // the file replaced (its permissions go over), or -1 for a new one
    FileIdentity held{};         // what the name holds, proven again at the replace
    std::string temporaryName;
    int file = -1;  // the temporary file, written by the caller
    int registration = -1;
    FileIdentity committed{};  // the file that took the name, once committed
};
// Creates the temporary file in the site's folder. The staged file takes
// over `site` and `original` (closed at the end, whatever it is). Says so
// itself when it fails.
int StageFile(FileSite site, const char* name, int original, StagedFile* staged);
// Gives the temporary file the original's permissions, puts it on the disk
// and gives it the name, once the name is proven to hold the original still
// (or, for a new file, to be free). Discards it on any failure; on success
// the site stays open for further names, and is the caller's to release.
int CommitStagedFile(StagedFile* staged);
void DiscardStagedFile(StagedFile* staged);

// Takes the standard streams as the program found them; call once, first.
void TakeStandardStreams();
// Whether the program started with its standard input closed.
bool StandardInputWasClosed();

int ConvertFileToFile(const ConvertOptions& options, const char* sourcePath, const char* targetPath);
// Converts every file, spreading files and their blocks over the threads;
// a failure names its file, and the others go on.
int ConvertFilesInPlace(const ConvertOptions& options, char* const* paths, int count);

#endif
