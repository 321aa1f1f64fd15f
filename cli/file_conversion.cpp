#include "file_conversion.h"

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "block_conversion.h"
#include "platform_console.h"
#include "platform_files.h"
#include "progress.h"
#include "source_check.h"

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
    Complain(
        "slateload: warning: '%s': %llu character%s written as the geta mark \xE3\x80\x93 (no JIS code, or a "
        "byte that is no text)",
        sourceName, static_cast<unsigned long long>(count), count == 1 ? "" : "s");
}

// TARGET, opened once the source gave its first bytes: a regular file or a
// new name through a temporary file beside it, a stream as it is.
struct TargetOpening {
    const char* path;
    TargetKind kind;
    FileSite site;        // given over to `staged` once that is made
    int existing;         // a regular TARGET, open (its permissions go over), or -1
    FileIdentity source;  // a stream that turns out to be the source is refused
    bool sourceKnown;
    StagedFile staged;
    int file;  // -1 until opened
};

// Opens TARGET once the source gave its first bytes; says so itself when it cannot.
bool OpenTargetNow(void* context, int* target) {
    TargetOpening& opening = *static_cast<TargetOpening*>(context);
    int error = 0;
    if (opening.kind != TargetKind::STREAM) {
        const int status = StageFile(opening.site, opening.path, opening.existing, &opening.staged);
        opening.site = FileSite();
        opening.existing = -1;
        if (status != EXIT_OK) return false;
        opening.file = *target = opening.staged.file;
        return true;
    }
    opening.file = *target = OpenStreamTarget(opening.site, &error);
    if (*target < 0) {
        FileError("open", opening.path, error);
        return false;
    }
    FileIdentity identity;
    if (opening.sourceKnown && IdentifyFile(*target, &identity) && SameFile(opening.source, identity)) {
        Complain("slateload: cannot convert onto '%s': it is the source (convert a file with --in-place)",
                 opening.path);
        return false;
    }
    return true;
}

// Runs the blocks from source to target and tells which side failed, if
// one did. With `opening`, the target is opened once the source gave its
// first bytes (a source that cannot be read leaves it as it was).
int ConvertBetween(const ConvertOptions& options, int threads, int source, const char* sourceName, int target,
                   const char* targetName, TargetOpening* opening = nullptr) {
    if (options.stream != nullptr)
        return options.stream->run(options.stream->job, StreamEnds{source, sourceName, target, targetName,
                                                                   opening != nullptr ? OpenTargetNow : nullptr,
                                                                   opening, ProgressCounter(options.report), threads});
    BlockOutcome outcome;
    const FileReport report = StartFileReport(options.report);
    // The source read as the engine of encodings reads it too, beside the conversion.
    std::unique_ptr<SourceCheck> check(new (std::nothrow) SourceCheck);
    if (check == nullptr) {
        Complain("slateload: cannot convert '%s': not enough memory", sourceName);
        return EXIT_FAILED;
    }
    StartSourceCheck(check.get(), options.mode);
    const PieceCheck pieceCheck = PieceCheckOf(check.get());
    BlockJob job{
        PieceConversionOf(options.mode), source, target, threads, opening != nullptr ? OpenTargetNow : nullptr, opening,
        ProgressCounter(options.report)};
    job.check = &pieceCheck;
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
    FinishSourceCheck(check.get());
    const int status = ReportSourceCheck(*check, options.mode, options.strict, sourceName, targetName);
    if (status != EXIT_OK) return status;
    FinishFileReport(options.report, report, sourceName, targetName, source,
                     opening != nullptr ? opening->file : target, outcome.replacedCount);
    return EXIT_OK;
}

// Makes something of a new name in a folder with make(name, &error), which
// fails with EEXIST when the name is taken; the name goes to *name.
// Exclusive creation makes the name ours alone, so a guessable name costs at
// most a retry; the clock and the process id keep retries rare.
template <typename Make>
int MakeInFolder(std::string* name, int* error, Make make) {
    uint64_t seed = UniqueSeed();
    for (int attempt = 0; attempt < 100; ++attempt) {
        seed = seed * 6364136223846793005u + 1442695040888963407u;
        char made[32];
        std::snprintf(made, sizeof made, ".slateload-%08x.tmp", static_cast<unsigned>(seed >> 32));
        *name = made;
        const int result = make(made, error);
        if (result >= 0 || *error != EEXIST) return result;
    }
    return -1;
}

