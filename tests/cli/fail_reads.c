/* A fault for the reading tests, preloaded into the program: the bytes of a
   file from FAIL_READS_AFTER on cannot be read, as on a disk that fails in
   the middle of a file. A read that reaches the bad place gives the bytes
   before it, and a read that starts there fails with EIO, as Linux reads a
   file with a bad sector.
   FAIL_READS_OF names the file, known by its device and inode, so every
   descriptor of it (each worker's, on its own offsets) meets the same fault;
   "-" names standard input when it is a pipe, whose place is the count of
   bytes read from it so far. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

static long long pipeBytesRead = 0; /* standard input's reads come one at a time */

/* How many of `count` bytes at `at` may be read: count, fewer up to the bad
   place, or -1 where the read starts at it. */
static long long Readable(int file, off_t at, size_t count, int isPipe) {
    const char* path = getenv("FAIL_READS_OF");
    const char* after = getenv("FAIL_READS_AFTER");
    if (path == NULL || after == NULL) return (long long)count;
    if (isPipe) {
        if (strcmp(path, "-") != 0 || file != 0) return (long long)count;
    } else {
        struct stat faulty;
        struct stat opened;
        if (stat(path, &faulty) != 0 || fstat(file, &opened) != 0) return (long long)count;
        if (faulty.st_dev != opened.st_dev || faulty.st_ino != opened.st_ino) return (long long)count;
    }
    const long long bad = atoll(after);
    if (at >= bad) return -1;
    return at + (long long)count > bad ? bad - at : (long long)count;
}

static void* Real(const char* name) { return dlsym(RTLD_NEXT, name); }

ssize_t read(int file, void* bytes, size_t count) {
    const off_t seek = lseek(file, 0, SEEK_CUR);
    const int isPipe = seek < 0 && errno == ESPIPE;
    const off_t at = isPipe ? (off_t)__atomic_load_n(&pipeBytesRead, __ATOMIC_SEQ_CST) : seek;
    long long readable = (long long)count;
    if (at >= 0) readable = Readable(file, at, count, isPipe);
    if (readable < 0) {
        errno = EIO;
        return -1;
    }
    ssize_t (*real)(int, void*, size_t);
    void* const found = Real("read");
    memcpy(&real, &found, sizeof real); /* POSIX's way from an object to a function pointer */
    const ssize_t got = real(file, bytes, (size_t)readable);
    if (isPipe && file == 0 && got > 0) __atomic_add_fetch(&pipeBytesRead, got, __ATOMIC_SEQ_CST);
    return got;
}

ssize_t pread(int file, void* bytes, size_t count, off_t offset) {
    const long long readable = Readable(file, offset, count, 0);
    if (readable < 0) {
        errno = EIO;
        return -1;
    }
    ssize_t (*real)(int, void*, size_t, off_t);
    void* const found = Real("pread");
    memcpy(&real, &found, sizeof real);
    return real(file, bytes, (size_t)readable, offset);
}

ssize_t pread64(int file, void* bytes, size_t count, off_t offset) { return pread(file, bytes, count, offset); }
