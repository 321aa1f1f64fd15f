// The program's platform on POSIX systems: arguments and messages are bytes
// as given, files are opened by name, and a file converted in place is
// replaced by rename(), which swaps the name in one step.
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "commands.h"

int main(int argc, char** argv) { return RunProgram(argc, argv); }

void WriteErrorLine(const char* line) { std::fprintf(stderr, "%s\n", line); }

void UseBinaryStandardStreams() {}

FILE* OpenForReading(const char* path, int* error) {
    FILE* const stream = std::fopen(path, "rb");
    if (stream == nullptr) *error = errno;
    return stream;
}

FILE* OpenForWriting(const char* path, int* error) {
    FILE* const stream = std::fopen(path, "wb");
    if (stream == nullptr) *error = errno;
    return stream;
}

namespace {

void IdentityOf(const struct stat& status, FileIdentity* identity) {
    identity->volume = static_cast<uint64_t>(status.st_dev);
    identity->index = static_cast<uint64_t>(status.st_ino);
    identity->keepsBytes = S_ISREG(status.st_mode) || S_ISBLK(status.st_mode);
}

}  // namespace

bool IdentifyStream(FILE* stream, FileIdentity* identity) {
    struct stat status;
    if (fstat(fileno(stream), &status) != 0) return false;
    IdentityOf(status, identity);
    return true;
}

bool IdentifyPath(const char* path, FileIdentity* identity) {
    struct stat status;  // stat, not lstat: a symbolic link to the source is the source
    if (stat(path, &status) != 0) return false;
    IdentityOf(status, identity);
    return true;
}

bool IsRegularFile(FILE* stream) {
    struct stat status;
    return fstat(fileno(stream), &status) == 0 && S_ISREG(status.st_mode);
}

bool ResolvePath(const char* path, std::string* resolved, int* error) {
    char* const real = realpath(path, nullptr);
    if (real == nullptr) {
        *error = errno;
        return false;
    }
    resolved->assign(real);
    std::free(real);
    return true;
}

FILE* CreateFileBeside(const char* path, std::string* temporaryPath, int* error) {
    const char* const slash = std::strrchr(path, '/');
    const std::string folder = slash == nullptr ? std::string() : std::string(path, slash + 1);
    // O_EXCL makes the name ours alone, so a guessable name costs at most a
    // retry; the clock and the process id keep retries rare.
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    uint64_t seed = static_cast<uint64_t>(now.tv_nsec) ^ (static_cast<uint64_t>(now.tv_sec) << 20) ^
                    (static_cast<uint64_t>(getpid()) << 40);
    for (int attempt = 0; attempt < 100; ++attempt) {
        seed = seed * 6364136223846793005u + 1442695040888963407u;
        char name[32];
        std::snprintf(name, sizeof name, ".slateload-%08x.tmp", static_cast<unsigned>(seed >> 32));
        *temporaryPath = folder + name;
        const int descriptor = open(temporaryPath->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (descriptor < 0) {
            if (errno == EEXIST) continue;
            *error = errno;
            return nullptr;
        }
        FILE* const stream = fdopen(descriptor, "wb");
        if (stream == nullptr) {
            *error = errno;
            close(descriptor);
            unlink(temporaryPath->c_str());
        }
        return stream;
    }
    *error = EEXIST;
    return nullptr;
}

bool MatchPermissions(FILE* replacement, FILE* original, int* error) {
    struct stat status;
    if (fstat(fileno(original), &status) != 0) {
        *error = errno;
        return false;
    }
    // Owner first, as a change of owner clears the set-id bits. Only root may
    // give a file away: for anyone else the new file stays their own, as any
    // file they write does.
    if (fchown(fileno(replacement), status.st_uid, status.st_gid) != 0) {
    }
    if (fchmod(fileno(replacement), status.st_mode & 07777) != 0) {
        *error = errno;
        return false;
    }
    return true;
}

bool FlushToDisk(FILE* stream, int* error) {
    if (std::fflush(stream) != 0 || fsync(fileno(stream)) != 0) {
        *error = errno;
        return false;
    }
    return true;
}

bool MoveOnto(const char* replacementPath, const char* path, int* error) {
    if (std::rename(replacementPath, path) != 0) {
        *error = errno;
        return false;
    }
    return true;
}

void RemoveFile(const char* path) { unlink(path); }