// Gives the copy the original's permissions (a lost ACL fails it), as the
// conversion's own file takes them; says what went wrong itself.
bool MatchOrSay(int copy, int original, const char* name, AttributeLosses* losses) {
    int error = 0;
    if (!MatchPermissions(copy, original, losses, &error)) {
        FileError("write", name, error);
        return false;
    }
    if (losses->aclError != 0) {
        // A file whose ACL went would give other access than the original did.
        Complain("slateload: cannot convert '%s': its ACL cannot be kept: %s", name, DescribeError(losses->aclError));
        return false;
    }
    return true;
}

// Keeps the original as its name plus `suffix`, beside it: a further name
// of it, or where the file system refuses one (or a further name of a file
// held open could not be moved), a copy with its permissions.
// An existing backup is replaced. Fails before anything else is replaced.
int MakeBackup(const StagedFile& staged, const char* suffix) {
    const FileSite& site = staged.site;
    const std::string backupName = site.name + suffix;
    std::string temporaryName;
    int error = 0;
    int registration = -1;
    bool made = NAMES_OF_OPEN_FILES_MOVE && MakeInFolder(&temporaryName, &error, [&](const char* name, int* failure) {
                                                return LinkInto(site, site, name, staged.held, failure) ? 0 : -1;
                                            }) >= 0;
    if (!made && error != NAME_TAKEN && error != EEXIST) {
        // No further name here (a file system without hard links, a link
        // count at its limit): a copy, through the file that was read.
        const int copy = MakeInFolder(&temporaryName, &error, [&](const char* name, int* failure) {
            return CreateTemporaryFile(site, name, true, &registration, failure);
        });
        if (copy >= 0) {
            std::vector<unsigned char> buffer(1 << 16);
            uint64_t offset = 0;
            made = true;
            for (;;) {
                int readError = 0;
                const long got = ReadAt(staged.original, buffer.data(), buffer.size(), offset, &readError);
                if (got > 0 && !WriteAll(copy, buffer.data(), static_cast<size_t>(got), &error)) made = false;
                if (readError != 0) {
                    error = readError;
                    made = false;
                }
                if (!made || got <= 0) break;
                offset += static_cast<uint64_t>(got);
            }
            AttributeLosses losses{};
            if (made && !MatchOrSay(copy, staged.original, staged.name, &losses)) {
                CloseQuietly(copy);
                RemoveFrom(site, temporaryName.c_str());
                KeepOnInterrupt(registration);
                return EXIT_FAILED;
            }
            made = made && FlushToDisk(copy, &error);
            if (!CloseFile(copy, &error)) made = false;
            if (!made) RemoveFrom(site, temporaryName.c_str());
        }
    }
    if (made && !RenameWithin(site, temporaryName.c_str(), backupName.c_str(), &error)) {
        RemoveFrom(site, temporaryName.c_str());
        made = false;
    }
    KeepOnInterrupt(registration);
    if (!made) {
        Complain("slateload: cannot keep a backup of '%s' (it is left as it was): %s", staged.name,
                 DescribeError(error));
        return EXIT_FAILED;
    }
    return EXIT_OK;
}

// The conversion goes to a new file beside FILE, which takes FILE's name only
// once it is complete and on the disk, and only while FILE's name still holds
// the file that was read: until then FILE stays as it was.
int ConvertInPlace(const ConvertOptions& options, int threads, const char* path, StagedFile* staged) {
    int error = 0;
    FileSite site;
    // Anything but a regular file is refused before it could block the open.
    const int source = OpenForReplacing(path, &site, &error);
    if (source < 0) {
        if (error == NOT_A_REGULAR_FILE) {
            Complain("slateload: cannot convert '%s' in place: not a regular file", path);
            return EXIT_FAILED;
        }
        return FileError("open", path, error);
    }
    if (IsReadOnlyFile(source)) {
        CloseQuietly(source);
        ReleaseSite(&site);
        Complain("slateload: cannot convert '%s' in place: it is read-only", path);
        return EXIT_FAILED;
    }
    if (StageFile(site, path, source, staged) != EXIT_OK) return EXIT_FAILED;
    threads = ThreadsFor(threads, RegularFileSize(source));
    int status = ConvertBetween(options, threads, source, path, staged->file, path);
    if (status == EXIT_OK && options.backupSuffix != nullptr) status = MakeBackup(*staged, options.backupSuffix);
    if (status != EXIT_OK) {
        DiscardStagedFile(staged);
        return status;
    }
    return CommitStagedFile(staged);
}

// A file named once or more: the first name, and the further names that are
// hard links to it (other names that resolve to the first are left out).
struct NamedFile {
    char* path;
    std::vector<char*> hardLinks;
};

