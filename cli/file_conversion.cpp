#include "file_conversion.h"

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "block_conversion.h"
#include "platform.h"
#include "progress.h"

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
    const FileReport report = StartFileReport(options.report);
    const BlockJob job{
        PieceConversionOf(options.mode), source, target, threads, opening != nullptr ? OpenTargetNow : nullptr, opening,
        ProgressCounter(options.report)};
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
    FinishFileReport(options.report, report, sourceName, targetName, source,
                     opening != nullptr ? opening->file : target, outcome.replacedCount);
    return EXIT_OK;
}

// Makes something of a new name in path's folder with make(name, &error),
// which fails with EEXIST when the name is taken; the name goes to *newPath.
// Exclusive creation makes the name ours alone, so a guessable name costs at
// most a retry; the clock and the process id keep retries rare.
template <typename Make>
int MakeBeside(const char* path, std::string* newPath, int* error, Make make) {
    const std::string folder(path, FolderLength(path));
    uint64_t seed = UniqueSeed();
    for (int attempt = 0; attempt < 100; ++attempt) {
        seed = seed * 6364136223846793005u + 1442695040888963407u;
        char name[32];
        std::snprintf(name, sizeof name, ".slateload-%08x.tmp", static_cast<unsigned>(seed >> 32));
        *newPath = folder + name;
        const int made = make(newPath->c_str(), error);
        if (made >= 0 || *error != EEXIST) return made;
    }
    return -1;
}

// A file of a new name in path's folder, created exclusively, readable and
// writable by its owner alone, that an interrupt removes.
int CreateFileBeside(const char* path, std::string* temporaryPath, int* registration, int* error) {
    return MakeBeside(path, temporaryPath, error, [registration](const char* name, int* failure) {
        return CreateTemporaryFile(name, registration, failure);
    });
}

// The conversion goes to a new file beside FILE, which takes FILE's name only
// once it is complete and on the disk: until then FILE stays as it was.
// *replaced: the file that took the conversion, its links resolved.
int ConvertInPlace(const ConvertOptions& options, int threads, const char* path, std::string* replaced) {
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
    std::string& target = *replaced;
    if (!ResolvePath(path, &target, &error)) {
        CloseQuietly(source);
        return FileError("resolve", path, error);
    }
    std::string temporaryPath;
    int registration = -1;
    const int replacement = CreateFileBeside(target.c_str(), &temporaryPath, &registration, &error);
    if (replacement < 0) {
        CloseQuietly(source);
        Complain("slateload: cannot create a file beside '%s' to convert it in place: %s", path, DescribeError(error));
        return EXIT_FAILED;
    }

    threads = ThreadsFor(threads, RegularFileSize(source));
    int status = ConvertBetween(options, threads, source, path, replacement, path);
    AttributeLosses losses{};
    if (status == EXIT_OK && !MatchPermissions(replacement, source, &losses, &error))
        status = FileError("write", path, error);
    if (status == EXIT_OK && losses.aclError != 0) {
        // A file whose ACL went would give other access than FILE did.
        Complain("slateload: cannot convert '%s' in place: its ACL cannot be kept: %s", path,
                 DescribeError(losses.aclError));
        status = EXIT_FAILED;
    }
    if (status == EXIT_OK && !FlushToDisk(replacement, &error)) status = FileError("write", path, error);
    CloseQuietly(source);  // Windows replaces no file that is still open
    if (!CloseFile(replacement, &error) && status == EXIT_OK) status = FileError("write", path, error);
    if (status == EXIT_OK && !MoveOnto(temporaryPath.c_str(), target.c_str(), &error))
        status = FileError("replace", path, error);
    if (status != EXIT_OK) RemoveFile(temporaryPath.c_str());
    KeepOnInterrupt(registration);
    if (status == EXIT_OK && !losses.notKept.empty())
        Complain("slateload: warning: '%s': extended attributes not kept: %s (%s)", path, losses.notKept.c_str(),
                 DescribeError(losses.notKeptError));
    if (status == EXIT_OK && losses.setIdCleared)
        Complain(
            "slateload: warning: '%s': its owner or group could not be kept, so its set-user-ID and set-group-ID "
            "bits are cleared",
            path);
    return status;
}

