#pragma once

// The routine as hosts call it: the shipped shared library, loaded as a host loads it, so that a
// benchmark times its code where the library's own link has placed it (the same code linked into
// a benchmark lies at other addresses, and its loops' alignment moves its speed by some per cent
// from one build to the next). KESTRAFIN_SHARED_LIBRARY_PATH names the library.

#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace kestrafin::bench {

using Routine = void (*)(const float*, std::int32_t, std::int32_t, float*);

inline Routine sharedRoutine()
{
    static const Routine routine = [] {
        void* library = dlopen(KESTRAFIN_SHARED_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) {
            std::fprintf(stderr, "cannot load %s\n", KESTRAFIN_SHARED_LIBRARY_PATH);
            std::exit(1);
        }
        return reinterpret_cast<Routine>(dlsym(library, "Kestrafin"));
    }();
    return routine;
}

}  // namespace kestrafin::bench