// Makes `path` (a hard link to the file before its conversion) a name of the
// converted file again, in one step, once it is proven to name the file
// before its conversion still: a new link beside it takes its name.
int Relink(const StagedFile& converted, const FileIdentity& convertedIdentity, const char* path) {
    FileSite site;
    int error = 0;
    if (!LocateFile(path, &site, &error)) return FileError("resolve", path, error);
    std::string linkName;
    const bool linked = MakeInFolder(&linkName, &error, [&](const char* name, int* failure) {
                            return LinkInto(converted.site, site, name, convertedIdentity, failure) ? 0 : -1;
                        }) >= 0;
    const bool relinked = linked && ReplaceName(site, linkName.c_str(), &converted.held, -1, &error);
    if (linked && !relinked) RemoveFrom(site, linkName.c_str());
    ReleaseSite(&site);
    if (!relinked) {
        if (error == NAME_TAKEN)
            Complain("slateload: cannot make '%s' a name of the converted file again: %s", path, DescribeError(error));
        else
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
    StagedFile converted;
    int status = ConvertInPlace(*batch.options, batch.threadsPerFile, file.path, &converted);
    if (status == EXIT_OK)
        for (const char* link : file.hardLinks)
            if (Relink(converted, converted.committed, link) != EXIT_OK) status = EXIT_FAILED;
    ReleaseSite(&converted.site);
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

int StageFile(FileSite site, const char* name, int original, StagedFile* staged) {
    staged->site = site;
    staged->name = name;
    staged->original = original;
    int error = 0;
    if (original >= 0 && !IdentifyFile(original, &staged->held)) {
        DiscardStagedFile(staged);
        return FileError("open", name, EIO);
    }
    // A new file gets the mode a plain creation gives; a replacement is its
    // owner's alone until it has the original's permissions.
    staged->file = MakeInFolder(&staged->temporaryName, &error, [staged, original](const char* made, int* failure) {
        return CreateTemporaryFile(staged->site, made, original >= 0, &staged->registration, failure);
    });
    if (staged->file < 0) {
        staged->temporaryName.clear();  // never ours
        DiscardStagedFile(staged);
        Complain("slateload: cannot create a file beside '%s' to write it: %s", name, DescribeError(error));
        return EXIT_FAILED;
    }
    return EXIT_OK;
}

int CommitStagedFile(StagedFile* staged) {
    const char* const name = staged->name;
    int error = 0;
    int status = EXIT_OK;
    AttributeLosses losses{};
    if (staged->original >= 0 && !MatchOrSay(staged->file, staged->original, name, &losses)) status = EXIT_FAILED;
    // A file that replaces another is on the disk before it takes the name,
    // so that a crash leaves the old text or the new, never an empty file;
    // a new name has nothing to lose, and the bytes reach the disk as any
    // written file's do.
    if (status == EXIT_OK && staged->original >= 0 && !FlushToDisk(staged->file, &error))
        status = FileError("write", name, error);
    if (status == EXIT_OK && !IdentifyFile(staged->file, &staged->committed)) status = FileError("write", name, EIO);
    if (staged->original >= 0) CloseQuietly(staged->original);  // Windows replaces no file that is still open
    staged->original = -1;
    if (!CloseFile(staged->file, &error) && status == EXIT_OK) status = FileError("write", name, error);
    staged->file = -1;
    if (status == EXIT_OK &&
        !ReplaceName(staged->site, staged->temporaryName.c_str(), staged->held.keepsBytes ? &staged->held : nullptr,
                     staged->registration, &error))
        status = FileError(staged->held.keepsBytes ? "replace" : "create", name, error);
    if (status != EXIT_OK) {
        DiscardStagedFile(staged);
        return status;
    }
    KeepOnInterrupt(staged->registration);
    staged->registration = -1;
    if (!losses.notKept.empty())
        Complain("slateload: warning: '%s': extended attributes not kept: %s (%s)", name, losses.notKept.c_str(),
                 DescribeError(losses.notKeptError));
    if (losses.setIdCleared)
        Complain(
            "slateload: warning: '%s': its owner or group could not be kept, so its set-user-ID and set-group-ID "
            "bits are cleared",
            name);
    return EXIT_OK;
}

void DiscardStagedFile(StagedFile* staged) {
    if (staged->original >= 0) CloseQuietly(staged->original);
    if (staged->file >= 0) CloseQuietly(staged->file);
    if (!staged->temporaryName.empty()) RemoveFrom(staged->site, staged->temporaryName.c_str());
    KeepOnInterrupt(staged->registration);
    ReleaseSite(&staged->site);
    staged->original = staged->file = staged->registration = -1;
    staged->temporaryName.clear();
}

bool StandardInputWasClosed() { return inputClosed; }

int ConvertFileToFile(const ConvertOptions& options, const char* sourcePath, const char* targetPath) {
    const char* const sourceName = IsDash(sourcePath) ? "standard input" : sourcePath;
    const char* const targetName = IsDash(targetPath) ? "standard output" : targetPath;
    // The source is opened and checked first: a target is touched only once
    // the source can be read.
    int source = STANDARD_INPUT;
    int error = 0;
    if (IsDash(sourcePath)) {
        if (inputClosed) return FileError("read", sourceName, EBADF);
    } else {
        source = OpenSource(sourcePath, false, &error);
        if (source < 0) return FileError("open", sourcePath, error);
    }
    const auto closeSource = [source] {
        if (source != STANDARD_INPUT) CloseQuietly(source);
    };
    if (IsDash(targetPath) && outputClosed) {
        closeSource();
        return FileError("write", targetName, EBADF);
    }
    FileIdentity sourceIdentity{};
    const bool sourceKnown = IdentifyFile(source, &sourceIdentity);
    const auto refuseSameFile = [&] {
        closeSource();
        Complain("slateload: cannot convert '%s' onto '%s': they are the same file (convert a file with --in-place)",
                 sourceName, targetName);
        return EXIT_FAILED;
    };
    if (IsDash(targetPath)) {
        // Output appended to the source would read its own output.
        FileIdentity outputIdentity;
        if (sourceKnown && IdentifyFile(STANDARD_OUTPUT, &outputIdentity) && SameFile(sourceIdentity, outputIdentity))
            return refuseSameFile();
        const int status = ConvertBetween(options, options.threads, source, sourceName, STANDARD_OUTPUT, targetName);
        closeSource();
        return status;
    }
    // TARGET is looked at once: its links resolved, and a regular file opened,
    // so the check that it is not the source and its replacement concern the
    // file opened, whatever its name comes to name meanwhile.
    TargetOpening opening{targetPath,     TargetKind::NEW_FILE, FileSite(),   -1,
                          sourceIdentity, sourceKnown,          StagedFile(), -1};
    opening.existing = OpenTargetSite(targetPath, &opening.site, &opening.kind, &error);
    if (opening.existing < 0 && error != 0) {
        closeSource();
        return FileError("open", targetPath, error);
    }
    FileIdentity targetIdentity;
    if (opening.existing >= 0 && sourceKnown && IdentifyFile(opening.existing, &targetIdentity) &&
        SameFile(sourceIdentity, targetIdentity)) {
        CloseQuietly(opening.existing);
        ReleaseSite(&opening.site);
        return refuseSameFile();
    }
    // The target is opened once the source gave its first bytes: a source
    // that opens but cannot be read leaves it as it was.
    int status = ConvertBetween(options, options.threads, source, sourceName, -1, targetName, &opening);
    closeSource();
    if (opening.kind == TargetKind::STREAM) {
        if (opening.file >= 0 && !CloseFile(opening.file, &error) && status == EXIT_OK)
            status = FileError("write", targetName, error);
        ReleaseSite(&opening.site);
    } else if (opening.staged.file >= 0) {
        if (status == EXIT_OK) status = CommitStagedFile(&opening.staged);
        else DiscardStagedFile(&opening.staged);
        ReleaseSite(&opening.staged.site);
    } else {  // never opened: the staged file was not made
        if (opening.existing >= 0) CloseQuietly(opening.existing);
        ReleaseSite(&opening.site);
    }
    return status;
}

namespace {

// A backup name that is itself one of the FILEs would replace a file the
// run was given (or lose the backup to its conversion): refused before
// anything is touched. Names are resolved as the backup's are.
bool BackupNameIsAFile(const char* suffix, char* const* paths, int count) {
    std::vector<FileIdentity> named;
    for (int i = 0; i < count; ++i) {
        FileIdentity identity;
        if (IdentifyPath(paths[i], &identity) && identity.keepsBytes) named.push_back(identity);
    }
    for (int i = 0; i < count; ++i) {
        std::string resolved;
        int error = 0;
        if (!ResolvePath(paths[i], &resolved, &error)) continue;  // converting it says what is wrong
        const std::string backup = resolved + suffix;
        FileIdentity identity;
        if (!IdentifyPath(backup.c_str(), &identity)) continue;
        for (const FileIdentity& file : named) {
            if (!SameFile(file, identity)) continue;
            Complain(
                "slateload: cannot keep the original of '%s' as '%s': that is a FILE to convert too; nothing is "
                "converted",
                paths[i], backup.c_str());
            return true;
        }
    }
    return false;
}

}  // namespace

int ConvertFilesInPlace(const ConvertOptions& options, char* const* paths, int count) {
    if (options.backupSuffix != nullptr && BackupNameIsAFile(options.backupSuffix, paths, count)) return EXIT_FAILED;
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