// A file named once or more: the first name, and the further names that are
// hard links to it (other names that resolve to the first are left out).
struct NamedFile {
    char* path;
    std::vector<char*> hardLinks;
};

// Makes `path` (a hard link to the file before its conversion) a name of the
// converted file again, in one step: a new link beside it takes its name.
int Relink(const char* convertedPath, const char* path) {
    std::string target;
    int error = 0;
    if (!ResolvePath(path, &target, &error)) return FileError("resolve", path, error);
    std::string linkPath;
    if (MakeBeside(target.c_str(), &linkPath, &error,
                   [convertedPath](const char* name, int* failure) {
                       return LinkFile(convertedPath, name, failure) ? 0 : -1;
                   }) < 0 ||
        !MoveOnto(linkPath.c_str(), target.c_str(), &error)) {
        if (!linkPath.empty()) RemoveFile(linkPath.c_str());
        Complain("slateload: cannot make '%s' a name of the converted file again (it keeps the old text): %s", path,
                 DescribeError(error));
        return EXIT_FAILED;
    }
    return EXIT_OK;
}

struct InPlaceBatch {
    const ConvertOptions* options;
    const std::vector<NamedFile>* files;
    int threadsPerFile;
    std::atomic<bool> anyFailed;
};

void ConvertOneInPlace(void* context, int index) {
    InPlaceBatch& batch = *static_cast<InPlaceBatch*>(context);
    const NamedFile& file = (*batch.files)[index];
    std::string converted;
    int status = ConvertInPlace(*batch.options, batch.threadsPerFile, file.path, &converted);
    if (status == EXIT_OK)
        for (const char* link : file.hardLinks)
            if (Relink(converted.c_str(), link) != EXIT_OK) status = EXIT_FAILED;
    if (status != EXIT_OK) batch.anyFailed = true;
    CountFileDone(batch.options->report);
}

// Every file once: a file named twice (the same name again, a symbolic or a
// hard link) would otherwise be converted twice, or twice at once. Files are
// told apart by identity, taken before any is replaced; each later name gets
// one line. A hard link named too is made a name of the converted file again,
// so both names keep naming one file.
std::vector<NamedFile> NamedFiles(char* const* paths, int count) {
    std::vector<NamedFile> files;
    struct Seen {
        size_t file;
        std::vector<std::string> resolvedNames;
    };
    std::map<std::pair<uint64_t, uint64_t>, Seen> seen;
    for (int i = 0; i < count; ++i) {
        FileIdentity identity;
        std::string resolved;
        int error;
        if (!IdentifyPath(paths[i], &identity) || !identity.keepsBytes || !ResolvePath(paths[i], &resolved, &error)) {
            files.push_back(NamedFile{paths[i], {}});  // converting it says what is wrong
            continue;
        }
        const auto place = seen.emplace(std::make_pair(identity.volume, identity.index), Seen{files.size(), {}});
        Seen& file = place.first->second;
        if (place.second) {
            files.push_back(NamedFile{paths[i], {}});
        } else {
            const char* const first = files[file.file].path;
            if (std::strcmp(paths[i], first) == 0)
                Complain("slateload: '%s' is named more than once: converted once", first);
            else Complain("slateload: '%s' is the same file as '%s': converted once", paths[i], first);
            bool newName = true;
            for (const std::string& name : file.resolvedNames) newName = newName && name != resolved;
            if (newName) files[file.file].hardLinks.push_back(paths[i]);
        }
        file.resolvedNames.push_back(resolved);
    }
    return files;
}

}  // namespace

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
    const std::vector<NamedFile> files = NamedFiles(paths, count);
    const int fileCount = static_cast<int>(files.size());
    // Files first, then blocks: many small files keep every thread busy one
    // file each, and a few large ones share the threads out.
    const int threads = ThreadsFor(options.threads, -1);
    const int fileWorkers = fileCount < threads ? fileCount : threads;
    const int perFile = threads / fileWorkers;
    InPlaceBatch batch{&options, &files, perFile, false};
    RunConcurrently(fileWorkers, fileCount, ConvertOneInPlace, &batch);
    return batch.anyFailed ? EXIT_FAILED : EXIT_OK;
}
