// fstat() for descriptors of emulated device nodes.
//
// umockdev 0.17 emulates a device node with no contents as a pty and wraps stat() and
// lstat() to report the emulated major:minor, but not fstat(): hidapi's string getters on an
// open handle (the serial number of the open device) fstat the node and look the device up in
// udev by the number they get, which for a bare pty is a /dev/pts number no one knows. This
// interposer maps such a pty to the number recorded in the test bed's "dev/.ptymap".
//
// Linked into test executables (it overrides libc's fstat for the whole process) and built as
// a small preloadable library for child processes.

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

using FstatFn = int (*)(int, struct stat *);

FstatFn realFstat()
{
    static FstatFn fn = reinterpret_cast<FstatFn>(dlsym(RTLD_NEXT, "fstat"));
    return fn;
}

// Replaces st_rdev when `fd` is a pty standing for an emulated node.
void mapPty(int fd, struct stat *st)
{
    const char *root = std::getenv("UMOCKDEV_DIR");
    if (!root || !S_ISCHR(st->st_mode))
        return;
    // Unix98 pty slaves have majors 136..143.
    if (major(st->st_rdev) < 136 || major(st->st_rdev) > 143)
        return;

    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[PATH_MAX];
    const ssize_t n = readlink(link, target, sizeof target - 1);
    if (n <= 0)
        return;
    target[n] = 0;
    for (char *c = target; *c; ++c) {
        if (*c == '/')
            *c = '_';
    }

    char mapPath[2 * PATH_MAX];
    std::snprintf(mapPath, sizeof mapPath, "%s/dev/.ptymap/%s", root, target);
    char numbers[32];
    const ssize_t m = readlink(mapPath, numbers, sizeof numbers - 1);
    if (m <= 0)
        return;
    numbers[m] = 0;
    unsigned maj = 0;
    unsigned min = 0;
    if (std::sscanf(numbers, "%u:%u", &maj, &min) == 2)
        st->st_rdev = makedev(maj, min);
}

} // namespace

extern "C" {

__attribute__((visibility("default"))) int fstat(int fd, struct stat *st)
{
    FstatFn next = realFstat();
    if (!next) {
        errno = ENOSYS;
        return -1;
    }
    const int result = next(fd, st);
    if (result == 0) {
        const int saved = errno;
        mapPty(fd, st);
        errno = saved;
    }
    return result;
}

__attribute__((visibility("default"))) int fstat64(int fd, struct stat64 *st)
{
    return fstat(fd, reinterpret_cast<struct stat *>(st));
}

int kx_testbed_fstat_shim_linked()
{
    return 1;
}
}
