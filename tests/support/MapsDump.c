// Preloaded into a program by a test: when the program ends, copies its map of loaded files
// (/proc/self/maps) to the file named by XCBM_MAPS_OUT, so the test sees every library the run
// loaded, those opened on the way included. A batch job ends by _Exit, which runs no destructor:
// that end is caught on its way to the C library's.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

static void xcbmDumpMaps(void);

void _Exit(int status) {
    xcbmDumpMaps();
    void (*real)(int) = (void (*)(int))dlsym(RTLD_NEXT, "_Exit");
    if (real)
        real(status);
    _exit(status);
}

__attribute__((destructor)) static void xcbmDumpMaps(void) {
    const char* out = getenv("XCBM_MAPS_OUT");
    if (!out)
        return;
    int in = open("/proc/self/maps", O_RDONLY);
    int to = open(out, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    char buf[8192];
    ssize_t n;
    while (in >= 0 && to >= 0 && (n = read(in, buf, sizeof buf)) > 0)
        if (write(to, buf, (size_t)n) != n)
            break;
    if (in >= 0)
        close(in);
    if (to >= 0)
        close(to);
}
