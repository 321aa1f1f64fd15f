#include "encoding_files.h"

#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "exit_status.h"
#include "platform.h"

using encodings::EncodingId;
// The engine's outcome, and the time the program took for it.
struct EncodingOutcome : encodings::EncodingOutcome {
    double seconds;
};

namespace {

constexpr size_t READ_SIZE = 256 * 1024;
// A character cut by the end of a read waits at the front of the buffer.
constexpr size_t HELD_MOST = 16;

bool IsDash(const char* path) { return std::strcmp(path, "-") == 0; }

char Lower(char letter) { return letter >= 'A' && letter <= 'Z' ? static_cast<char>(letter - 'A' + 'a') : letter; }

bool SameWord(const char* a, const char* b) {
    for (; *a != '\0' && *b != '\0'; ++a, ++b)
        if (Lower(*a) != Lower(*b)) return false;
    return *a == *b;
}

int FileError(const char* verb, const char* path, int error) {
    Complain("slateload: cannot %s '%s': %s", verb, path, DescribeError(error));
    return EXIT_FAILED;
}

void CloseQuietly(int file) {
    int ignored;
    CloseFile(file, &ignored);
}

std::string Hex(const unsigned char* bytes, size_t count) {
    std::string text;
    for (size_t i = 0; i < count; ++i) {
        char digits[4];
        std::snprintf(digits, sizeof digits, i == 0 ? "%02X" : " %02X", bytes[i]);
        text += digits;
    }
    return text;
}

std::string Utf8Of(uint32_t scalar) {
    std::string text;
    if (scalar < 0x80) {
        text += static_cast<char>(scalar);
    } else if (scalar < 0x800) {
        text += static_cast<char>(0xC0 | scalar >> 6);
        text += static_cast<char>(0x80 | (scalar & 0x3F));
    } else if (scalar < 0x10000) {
        text += static_cast<char>(0xE0 | scalar >> 12);
        text += static_cast<char>(0x80 | (scalar >> 6 & 0x3F));
        text += static_cast<char>(0x80 | (scalar & 0x3F));
    } else {
        text += static_cast<char>(0xF0 | scalar >> 18);
        text += static_cast<char>(0x80 | (scalar >> 12 & 0x3F));
        text += static_cast<char>(0x80 | (scalar >> 6 & 0x3F));
        text += static_cast<char>(0x80 | (scalar & 0x3F));
    }
    return text;
}

// "LINE:COLUMN: what", for the first bad place.
std::string DescribePlace(const EncodingJob& job, const encodings::BadPlace& place) {
    char where[64];
    std::snprintf(where, sizeof where, "%llu:%llu: ", static_cast<unsigned long long>(place.line),
                  static_cast<unsigned long long>(place.column));
    std::string text = where;
    const std::string bytes = Hex(place.bytes, place.length);
    if (place.notText) {
        text += "not ";
        text += encodings::EncodingName(job.settings.from);
        text += " text: bytes " + bytes;
    } else {
        char character[16];
        std::snprintf(character, sizeof character, "U+%04X", static_cast<unsigned>(place.character));
        text += character;
        if (place.character >= 0x20) text += " " + Utf8Of(place.character);
        text += " (bytes " + bytes + ") has no place in ";
        text += encodings::EncodingName(job.settings.to);
        if (job.settings.mapping == encodings::MappingId::JIS) text += " under the jis mapping";
    }
    return text;
}

struct StreamEnd {
    int file;
    const char* name;  // for messages
};

// Converts source into target. Reports a failure to read or write itself;
// a bad place stops the conversion, and the caller tells of it.
bool RunConversion(const EncodingJob& job, StreamEnd source, StreamEnd target, EncodingOutcome* outcome,
                   bool* ioFailed) {
    const auto start = std::chrono::steady_clock::now();
    encodings::EncodingConversion conversion;
    encodings::StartEncodingConversion(&conversion, job.settings);
    const encodings::JoinTraits traits = encodings::TraitsOfJoin(job.settings.from, job.settings.to);
    std::vector<unsigned char> input(READ_SIZE + HELD_MOST);
    std::vector<unsigned char> output(READ_SIZE * traits.densestOutputPerInputByte +
                                      encodings::ENCODING_OUTPUT_RESERVE);
    std::atomic<bool> stop(false);
    size_t held = 0;
    bool ended = false;
    *ioFailed = false;
    for (;;) {
        if (!ended) {
            int error = 0;
            const long got = ReadSome(source.file, input.data() + held, input.size() - held, &stop, &error);
            if (got < 0) {
                FileError("read", source.name, error != 0 ? error : EIO);
                *ioFailed = true;
                return false;
            }
            if (got == 0) ended = true;
            held += static_cast<size_t>(got);
        }
        size_t at = 0;
        bool done = false;
        for (;;) {
            const encodings::PieceResult piece = encodings::ConvertEncodingPiece(
                &conversion, input.data() + at, held - at, ended, output.data(), output.size());
            at += piece.consumed;
            int error = 0;
            if (piece.produced != 0 && !WriteAll(target.file, output.data(), piece.produced, &error)) {
                FileError("write", target.name, error != 0 ? error : EIO);
                *ioFailed = true;
                return false;
            }
            done = piece.finished || conversion.stopped;
            if (done || (piece.consumed == 0 && piece.produced == 0)) break;
        }
        std::memmove(input.data(), input.data() + at, held - at);
        held -= at;
        if (done) break;
    }
    static_cast<encodings::EncodingOutcome&>(*outcome) = encodings::OutcomeOf(conversion);
    outcome->seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return !outcome->stopped;
}

void Report(const EncodingJob& job, const char* sourceName, const char* targetName, const EncodingOutcome& outcome) {
    if (!job.quiet && outcome.hasBad && !outcome.stopped)
        Complain("slateload: warning: '%s': %llu bad place%s replaced; the first at %s", sourceName,
                 static_cast<unsigned long long>(outcome.replaced), outcome.replaced == 1 ? "" : "s",
                 DescribePlace(job, outcome.firstBad).c_str());
    if (!job.quiet && outcome.outsideJisX0208 != 0) {
        std::string names;
        if (job.verbose) {
            names = ":";
            for (unsigned i = 0; i < outcome.outsideFirstCount; ++i) {
                const unsigned pointer = outcome.outsideFirst[i];
                char code[24];
                std::snprintf(code, sizeof code, " %s (JIS %02X%02X)",
                              Utf8Of(encodings::UnicodeOfPointer(job.settings.mapping, pointer)).c_str(),
                              pointer / encodings::CELLS + 0x21, pointer % encodings::CELLS + 0x21);
                names += code;
            }
            if (outcome.outsideJisX0208 > outcome.outsideFirstCount) names += " ...";
        }
        Complain(
            "slateload: warning: '%s': %llu character%s outside JIS X 0208 (NEC's and IBM's extensions), "
            "as code page 50220 writes them: strict ISO-2022-JP readers refuse them%s",
            targetName, static_cast<unsigned long long>(outcome.outsideJisX0208),
            outcome.outsideJisX0208 == 1 ? "" : "s", names.c_str());
    }
    if (job.verbose) {
        const double megabytes = static_cast<double>(outcome.bytesIn) / 1e6;
        Complain(
            "slateload: '%s': %s to %s (%s mapping): %llu bytes in, %llu out, %llu replaced, %llu widened, "
            "%.2f s, %.0f MB/s",
            sourceName, encodings::EncodingName(job.settings.from), encodings::EncodingName(job.settings.to),
            job.settings.mapping == encodings::MappingId::JIS ? "jis" : "windows",
            static_cast<unsigned long long>(outcome.bytesIn), static_cast<unsigned long long>(outcome.bytesOut),
            static_cast<unsigned long long>(outcome.replaced), static_cast<unsigned long long>(outcome.widened),
            outcome.seconds, outcome.seconds > 0 ? megabytes / outcome.seconds : 0.0);
    }
}

// Tells of the bad place that stopped the conversion of sourceName.
int BadInput(const EncodingJob& job, const char* sourceName, const EncodingOutcome& outcome) {
    Complain("slateload: %s:%s (--lossy replaces it)", sourceName, DescribePlace(job, outcome.firstBad).c_str());
    return EXIT_FAILED;
}

// The conversion into a new file beside `path` (its links resolved), which
// takes path's name only once it is whole: a failure leaves path as it was,
// or not there. permissionsFrom: the file whose permissions it takes,
// closed here before the rename (Windows replaces no file that is still
// open); -1 for a path where nothing is, which gets a new file's
// permissions from an empty file made there once the conversion is whole.
int ConvertIntoFileBeside(const EncodingJob& job, StreamEnd source, const char* path, int permissionsFrom) {
    int error = 0;
    std::string resolved = path;
    if (permissionsFrom >= 0 && !ResolvePath(path, &resolved, &error)) {
        CloseQuietly(permissionsFrom);
        return FileError("resolve", path, error);
    }
    const std::string folder(resolved.c_str(), FolderLength(resolved.c_str()));
    std::string temporaryPath;
    int registration = -1;
    int replacement = -1;
    uint64_t seed = UniqueSeed();
    for (int attempt = 0; attempt < 100 && replacement < 0; ++attempt) {
        seed = seed * 6364136223846793005u + 1442695040888963407u;
        char name[32];
        std::snprintf(name, sizeof name, ".slateload-%08x.tmp", static_cast<unsigned>(seed >> 32));
        temporaryPath = folder + name;
        replacement = CreateTemporaryFile(temporaryPath.c_str(), &registration, &error);
        if (replacement < 0 && error != EEXIST) break;
    }
    if (replacement < 0) {
        if (permissionsFrom >= 0) CloseQuietly(permissionsFrom);
        Complain("slateload: cannot create a file beside '%s': %s", path, DescribeError(error));
        return EXIT_FAILED;
    }
    EncodingOutcome outcome{};
    bool ioFailed = false;
    const bool converted = RunConversion(job, source, StreamEnd{replacement, path}, &outcome, &ioFailed);
    int status = converted ? EXIT_OK : ioFailed ? EXIT_FAILED : BadInput(job, source.name, outcome);
    AttributeLosses losses{};
    int madeEmpty = -1;
    if (status == EXIT_OK && permissionsFrom < 0) {
        madeEmpty = OpenTarget(path, &error);
        if (madeEmpty < 0) status = FileError("open", path, error);
        permissionsFrom = madeEmpty;
    }
    if (status == EXIT_OK && !MatchPermissions(replacement, permissionsFrom, &losses, &error))
        status = FileError("write", path, error);
    if (permissionsFrom >= 0) CloseQuietly(permissionsFrom);
    if (status == EXIT_OK && !FlushToDisk(replacement, &error)) status = FileError("write", path, error);
    if (!CloseFile(replacement, &error) && status == EXIT_OK) status = FileError("write", path, error);
    if (status == EXIT_OK && !MoveOnto(temporaryPath.c_str(), resolved.c_str(), &error))
        status = FileError("replace", path, error);
    if (status != EXIT_OK) RemoveFile(temporaryPath.c_str());
    if (status != EXIT_OK && madeEmpty >= 0) RemoveFile(path);
    KeepOnInterrupt(registration);
    if (status == EXIT_OK) Report(job, source.name, path, outcome);
    return status;
}

int ConvertOneInPlace(const EncodingJob& job, const char* path) {
    int error = 0;
    const int source = OpenSource(path, true, &error);
    if (source < 0) {
        if (error == NOT_A_REGULAR_FILE) {
            Complain("slateload: cannot convert '%s' in place: not a regular file", path);
            return EXIT_FAILED;
        }
        return FileError("open", path, error);
    }
    return ConvertIntoFileBeside(job, StreamEnd{source, path}, path, source);
}

int ConvertToTarget(const EncodingJob& job, const char* sourcePath, const char* targetPath) {
    const bool sourceIsStream = sourcePath == nullptr || IsDash(sourcePath);
    const bool targetIsStream = targetPath == nullptr || IsDash(targetPath);
    const char* const sourceName = sourceIsStream ? "standard input" : sourcePath;
    int error = 0;
    const int source = sourceIsStream ? STANDARD_INPUT : OpenSource(sourcePath, false, &error);
    if (source < 0) return FileError("open", sourcePath, error);
    FileIdentity sourceIdentity{};
    FileIdentity targetIdentity{};
    const bool sourceKnown = IdentifyFile(source, &sourceIdentity);
    const bool targetExists = !targetIsStream && IdentifyPath(targetPath, &targetIdentity);
    int status;
    if (targetIsStream) {
        EncodingOutcome outcome{};
        bool ioFailed = false;
        if (RunConversion(job, StreamEnd{source, sourceName}, StreamEnd{STANDARD_OUTPUT, "standard output"}, &outcome,
                          &ioFailed)) {
            Report(job, sourceName, "standard output", outcome);
            status = EXIT_OK;
        } else {
            status = ioFailed ? EXIT_FAILED : BadInput(job, sourceName, outcome);
        }
    } else if (sourceKnown && targetExists && sourceIdentity.keepsBytes && targetIdentity.keepsBytes &&
               sourceIdentity.volume == targetIdentity.volume && sourceIdentity.index == targetIdentity.index) {
        Complain("slateload: TARGET '%s' is SOURCE: --in-place converts a file into itself", targetPath);
        status = EXIT_FAILED;
    } else if (targetExists && !targetIdentity.keepsBytes) {
        // A device or a pipe: written as it is, since it cannot be replaced.
        const int target = OpenTarget(targetPath, &error);
        if (target < 0) {
            status = FileError("open", targetPath, error);
        } else {
            EncodingOutcome outcome{};
            bool ioFailed = false;
            const bool converted =
                RunConversion(job, StreamEnd{source, sourceName}, StreamEnd{target, targetPath}, &outcome, &ioFailed);
            status = converted ? EXIT_OK : ioFailed ? EXIT_FAILED : BadInput(job, sourceName, outcome);
            if (!CloseFile(target, &error) && status == EXIT_OK) status = FileError("write", targetPath, error);
            if (status == EXIT_OK) Report(job, sourceName, targetPath, outcome);
        }
    } else {
        const int original = targetExists ? OpenSource(targetPath, true, &error) : -1;
        if (targetExists && original < 0) {
            status = FileError("open", targetPath, error);
        } else {
            status = ConvertIntoFileBeside(job, StreamEnd{source, sourceName}, targetPath, original);
        }
    }
    if (!sourceIsStream) CloseQuietly(source);
    return status;
}

}  // namespace

