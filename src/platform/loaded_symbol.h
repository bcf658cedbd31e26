#pragma once

// A versioned symbol of a shared library already loaded, found in the library's own symbol table
// (through dl_iterate_phdr, part of glibc's C library since 2.2.4) rather than with dlvsym, which
// a library built on glibc 2.34 or later would bind at GLIBC_2.34 and so need that version.

namespace kestrafin {

// The address of the function name at version (as "GLIBC_2.15") in the loaded library whose
// soname is library, its resolver called where it is an indirect function; null where the
// library is not loaded, lacks that name at that version, or its resolver cannot be called here.
void* loadedFunction(const char* library, const char* name, const char* version);

}  // namespace kestrafin
