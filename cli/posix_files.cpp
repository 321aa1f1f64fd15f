// The program's files on POSIX systems: files are opened by name, and a file
// converted in place is replaced by rename(), which swaps the name in one
// step, worked relative to the folder's descriptor.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform_console.h"
#include "platform_files.h"

const char* DescribeError(int error) {
    if (error == NOT_A_REGULAR_FILE) return "not a regular file";
    if (error == NAME_TAKEN) return "another file took its name meanwhile; both are left as they are";
    return std::strerror(error);
}

int OpenSource(const char* path, bool regularOnly, int* error) {
    // O_NONBLOCK keeps the open of a FIFO from waiting for its writer.
    const int descriptor = open(path, O_RDONLY | O_CLOEXEC | (regularOnly ? O_NONBLOCK : 0));
    if (descriptor < 0) {
        *error = errno;
        return -1;
    }
    struct stat status;
    if (fstat(descriptor, &status) != 0) {
        *error = errno;
    } else if (S_ISDIR(status.st_mode)) {
        *error = EISDIR;
    } else if (regularOnly && !S_ISREG(status.st_mode)) {
        *error = NOT_A_REGULAR_FILE;
    } else if (regularOnly && fcntl(descriptor, F_SETFL, fcntl(descriptor, F_GETFL) & ~O_NONBLOCK) != 0) {
        *error = errno;
    } else {
        return descriptor;
    }
    close(descriptor);
    return -1;
}

bool CloseFile(int file, int* error) {
    if (close(file) != 0 && errno != EINTR) {
        *error = errno;
        return false;
    }
    return true;
}

long ReadSome(int file, unsigned char* bytes, size_t count, const std::atomic<bool>* stop, int* error) {
    for (;;) {
        // A pipe or a terminal is asked first, a tenth of a second at a time,
        // so a conversion that ended elsewhere does not wait on it.
        struct pollfd wanted = {file, POLLIN, 0};
        const int ready = poll(&wanted, 1, 100);
        if (*stop) {
            *error = 0;
            return -1;
        }
        if (ready == 0 || (ready < 0 && errno == EINTR)) continue;
        const ssize_t got = read(file, bytes, count);
        if (got >= 0) return static_cast<long>(got);
        if (errno == EINTR || errno == EAGAIN) continue;
        *error = errno;
        return -1;
    }
}

void StopReads(const std::atomic<bool>*) {}

bool WriteAll(int file, const unsigned char* bytes, size_t count, int* error) {
    while (count > 0) {
        const ssize_t written = write(file, bytes, count);
        if (written < 0) {
            if (errno == EINTR) continue;
            *error = errno;
            return false;
        }
        bytes += written;
        count -= static_cast<size_t>(written);
    }
    return true;
}

bool WriteSpans(int file, const ByteSpan* spans, size_t count, int* error) {
    constexpr size_t MOST = 64;  // within every system's IOV_MAX
    struct iovec parts[MOST];
    size_t done = 0;    // spans written whole
    size_t within = 0;  // bytes of spans[done] written
    while (done < count) {
        size_t used = 0;
        for (size_t i = done; i < count && used < MOST; ++i, ++used) {
            parts[used].iov_base = spans[i].bytes + (i == done ? within : 0);
            parts[used].iov_len = spans[i].length - (i == done ? within : 0);
        }
        const ssize_t written = writev(file, parts, static_cast<int>(used));
        if (written < 0) {
            if (errno == EINTR) continue;
            *error = errno;
            return false;
        }
        size_t left = static_cast<size_t>(written);
        while (done < count && left >= spans[done].length - within) {
            left -= spans[done].length - within;
            within = 0;
            ++done;
        }
        within += left;
    }
    return true;
}

long ReadAt(int file, unsigned char* bytes, size_t count, uint64_t offset, int* error) {
    size_t done = 0;
    while (done < count) {
        const ssize_t got = pread(file, bytes + done, count - done, static_cast<off_t>(offset + done));
        if (got < 0) {
            if (errno == EINTR) continue;
            *error = errno;  // the bytes before the failure stay counted
            break;
        }
        if (got == 0) break;
        done += static_cast<size_t>(got);
    }
    return static_cast<long>(done);
}

