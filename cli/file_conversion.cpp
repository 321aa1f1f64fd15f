#include "file_conversion.h"

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <string>

#include "block_conversion.h"
#include "commands.h"

namespace {

bool inputClosed = false;
bool outputClosed = false;

bool IsDash(const char* path) { return std::strcmp(path, "-") == 0; }

bool SameFile(const FileIdentity& a, const FileIdentity& b) {
    return a.keepsBytes && b.keepsBytes && a.volume == b.volume && a.index == b.index;
}

int FileError(const char* verb, const char* path, int error) {
    Complain("slateload: cannot %s '%s': %s", verb, path, DescribeError(error));
    return EXIT_FAILED;
}

void CloseQuietly(int file) {
    int ignored;
    CloseFile(file, &ignored);
}

void WarnOfReplacements(const char* sourceName, uint64_t count) {
    if (count == 0) return;
    Complain("slateload: warning: '%s': %llu character%s without a JIS code written as the geta mark \xE3\x80\x93",
             sourceName, static_cast<unsigned long long>(count), count == 1 ? "" : "s");
}

struct TargetOpening {
    const char* path;
    int file;  // -1 until opened
};

// Opens TARGET once the source gave its first bytes; says so itself when it cannot.
bool OpenTargetNow(void* context, int* target) {
    TargetOpening& opening = *static_cast<TargetOpening*>(context);
    int error = 0;
    opening.file = *target = OpenTarget(opening.path, &error);
    if (*target >= 0) return true;
    FileError("open", opening.path, error);
    return false;
}

// Runs the blocks from source to target and tells which side failed, if
// one did. With `opening`, the target is opened once the source gave its
// first bytes (a source that cannot be read leaves it as it was).
int ConvertBetween(const ConvertOptions& options, int threads, int source, const char* sourceName, int target,
                   const char* targetName, TargetOpening* opening = nullptr) {
    BlockOutcome outcome;
    const BlockJob job{options.mode, source, target, threads, opening != nullptr ? OpenTargetNow : nullptr,
                       opening,      nullptr};
    if (!ConvertBlocks(job, &outcome)) {
        if (outcome.targetNotOpened) return EXIT_FAILED;
        if (outcome.outOfMemory) {
            Complain("slateload: cannot convert '%s': not enough memory", sourceName);
            return EXIT_FAILED;
        }
        const int error = outcome.error != 0 ? outcome.error : EIO;
        return outcome.readFailed ? FileError("read", sourceName, error) : FileError("write", targetName, error);
    }
    WarnOfReplacements(sourceName, outcome.replacedCount);
    return EXIT_OK;
}

// A file of a new name in path's folder, created exclusively, readable and
// writable by its owner alone; its name goes to *temporaryPath.
int CreateFileBeside(const char* path, std::string* temporaryPath, int* error) {
    const std::string folder(path, FolderLength(path));
    // Exclusive creation makes the name ours alone, so a guessable name costs
    // at most a retry; the clock and the process id keep retries rare.
    uint64_t seed = UniqueSeed();
    for (int attempt = 0; attempt < 100; ++attempt) {
        seed = seed * 6364136223846793005u + 1442695040888963407u;
        char name[32];
        std::snprintf(name, sizeof name, ".slateload-%08x.tmp", static_cast<unsigned>(seed >> 32));
        *temporaryPath = folder + name;
        const int file = CreateNewFile(temporaryPath->c_str(), error);
        if (file >= 0 || *error != EEXIST) return file;
    }
    return -1;
}

// The conversion goes to a new file beside FILE, which takes FILE's name only
// once it is complete and on the disk: until then FILE stays as it was.
int ConvertInPlace(const ConvertOptions& options, int threads, const char* path) {
    int error = 0;
    // Anything but a regular file is refused before it could block the open.
    const int source = OpenSource(path, true, &error);
    if (source < 0) {
        if (error == NOT_A_REGULAR_FILE) {
            Complain("slateload: cannot convert '%s' in place: not a regular file", path);
            return EXIT_FAILED;
        }
        return FileError("open", path, error);
    }
    std::string target;
    if (!ResolvePath(path, &target, &error)) {
        CloseQuietly(source);
        return FileError("resolve", path, error);
    }
    std::string temporaryPath;
    const int replacement = CreateFileBeside(target.c_str(), &temporaryPath, &error);
    if (replacement < 0) {
        CloseQuietly(source);
        Complain("slateload: cannot create a file beside '%s' to convert it in place: %s", path, DescribeError(error));
        return EXIT_FAILED;
    }
    const int registration = RemoveOnInterrupt(temporaryPath.c_str());

    threads = ThreadsFor(threads, RegularFileSize(source));
    int status = ConvertBetween(options, threads, source, path, replacement, path);
    if (status == EXIT_OK && (!MatchPermissions(replacement, source, &error) || !FlushToDisk(replacement, &error)))
        status = FileError("write", path, error);
    CloseQuietly(source);  // Windows replaces no file that is still open
    if (!CloseFile(replacement, &error) && status == EXIT_OK) status = FileError("write", path, error);
    if (status == EXIT_OK && !MoveOnto(temporaryPath.c_str(), target.c_str(), &error))
        status = FileError("replace", path, error);
    if (status != EXIT_OK) RemoveFile(temporaryPath.c_str());
    KeepOnInterrupt(registration);
    return status;
}

struct InPlaceBatch {
    const ConvertOptions* options;
    char* const* paths;
    int threadsPerFile;
    std::atomic<bool> anyFailed;
};

void ConvertOneInPlace(void* context, int index) {
    InPlaceBatch& batch = *static_cast<InPlaceBatch*>(context);
    if (ConvertInPlace(*batch.options, batch.threadsPerFile, batch.paths[index]) != EXIT_OK) batch.anyFailed = true;
}

}  // namespace

