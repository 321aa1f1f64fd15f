/* A fault for the reading tests, preloaded into the program: reads of the
   file named by FAIL_READS_OF fail with EIO once FAIL_READS_AFTER bytes of
   it were asked for, as a disk that fails in the middle of a file would.
   The file is known by its device and inode, so every descriptor of it
   (each worker's, on its own offsets) meets the same fault. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

static int Faulty(int file, off_t end) {
    const char* path = getenv("FAIL_READS_OF");
    const char* after = getenv("FAIL_READS_AFTER");
    struct stat faulty;
    struct stat opened;
    if (path == NULL || after == NULL || stat(path, &faulty) != 0 || fstat(file, &opened) != 0) return 0;
    return faulty.st_dev == opened.st_dev && faulty.st_ino == opened.st_ino && end > (off_t)atoll(after);
}

static void* Real(const char* name) { return dlsym(RTLD_NEXT, name); }

ssize_t read(int file, void* bytes, size_t count) {
    const off_t at = lseek(file, 0, SEEK_CUR);
    if (at >= 0 && Faulty(file, at + (off_t)count)) {
        errno = EIO;
        return -1;
    }
    ssize_t (*real)(int, void*, size_t);
    void* const found = Real("read");
    memcpy(&real, &found, sizeof real); /* POSIX's way from an object to a function pointer */
    return real(file, bytes, count);
}

ssize_t pread(int file, void* bytes, size_t count, off_t offset) {
    if (Faulty(file, offset + (off_t)count)) {
        errno = EIO;
        return -1;
    }
    ssize_t (*real)(int, void*, size_t, off_t);
    void* const found = Real("pread");
    memcpy(&real, &found, sizeof real);
    return real(file, bytes, count, offset);
}

ssize_t pread64(int file, void* bytes, size_t count, off_t offset) { return pread(file, bytes, count, offset); }