bool ParseEncodingName(const char* value, EncodingId* encoding) { return encodings::EncodingByName(value, encoding); }

bool ParseMapping(const char* value, encodings::MappingId* mapping) {
    if (SameWord(value, "windows")) *mapping = encodings::MappingId::WINDOWS;
    else if (SameWord(value, "jis")) *mapping = encodings::MappingId::JIS;
    else return false;
    return true;
}

bool ParseLineEnds(const char* value, encodings::LineEnds* lineEnds) {
    if (SameWord(value, "keep")) *lineEnds = encodings::LineEnds::KEEP;
    else if (SameWord(value, "crlf")) *lineEnds = encodings::LineEnds::CRLF;
    else if (SameWord(value, "lf")) *lineEnds = encodings::LineEnds::LF;
    else return false;
    return true;
}

int ConvertEncodingFiles(const EncodingJob& job, char** paths, int pathCount) {
    if (!job.inPlace)
        return ConvertToTarget(job, pathCount > 0 ? paths[0] : nullptr, pathCount > 1 ? paths[1] : nullptr);
    int status = EXIT_OK;
    for (int i = 0; i < pathCount; ++i) {
        const int one = ConvertOneInPlace(job, paths[i]);
        if (one != EXIT_OK) status = one;
    }
    return status;
}
