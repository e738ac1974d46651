/* Loads and unloads a shared library again and again, as a host that opens
 * and closes its driver does, and fails when that costs memory: the
 * process's resident size may grow by less than 1 MB over the cycles.
 *   load_cycle LIBRARY SYMBOL [CYCLES]
 * SYMBOL is called once per load (a function without arguments and with
 * an integer result, which is ignored) so that the library really runs. Written in C, so that
 * no C++ runtime is loaded unless the library brings it. */
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static long resident_bytes(void) {
    long size = 0, resident = 0;
    FILE *statm = fopen("/proc/self/statm", "r");
    if (statm == NULL) {
        return -1;
    }
    if (fscanf(statm, "%ld %ld", &size, &resident) != 2) {
        resident = -1;
    }
    fclose(statm);
    return resident < 0 ? -1 : resident * sysconf(_SC_PAGESIZE);
}

static int cycle(const char *library, const char *symbol) {
    void *handle = dlopen(library, RTLD_NOW | RTLD_LOCAL);
    if (handle == NULL) {
        fprintf(stderr, "cannot load %s: %s\n", library, dlerror());
        return 0;
    }
    void *address = dlsym(handle, symbol);
    if (address == NULL) {
        fprintf(stderr, "%s has no %s\n", library, symbol);
        dlclose(handle);
        return 0;
    }
    int (*function)(void);
    memcpy(&function, &address, sizeof function);
    (void)function();
    if (dlclose(handle) != 0) {
        fprintf(stderr, "cannot unload %s: %s\n", library, dlerror());
        return 0;
    }
    return 1;
}

int main(int argc, char **argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: load_cycle LIBRARY SYMBOL [CYCLES]\n");
        return 2;
    }
    const char *library = argv[1];
    const char *symbol = argv[2];
    const int cycles = argc > 3 ? atoi(argv[3]) : 1000;
    const long limit = 1024L * 1024L;

    /* The loader's own first-time costs are not the library's. */
    for (int i = 0; i < 20; ++i) {
        if (!cycle(library, symbol)) {
            return 1;
        }
    }
    /* The test means nothing if the library stays loaded. */
    if (dlopen(library, RTLD_NOW | RTLD_NOLOAD) != NULL) {
        fprintf(stderr, "FAIL: %s stays loaded after dlclose\n", library);
        return 1;
    }
    const long before = resident_bytes();
    for (int i = 0; i < cycles; ++i) {
        if (!cycle(library, symbol)) {
            return 1;
        }
    }
    const long after = resident_bytes();
    if (before < 0 || after < 0) {
        fprintf(stderr, "cannot read /proc/self/statm\n");
        return 1;
    }
    const long growth = after - before;
    printf("%d load/unload cycles of %s: resident %ld KiB -> %ld KiB (%+ld KiB)\n", cycles, library,
           before / 1024, after / 1024, growth / 1024);
    if (growth >= limit) {
        printf("FAIL: grew by %ld KiB, the limit is %ld KiB\n", growth / 1024, limit / 1024);
        return 1;
    }
    return 0;
}
