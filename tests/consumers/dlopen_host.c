/*
 * A host that loads the library at run time by the name hosts use, libKestrafin.so, from the
 * dynamic loader's search path (LD_LIBRARY_PATH names the install's library folder), and checks
 * the known bits through the pointer it finds.
 */
#define _POSIX_C_SOURCE 200809L

#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

#include "kestrafin.h"
#include "known_output.h"

typedef void (*Routine)(const float*, int32_t, int32_t, float*);

int main(void)
{
    float values[KNOWN_BARS];
    float results[KNOWN_BARS];
    void* library = dlopen("libKestrafin.so", RTLD_NOW | RTLD_LOCAL);
    void* symbol;
    Routine routine;
    uint32_t bits;
    int bar;
    if (library == NULL) {
        fprintf(stderr, "dlopen: %s\n", dlerror());
        return 1;
    }
    symbol = dlsym(library, "Kestrafin");
    if (symbol == NULL) {
        fprintf(stderr, "dlsym: %s\n", dlerror());
        return 1;
    }
    /* POSIX guarantees that a function's address survives the trip through void*. */
    memcpy(&routine, &symbol, sizeof routine);

    for (bar = 0; bar < KNOWN_BARS; ++bar) {
        values[bar] = knownValue(bar);
    }
    routine(values, KNOWN_PERIOD, KNOWN_BARS, results);
    memcpy(&bits, &results[KNOWN_LAST_BAR], sizeof bits);
    if (bits != KNOWN_LAST_OUTPUT_BITS) {
        fprintf(stderr, "last bar: 0x%08lx, expected 0x%08lx\n", (unsigned long)bits,
                (unsigned long)KNOWN_LAST_OUTPUT_BITS);
        return 1;
    }
    printf("dlopen(\"libKestrafin.so\"): bar %d is 0x%08lx, as expected\n", KNOWN_LAST_BAR,
           (unsigned long)bits);
    return dlclose(library) != 0;
}
