#include "platform/maths.h"

#if KESTRAFIN_ERRNO_FREE_EXP

#include <cstdint>
#include <cstring>

#include "platform/loaded_symbol.h"

namespace kestrafin {

namespace {

// Where glibc keeps the errno-free entry: the maths library's soname, and the version that the
// entry first came with on each processor.
constexpr char MATHS_LIBRARY[] = "libm.so.6";
constexpr char ERRNO_FREE_EXP[] = "__exp_finite";
#if defined(__x86_64__)
constexpr char ERRNO_FREE_EXP_VERSION[] = "GLIBC_2.15";
#else
constexpr char ERRNO_FREE_EXP_VERSION[] = "GLIBC_2.17";
#endif

// Arguments on which an entry must give exp's very bits before it is used: zeros, either end of
// the transform's range, 2 * (sqrt(50) + 1 ulp), the filter's decay argument for a period of
// 20, and exp's largest finite result and its first overflow and underflow to zero.
constexpr double PROBES[] = {0.0,
                             -0.0,
                             0x1.c48c6001f0ac1p+3,
                             -0x1.c48c6001f0ac1p+3,
                             -0x1.c6e1d2ff7d096p-3,
                             0x1p-30,
                             0x1.62e42fefa39efp+9,
                             0x1.62e42fefa39f0p+9,
                             -0x1.74910d52d3051p+9,
                             -0x1.75p+9};

double platformExpEntry(double x) { return platformExp(x); }

// The same bits, not merely equal: -0 and +0 differ.
bool sameBits(double a, double b)
{
    std::uint64_t aBits;
    std::uint64_t bBits;
    std::memcpy(&aBits, &a, sizeof aBits);
    std::memcpy(&bBits, &b, sizeof bBits);
    return aBits == bBits;
}

ExpEntry lookUpErrnoFreeExp()
{
    // The maths library is already loaded: this code links it.
    void* symbol = loadedFunction(MATHS_LIBRARY, ERRNO_FREE_EXP, ERRNO_FREE_EXP_VERSION);
    if (symbol == nullptr) {
        return nullptr;
    }
    ExpEntry entry;
    static_assert(sizeof entry == sizeof symbol, "a function pointer is a data pointer's size");
    std::memcpy(&entry, &symbol, sizeof entry);
    for (const double probe : PROBES) {
        if (!sameBits(entry(probe), platformExp(probe))) {
            return nullptr;
        }
    }
    return entry;
}

ExpEntry resolvedEntry()
{
    const ExpEntry errnoFree = lookUpErrnoFreeExp();
    const ExpEntry entry = errnoFree != nullptr ? errnoFree : platformExpEntry;
    fastestExpEntry.store(entry, std::memory_order_relaxed);
    return entry;
}

double resolveAndCall(double x) { return resolvedEntry()(x); }

}  // namespace

std::atomic<ExpEntry> fastestExpEntry{resolveAndCall};

FastestExp resolvedFastestExp()
{
    const ExpEntry entry = fastestExpEntry.load(std::memory_order_relaxed);
    return {entry == resolveAndCall ? resolvedEntry() : entry};
}

bool fastestExpIsErrnoFree() { return resolvedFastestExp().entry != platformExpEntry; }

}  // namespace kestrafin

#else

namespace kestrafin {

bool fastestExpIsErrnoFree() { return false; }

}  // namespace kestrafin

#endif
