// A Windows host's use of the release zip: Kestrafin.dll loaded by full path from the folder the
// zip was unpacked into (the working directory), found by name, called through a caller-cleans
// pointer on the known series. Prints the folder's DLL path and fails on any other DLL.

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "kestrafin.h"
#include "known_output.h"

namespace {

using Routine = void(__cdecl*)(const float*, std::int32_t, std::int32_t, float*);

// Comparing bits rather than floats tells 0.0f from -0.0f and lets a NaN match itself; memcpy
// reads them without breaking the aliasing rules.
std::uint32_t bitsOf(float value)
{
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

}  // namespace

int main()
{
    char folder[MAX_PATH];
    const DWORD length = GetCurrentDirectoryA(MAX_PATH, folder);
    // On success the call returns the length without the terminating null; when the buffer is too
    // small it returns the size needed, so a length of MAX_PATH or more means folder holds no
    // usable path.
    if (length == 0 || length >= MAX_PATH) {
        std::fprintf(stderr, "GetCurrentDirectory failed: %lu\n", GetLastError());
        return 1;
    }
    const std::string path = std::string(folder, length) + "\\Kestrafin.dll";
    const HMODULE module = LoadLibraryA(path.c_str());
    if (module == nullptr) {
        std::fprintf(stderr, "LoadLibrary(%s) failed: %lu\n", path.c_str(), GetLastError());
        return 1;
    }
    char loaded[MAX_PATH];
    const DWORD loadedLength = GetModuleFileNameA(module, loaded, MAX_PATH);
    // The comparison is byte for byte, so the same file reported in another letter case or
    // spelling also counts as a different DLL.
    if (std::string(loaded, loadedLength) != path) {
        std::fprintf(stderr, "asked for %s, loaded %s\n", path.c_str(), loaded);
        return 1;
    }
    // The casts check nothing: Routine has to match the export's parameters and calling
    // convention, or the call below is undefined.
    const auto routine =
        reinterpret_cast<Routine>(reinterpret_cast<void*>(GetProcAddress(module, "Kestrafin")));
    if (routine == nullptr) {
        std::fprintf(stderr, "no export Kestrafin: %lu\n", GetLastError());
        return 1;
    }

    std::vector<float> values(KNOWN_BARS);
    for (int bar = 0; bar < KNOWN_BARS; ++bar) {
        values[static_cast<std::size_t>(bar)] = knownValue(bar);
    }
    // Every slot starts at -7, so a warm-up slot (bars 0 to 50) with other bits afterwards must
    // have been written by the routine.
    const float untouched = -7.0f;
    std::vector<float> results(KNOWN_BARS, untouched);
    routine(values.data(), KNOWN_PERIOD, KNOWN_BARS, results.data());

    int failures = 0;
    for (int bar = 0; bar < KESTRAFIN_FIRST_OUTPUT_BAR; ++bar) {
        if (bitsOf(results[static_cast<std::size_t>(bar)]) != bitsOf(untouched)) {
            std::fprintf(stderr, "warm-up slot %d was written\n", bar);
            ++failures;
        }
    }
    // Bars 51 and 119; mismatches are counted rather than returned at once, so one run reports
    // them all.
    const struct {
        int bar;
        std::uint32_t expected;
    } known[] = {{KESTRAFIN_FIRST_OUTPUT_BAR, KNOWN_FIRST_OUTPUT_BITS},
                 {KNOWN_LAST_BAR, KNOWN_LAST_OUTPUT_BITS}};
    for (const auto& row : known) {
        const float value = results[static_cast<std::size_t>(row.bar)];
        if (bitsOf(value) != row.expected) {
            std::fprintf(stderr, "bar %d: 0x%08x (%.9g), expected 0x%08x\n", row.bar,
                         static_cast<unsigned>(bitsOf(value)), static_cast<double>(value),
                         static_cast<unsigned>(row.expected));
            ++failures;
        }
    }
    // routine must not be called after this; results belongs to this program and stays valid.
    FreeLibrary(module);
    if (failures != 0) {
        return 1;
    }
    std::printf("%s: bar %d is 0x%08x, as expected\n", path.c_str(), KNOWN_LAST_BAR,
                static_cast<unsigned>(KNOWN_LAST_OUTPUT_BITS));
    return 0;
}