// pread keeps no file position and reads of one file run side by side.
int OpenReaderOf(int file) { return file; }
void CloseReaderOf(int, int) {}

long long CurrentOffset(int file) { return static_cast<long long>(lseek(file, 0, SEEK_CUR)); }

void SetOffset(int file, long long offset) { lseek(file, static_cast<off_t>(offset), SEEK_SET); }

void WidenPipe(int file) {
#ifdef F_SETPIPE_SZ
    // Only advice: a pipe keeps its size where the system allows no more.
    struct stat status;
    if (fstat(file, &status) == 0 && S_ISFIFO(status.st_mode)) fcntl(file, F_SETPIPE_SZ, 1 << 20);
#endif
}

long long RegularFileSize(int file) {
    struct stat status;
    if (fstat(file, &status) != 0 || !S_ISREG(status.st_mode)) return -1;
    return static_cast<long long>(status.st_size);
}

namespace {

void IdentityOf(const struct stat& status, FileIdentity* identity) {
    identity->volume = static_cast<uint64_t>(status.st_dev);
    identity->index = static_cast<uint64_t>(status.st_ino);
    identity->keepsBytes = S_ISREG(status.st_mode) || S_ISBLK(status.st_mode);
}

}  // namespace

bool IdentifyFile(int file, FileIdentity* identity) {
    struct stat status;
    if (fstat(file, &status) != 0) return false;
    IdentityOf(status, identity);
    return true;
}

