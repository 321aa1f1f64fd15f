/* A fault for the in-place tests, preloaded into the program: fsetxattr
   refuses the attribute names listed in REFUSED_XATTRS (comma-separated)
   with EOPNOTSUPP, as a file system that cannot hold them would; and with
   REFUSE_LINKS set, linkat refuses every further name with EPERM, as a file
   system without hard links does. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>

static int Refused(const char* name) {
    const char* list = getenv("REFUSED_XATTRS");
    const size_t length = strlen(name);
    while (list != NULL && *list != '\0') {
        const char* end = strchr(list, ',');
        const size_t size = end == NULL ? strlen(list) : (size_t)(end - list);
        if (size == length && strncmp(list, name, length) == 0) return 1;
        list = end == NULL ? NULL : end + 1;
    }
    return 0;
}

int fsetxattr(int file, const char* name, const void* value, size_t size, int flags) {
    if (Refused(name)) {
        errno = EOPNOTSUPP;
        return -1;
    }
    int (*real)(int, const char*, const void*, size_t, int);
    void* const found = dlsym(RTLD_NEXT, "fsetxattr");
    memcpy(&real, &found, sizeof real); /* POSIX's way from an object to a function pointer */
    return real(file, name, value, size, flags);
}

int linkat(int fromFolder, const char* from, int toFolder, const char* to, int flags) {
    if (getenv("REFUSE_LINKS") != NULL) {
        errno = EPERM;
        return -1;
    }
    int (*real)(int, const char*, int, const char*, int);
    void* const found = dlsym(RTLD_NEXT, "linkat");
    memcpy(&real, &found, sizeof real);
    return real(fromFolder, from, toFolder, to, flags);
}
