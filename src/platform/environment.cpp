#include "platform/environment.h"

#if defined(_WIN32)
// The Windows library links no C runtime (cmake/KestrafinWindowsDll.cmake): the system's own.
extern "C" __declspec(dllimport) unsigned long __stdcall GetEnvironmentVariableA(
    const char* name, char* buffer, unsigned long size);
extern "C" __declspec(dllimport) void* __stdcall GetStdHandle(unsigned long which);
extern "C" __declspec(dllimport) int __stdcall WriteFile(void* file, const void* bytes,
                                                         unsigned long count,
                                                         unsigned long* written, void* overlapped);
#else
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#endif

namespace kestrafin {

namespace {

// Copies the start of from into text (size bytes), ended by a zero. A loop of its own: the
// Windows library has no C runtime's copy to call.
void copyCut(const char* from, char* text, unsigned size)
{
    unsigned at = 0;
    for (; at + 1 < size && from[at] != '\0'; ++at) {
        text[at] = from[at];
    }
    text[at] = '\0';
}

}  // namespace

#if defined(_WIN32)
namespace {
// STD_ERROR_HANDLE, (DWORD)-12.
constexpr unsigned long STANDARD_ERROR = 0xfffffff4ul;
// Longer than any value worth showing; a longer one shows as "...".
constexpr unsigned long LONGEST_VALUE = 1024;
}  // namespace

bool readEnvironment(const char* name, char* text, unsigned size)
{
    char whole[LONGEST_VALUE];
    // The length without its zero where it fits, the size it needs where not (whole then left
    // as it was), 0 where unset.
    const unsigned long length = GetEnvironmentVariableA(name, whole, LONGEST_VALUE);
    copyCut(length == 0 ? "" : length >= LONGEST_VALUE ? "..." : whole, text, size);
    return length != 0;
}

void writeErrorLine(const char* line, unsigned length)
{
    unsigned long written = 0;
    WriteFile(GetStdHandle(STANDARD_ERROR), line, length, &written, nullptr);
}
#else
bool readEnvironment(const char* name, char* text, unsigned size)
{
    const char* value = std::getenv(name);
    copyCut(value == nullptr ? "" : value, text, size);
    return value != nullptr;
}

// One write of the file descriptor, not the C library's stream: the line goes out whole and at
// once, whatever the host has done to stdio's buffering, and in a host that gives its users a
// console of its own (R's, say) the door reports the problem itself before any call is made.
void writeErrorLine(const char* line, unsigned length)
{
    // A line that cannot be written has nowhere else to go.
    const ssize_t written = write(STDERR_FILENO, line, length);
    static_cast<void>(written);
}
#endif

}  // namespace kestrafin