bool IdentifyPath(const char* path, FileIdentity* identity) {
    struct stat status;  // stat, not lstat: a symbolic link to the source is the source
    if (stat(path, &status) != 0) return false;
    IdentityOf(status, identity);
    return true;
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

namespace {

bool SameIdentity(const struct stat& status, const FileIdentity& identity) {
    return static_cast<uint64_t>(status.st_dev) == identity.volume &&
           static_cast<uint64_t>(status.st_ino) == identity.index;
}

#ifdef O_PATH
constexpr int FOLDER_OPEN = O_PATH | O_DIRECTORY | O_CLOEXEC;  // no right to read the folder needed
#else
constexpr int FOLDER_OPEN = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif

// Follows the symbolic links at the end of `path` (relative to `base`) to
// a folder, opened, and a name in it that is no link, or nothing at all.
// Each link's target is read relative to the folder that holds it.
bool ResolveSite(int base, const char* path, FileSite* site, int* error) {
    std::string current(path);
    int from = base;
    int owned = -1;  // the folder `from` when it is ours to close
    for (int hops = 0; hops < 40; ++hops) {
        const size_t slash = current.rfind('/');
        const std::string folderPart = slash == std::string::npos ? std::string(".")
                                       : slash == 0               ? std::string("/")
                                                                  : current.substr(0, slash);
        const std::string name = slash == std::string::npos ? current : current.substr(slash + 1);
        if (name.empty() || name == "." || name == "..") {
            if (owned >= 0) close(owned);
            *error = EISDIR;
            return false;
        }
        const int folder = openat(from, folderPart.c_str(), FOLDER_OPEN);
        if (owned >= 0) close(owned);
        if (folder < 0) {
            *error = errno;
            return false;
        }
        char target[PATH_MAX];
        const ssize_t length = readlinkat(folder, name.c_str(), target, sizeof target - 1);
        if (length < 0) {
            if (errno != EINVAL && errno != ENOENT) {
                *error = errno;
                close(folder);
                return false;
            }
            site->folder = folder;  // no link (EINVAL), or nothing there yet
            site->name = name;
            return true;
        }
        target[length] = '\0';
        current.assign(target);
        from = folder;
        owned = folder;
    }
    if (owned >= 0) close(owned);
    *error = ELOOP;
    return false;
}

}  // namespace

bool LocateFile(const char* path, FileSite* site, int* error) { return ResolveSite(AT_FDCWD, path, site, error); }

void ReleaseSite(FileSite* site) {
    if (site->folder >= 0) close(site->folder);
    site->folder = -1;
}

int OpenForReplacing(const char* path, FileSite* site, int* error) {
    // The name is opened without following a link: one that appeared at it
    // since the links were resolved is resolved again, a few times at most.
    for (int attempt = 0; attempt < 8; ++attempt) {
        if (!ResolveSite(AT_FDCWD, path, site, error)) return -1;
        // O_NONBLOCK keeps the open of a FIFO from waiting for its writer.
        const int descriptor = openat(site->folder, site->name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (descriptor < 0) {
            *error = errno;
            ReleaseSite(site);
            if (*error == ELOOP) continue;
            return -1;
        }
        struct stat status;
        if (fstat(descriptor, &status) != 0) {
            *error = errno;
        } else if (S_ISDIR(status.st_mode)) {
            *error = EISDIR;
        } else if (!S_ISREG(status.st_mode)) {
            *error = NOT_A_REGULAR_FILE;
        } else if (fcntl(descriptor, F_SETFL, fcntl(descriptor, F_GETFL) & ~O_NONBLOCK) != 0) {
            *error = errno;
        } else {
            return descriptor;
        }
        close(descriptor);
        ReleaseSite(site);
        return -1;
    }
    *error = ELOOP;
    return -1;
}

int OpenTargetSite(const char* path, FileSite* site, TargetKind* kind, int* error) {
    // A device, a FIFO or a terminal is written through the path as given:
    // /dev/stdout and /dev/fd/N are links whose targets are no paths.
    struct stat named;
    if (stat(path, &named) == 0 && !S_ISREG(named.st_mode) && !S_ISDIR(named.st_mode)) {
        site->folder = -1;
        site->name = path;
        *kind = TargetKind::STREAM;
        return -1;
    }
    for (int attempt = 0; attempt < 8; ++attempt) {
        if (!ResolveSite(AT_FDCWD, path, site, error)) return -1;
        struct stat status;
        if (fstatat(site->folder, site->name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT) {
                *kind = TargetKind::NEW_FILE;
                return -1;
            }
            *error = errno;
            ReleaseSite(site);
            return -1;
        }
        if (S_ISLNK(status.st_mode)) {  // a link appeared since: resolved again
            ReleaseSite(site);
            continue;
        }
        if (S_ISDIR(status.st_mode)) {
            *error = EISDIR;
            ReleaseSite(site);
            return -1;
        }
        if (!S_ISREG(status.st_mode)) {
            *kind = TargetKind::STREAM;
            return -1;
        }
        // Opened for writing, not truncated: refused where a truncating open would be.
        const int descriptor = openat(site->folder, site->name.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (descriptor < 0) {
            *error = errno;
            ReleaseSite(site);
            if (*error == ELOOP) continue;
            return -1;
        }
        if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
            close(descriptor);
            ReleaseSite(site);
            continue;  // something else took the name: looked at again
        }
        fcntl(descriptor, F_SETFL, fcntl(descriptor, F_GETFL) & ~O_NONBLOCK);
        *kind = TargetKind::REGULAR_FILE;
        return descriptor;
    }
    *error = ELOOP;
    return -1;
}

int OpenStreamTarget(const FileSite& site, int* error) {
    // No O_CREAT and no O_TRUNC: a device or a FIFO needs neither, and a
    // regular file found here now is not written outside a temporary.
    const int descriptor =
        openat(site.folder >= 0 ? site.folder : AT_FDCWD, site.name.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (descriptor < 0) {
        *error = errno == ENOENT ? NAME_TAKEN : errno;
        return -1;
    }
    struct stat status;
    if (fstat(descriptor, &status) != 0 || S_ISREG(status.st_mode) || S_ISDIR(status.st_mode)) {
        close(descriptor);
        *error = NAME_TAKEN;
        return -1;
    }
    return descriptor;
}

bool IsReadOnlyFile(int) { return false; }  // POSIX replaces a file by its folder's rights, as sed -i does

uint64_t UniqueSeed() {
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<uint64_t>(now.tv_nsec) ^ (static_cast<uint64_t>(now.tv_sec) << 20) ^
           (static_cast<uint64_t>(getpid()) << 40);
}

namespace {

constexpr char ACCESS_ACL[] = "system.posix_acl_access";

bool HasAcl(int file) { return fgetxattr(file, ACCESS_ACL, nullptr, 0) >= 0 || errno == ERANGE; }

// The attribute that holds a file's ACL (and the one NFSv4 shows): without
// it the new file would give other access than the original did.
bool IsAcl(const char* name) { return std::strcmp(name, ACCESS_ACL) == 0 || std::strcmp(name, "system.nfs4_acl") == 0; }

void NoteNotKept(const char* name, int error, AttributeLosses* losses) {
    if (!losses->notKept.empty()) losses->notKept += ", ";
    losses->notKept += name;
    if (losses->notKeptError == 0) losses->notKeptError = error;
}

// The original's names, NUL-separated; empty where the file system keeps none.
bool ListAttributes(int file, std::vector<char>* names, int* error) {
    for (int attempt = 0; attempt < 8; ++attempt) {
        const ssize_t size = flistxattr(file, nullptr, 0);
        if (size <= 0) {
            names->clear();
            if (size == 0 || errno == ENOTSUP || errno == ENOSYS) return true;
            *error = errno;
            return false;
        }
        names->resize(static_cast<size_t>(size));
        const ssize_t got = flistxattr(file, names->data(), names->size());
        if (got >= 0) {
            names->resize(static_cast<size_t>(got));
            return true;
        }
        if (errno != ERANGE) {  // ERANGE: the list grew meanwhile
            *error = errno;
            return false;
        }
    }
    *error = ERANGE;
    return false;
}

// Copies every extended attribute the original shows this user. Only a lost
// ACL stops the replacement; any other attribute lost is noted.
bool CopyAttributes(int replacement, int original, AttributeLosses* losses, int* error) {
    std::vector<char> names;
    if (!ListAttributes(original, &names, error)) return false;
    std::vector<char> value;
    for (size_t at = 0; at < names.size(); at += std::strlen(&names[at]) + 1) {
        const char* const name = &names[at];
        ssize_t size = -1;
        for (int attempt = 0; attempt < 8 && size < 0; ++attempt) {
            size = fgetxattr(original, name, nullptr, 0);
            if (size < 0) break;
            value.resize(static_cast<size_t>(size) + 1);  // + 1: never a null data() for an empty value
            size = fgetxattr(original, name, value.data(), static_cast<size_t>(size));
            if (size < 0 && errno != ERANGE) break;
        }
        if (size < 0 && errno == ENODATA) continue;  // removed since it was listed
        const bool kept = size >= 0 && fsetxattr(replacement, name, value.data(), static_cast<size_t>(size), 0) == 0;
        if (kept) continue;
        if (IsAcl(name)) {
            losses->aclError = errno;
            return true;
        }
        NoteNotKept(name, errno, losses);
    }
    return true;
}

}  // namespace

bool MatchPermissions(int replacement, int original, AttributeLosses* losses, int* error) {
    *losses = AttributeLosses{0, false, std::string(), 0};
    struct stat status;
    if (fstat(original, &status) != 0) {
        *error = errno;
        return false;
    }
    // Owner first, as a change of owner clears the set-id bits and file
    // capabilities. Only root may give a file away; anyone else keeps at
    // least the group where they belong to it, as cp -p does, and the new
    // file is otherwise theirs, as any file they write is.
    // What could be kept shows in the fstat below, so the second try's own
    // result says nothing more.
    if (fchown(replacement, status.st_uid, status.st_gid) != 0 &&
        fchown(replacement, static_cast<uid_t>(-1), status.st_gid) != 0) {
    }
    struct stat now;
    if (fstat(replacement, &now) != 0) {
        *error = errno;
        return false;
    }
    if (!CopyAttributes(replacement, original, losses, error)) return false;
    if (losses->aclError != 0) return true;
    // The new file may have taken an ACL from its folder's default; an
    // original without one gives no one access beyond its mode.
    if (!HasAcl(original) && fremovexattr(replacement, ACCESS_ACL) != 0 && errno != ENODATA && errno != ENOTSUP &&
        errno != ENOSYS) {
        *error = errno;
        return false;
    }
    mode_t mode = status.st_mode & 07777;
    // A program that runs as its owner or group must not come to run as
    // someone else: without both kept, the set-id bits go, as with cp and sed -i.
    if ((now.st_uid != status.st_uid || now.st_gid != status.st_gid) && (mode & (S_ISUID | S_ISGID)) != 0) {
        mode &= ~static_cast<mode_t>(S_ISUID | S_ISGID);
        losses->setIdCleared = true;
    }
    if (fchmod(replacement, mode) != 0) {
        *error = errno;
        return false;
    }
    return true;
}

bool FlushToDisk(int file, int* error) {
    if (fsync(file) != 0) {
        *error = errno;
        return false;
    }
    return true;
}

int CreateTemporaryFile(const FileSite& site, const char* name, bool ownerOnly, int* registration, int* error) {
    const int slot = BeginRegistration(site, name);
    const int descriptor =
        openat(site.folder, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, ownerOnly ? 0600 : 0666);
    if (descriptor < 0) *error = errno;
    *registration = EndRegistration(slot, descriptor >= 0);
    return descriptor;
}

namespace {

// Swaps two names of one folder in one step; false (ENOSYS or EINVAL) where
// the system or the file system cannot.
bool Exchange(int folder, const char* a, const char* b) {
#ifdef RENAME_EXCHANGE
    return renameat2(folder, a, folder, b, RENAME_EXCHANGE) == 0;
#else
    errno = ENOSYS;
    return false;
#endif
}

bool CannotExchange(int error) { return error == ENOSYS || error == EINVAL || error == ENOTSUP; }

}  // namespace

bool ReplaceName(const FileSite& site, const char* temporaryName, const FileIdentity* held, int registration,
                 int* error) {
    const char* const name = site.name.c_str();
    if (held == nullptr) {
        // A new name: taken only if still free.
#ifdef RENAME_NOREPLACE
        if (renameat2(site.folder, temporaryName, site.folder, name, RENAME_NOREPLACE) == 0) return true;
        if (errno == EEXIST) {
            *error = NAME_TAKEN;
            return false;
        }
        if (!CannotExchange(errno)) {
            *error = errno;
            return false;
        }
#endif
        // Without it, a hard link takes the name only if it is free.
        if (linkat(site.folder, temporaryName, site.folder, name, 0) != 0) {
            *error = errno == EEXIST ? NAME_TAKEN : errno;
            return false;
        }
        unlinkat(site.folder, temporaryName, 0);
        return true;
    }
    struct stat status;
    BeginSwap(registration);
    const bool swapped = Exchange(site.folder, temporaryName, name);
    const int failure = errno;
    if (swapped) {
        // What came out sits at the temporary name now: the original, or
        // whatever took its name since, which is then put back.
        const bool same =
            fstatat(site.folder, temporaryName, &status, AT_SYMLINK_NOFOLLOW) == 0 && SameIdentity(status, *held);
        if (same) {
            unlinkat(site.folder, temporaryName, 0);  // the registration ends with KeepOnInterrupt
            EndSwap(registration);
            return true;
        }
        Exchange(site.folder, temporaryName, name);
    }
    EndSwap(registration);
    if (swapped) {
        *error = NAME_TAKEN;
        return false;
    }
    if (!CannotExchange(failure)) {
        *error = failure == ENOENT ? NAME_TAKEN : failure;
        return false;
    }
    // No exchange here: the name is checked just before the rename.
    if (fstatat(site.folder, name, &status, AT_SYMLINK_NOFOLLOW) != 0 || !SameIdentity(status, *held)) {
        *error = NAME_TAKEN;
        return false;
    }
    if (renameat(site.folder, temporaryName, site.folder, name) != 0) {
        *error = errno;
        return false;
    }
    return true;
}

bool LinkInto(const FileSite& from, const FileSite& to, const char* newName, const FileIdentity& expected, int* error) {
    if (linkat(from.folder, from.name.c_str(), to.folder, newName, 0) != 0) {
        *error = errno;
        return false;
    }
    struct stat status;
    if (fstatat(to.folder, newName, &status, AT_SYMLINK_NOFOLLOW) != 0 || !SameIdentity(status, expected)) {
        unlinkat(to.folder, newName, 0);
        *error = NAME_TAKEN;
        return false;
    }
    return true;
}

const bool NAMES_OF_OPEN_FILES_MOVE = true;

bool RenameWithin(const FileSite& site, const char* from, const char* to, int* error) {
    if (renameat(site.folder, from, site.folder, to) != 0) {
        *error = errno;
        return false;
    }
    return true;
}

void RemoveFrom(const FileSite& site, const char* name) { unlinkat(site.folder, name, 0); }