void Complain(const char* format, ...) {
    char line[8192];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(line, sizeof line, format, arguments);
    va_end(arguments);
    WriteErrorLine(line);
}

void TakeStandardStreams() { PrepareStandardStreams(&inputClosed, &outputClosed); }

int ConvertFileToFile(const ConvertOptions& options, const char* sourcePath, const char* targetPath) {
    const char* const sourceName = IsDash(sourcePath) ? "standard input" : sourcePath;
    const char* const targetName = IsDash(targetPath) ? "standard output" : targetPath;
    // The source is opened and checked first: a target is truncated only
    // once the source can be read.
    int source = STANDARD_INPUT;
    int error = 0;
    if (IsDash(sourcePath)) {
        if (inputClosed) return FileError("read", sourceName, EBADF);
    } else {
        source = OpenSource(sourcePath, false, &error);
        if (source < 0) return FileError("open", sourcePath, error);
    }
    if (IsDash(targetPath) && outputClosed) {
        if (source != STANDARD_INPUT) CloseQuietly(source);
        return FileError("write", targetName, EBADF);
    }
    // Opening the target truncates it: it must not be the source under
    // another name (a link, or the same name) nor the stream the source is.
    FileIdentity sourceIdentity;
    FileIdentity targetIdentity;
    if (IdentifyFile(source, &sourceIdentity) &&
        (IsDash(targetPath) ? IdentifyFile(STANDARD_OUTPUT, &targetIdentity)
                            : IdentifyPath(targetPath, &targetIdentity)) &&
        SameFile(sourceIdentity, targetIdentity)) {
        if (source != STANDARD_INPUT) CloseQuietly(source);
        Complain("slateload: cannot convert '%s' onto '%s': they are the same file (convert a file with --in-place)",
                 sourceName, targetName);
        return EXIT_FAILED;
    }
    // The target is opened once the source gave its first bytes: a source
    // that opens but cannot be read leaves it as it was.
    TargetOpening opening{targetPath, -1};
    int status = IsDash(targetPath)
                     ? ConvertBetween(options, options.threads, source, sourceName, STANDARD_OUTPUT, targetName)
                     : ConvertBetween(options, options.threads, source, sourceName, -1, targetName, &opening);
    if (source != STANDARD_INPUT) CloseQuietly(source);
    if (opening.file >= 0 && !CloseFile(opening.file, &error) && status == EXIT_OK)
        status = FileError("write", targetName, error);
    return status;
}

int ConvertFilesInPlace(const ConvertOptions& options, char* const* paths, int count) {
    // Files first, then blocks: many small files keep every thread busy one
    // file each, and a few large ones share the threads out.
    const int threads = ThreadsFor(options.threads, -1);
    const int fileWorkers = count < threads ? count : threads;
    const int perFile = threads / fileWorkers;
    InPlaceBatch batch{&options, paths, perFile, false};
    RunConcurrently(fileWorkers, count, ConvertOneInPlace, &batch);
    return batch.anyFailed ? EXIT_FAILED : EXIT_OK;
}
