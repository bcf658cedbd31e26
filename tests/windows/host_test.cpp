// Kestrafin.dll loaded as a Windows host loads it: by name and by ordinal, called through a
// caller-cleans pointer, its results held against the same code linked into this program.

#include <windows.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kestrafin.h"
#include "support/expect_bits.h"
#include "support/series.h"

namespace kestrafin::test {
namespace {

using Routine = void(__cdecl*)(const float*, std::int32_t, std::int32_t, float*);

std::string besideThisProgram(const char* name)
{
    char path[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string directory(path, length);
    return directory.substr(0, directory.find_last_of("\\/") + 1) + name;
}

// Calls routine with its four arguments pushed last first and returns how many bytes of them the
// routine left on the stack: all 16 under the caller-cleans convention.
int argumentBytesLeftByCall(Routine routine, const float* values, std::int32_t period,
                            std::int32_t count, float* results)
{
    struct Call {
        Routine routine;
        const float* values;
        std::int32_t period;
        std::int32_t count;
        float* results;
    } call = {routine, values, period, count, results};
    int left;
    // esi and edi survive any cdecl call; edi remembers the stack pointer from before the pushes.
    __asm__ volatile(
        "movl %%esp, %%edi\n\t"
        "pushl 16(%%esi)\n\t"
        "pushl 12(%%esi)\n\t"
        "pushl 8(%%esi)\n\t"
        "pushl 4(%%esi)\n\t"
        "call *(%%esi)\n\t"
        "movl %%edi, %%eax\n\t"
        "subl %%esp, %%eax\n\t"
        "movl %%edi, %%esp\n\t"
        : "=a"(left)
        : "S"(&call)
        : "ecx", "edx", "edi", "memory", "cc", "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5",
          "xmm6", "xmm7");
    return left;
}

// The export as the host's pointer type; FARPROC says nothing of the real signature.
Routine asRoutine(FARPROC address)
{
    return reinterpret_cast<Routine>(reinterpret_cast<void*>(address));
}

class Dll : public ::testing::Test {
protected:
    void SetUp() override
    {
        module = LoadLibraryA(besideThisProgram("Kestrafin.dll").c_str());
        ASSERT_NE(module, nullptr) << "LoadLibrary failed: " << GetLastError();
    }
    void TearDown() override
    {
        if (module != nullptr) {
            EXPECT_TRUE(FreeLibrary(module));
        }
    }
    HMODULE module = nullptr;
};

TEST_F(Dll, ExportsKestrafinByNameAndAtOrdinalOne)
{
    const FARPROC byName = GetProcAddress(module, "Kestrafin");
    const FARPROC byOrdinal = GetProcAddress(module, MAKEINTRESOURCEA(1));
    ASSERT_NE(byName, nullptr);
    EXPECT_EQ(byName, byOrdinal);
    EXPECT_EQ(GetProcAddress(module, MAKEINTRESOURCEA(2)), nullptr);
}

TEST_F(Dll, LeavesItsArgumentsForTheCallerToRemove)
{
    const Routine routine = asRoutine(GetProcAddress(module, "Kestrafin"));
    ASSERT_NE(routine, nullptr);
    const std::vector<float> values = randomWalk(200, 53);
    std::vector<float> results(200, 0.0f);
    EXPECT_EQ(argumentBytesLeftByCall(routine, values.data(), 14, 200, results.data()), 16);
    EXPECT_EQ(argumentBytesLeftByCall(routine, nullptr, 14, 0, nullptr), 16);
}

TEST_F(Dll, GivesTheBitsOfTheLinkedCodeOnThousandsOfSeries)
{
    const Routine routine = asRoutine(GetProcAddress(module, "Kestrafin"));
    ASSERT_NE(routine, nullptr);
    for (std::uint32_t series = 0; series < 3000; ++series) {
        const auto count = static_cast<std::int32_t>(series % 400);
        const auto period = static_cast<std::int32_t>(series % 37) - 2;
        const std::vector<float> values =
            randomWalk(count, series, 10.0f + static_cast<float>(series), 0.05f);
        std::vector<float> loaded(static_cast<std::size_t>(count) + 1, SENTINEL);
        std::vector<float> linked = loaded;
        routine(values.data(), period, count, loaded.data());
        Kestrafin(values.data(), period, count, linked.data());
        ASSERT_TRUE(identicalBits(loaded.data(), linked.data(), loaded.size()))
            << "series " << series << ", period " << period << ", count " << count;
        for (std::size_t slot = 0; slot < loaded.size(); ++slot) {
            const bool untouched = slot < KESTRAFIN_FIRST_OUTPUT_BAR || slot == loaded.size() - 1;
            if (untouched) {
                ASSERT_EQ(bitsOf(loaded[slot]), bitsOf(SENTINEL)) << "slot " << slot;
            }
        }
    }
}

}  // namespace
}  // namespace kestrafin::test
