#include "block/lanes.h"

#include "block/wide_lanes.h"

#if KESTRAFIN_WIDE_LANES
#include <atomic>

#include <cpuid.h>
#endif

namespace kestrafin {

namespace {

#if KESTRAFIN_WIDE_LANES
// CPUID leaf 1, ECX: bit 12, fused multiply-add; bit 27, the system uses XSAVE (so XGETBV may
// be asked); bit 28, AVX.
constexpr unsigned FEATURES_LEAF = 1;
constexpr unsigned FMA_BIT = 1u << 12;
constexpr unsigned OSXSAVE_BIT = 1u << 27;
constexpr unsigned AVX_BIT = 1u << 28;
// CPUID leaf 7, subleaf 0, EBX: bit 5, AVX2; bit 16, AVX-512 Foundation.
constexpr unsigned EXTENDED_FEATURES_LEAF = 7;
constexpr unsigned AVX2_BIT = 1u << 5;
constexpr unsigned AVX512F_BIT = 1u << 16;
// XCR0: bits 1 and 2, the system saves the SSE registers and the upper halves of the AVX ones;
// bits 5 to 7 besides, the opmasks, the upper halves of zmm0 to zmm15 and all of zmm16 to zmm31.
constexpr unsigned SAVES_SSE_AND_AVX = 0x6;
constexpr unsigned SAVES_AVX512_STATE = 0xe6;

// The widest lanes that the processor has and the system saves the registers of.
BlockLanes askProcessor()
{
    unsigned eax = 0;
    unsigned ebx = 0;
    unsigned ecx = 0;
    unsigned edx = 0;
    if (__get_cpuid(FEATURES_LEAF, &eax, &ebx, &ecx, &edx) == 0 || (ecx & OSXSAVE_BIT) == 0 ||
        (ecx & AVX_BIT) == 0 || (ecx & FMA_BIT) == 0) {
        return BlockLanes::pairs;
    }
    unsigned low = 0;
    unsigned high = 0;
    __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    if ((low & SAVES_SSE_AND_AVX) != SAVES_SSE_AND_AVX ||
        __get_cpuid_count(EXTENDED_FEATURES_LEAF, 0, &eax, &ebx, &ecx, &edx) == 0 ||
        (ebx & AVX2_BIT) == 0) {
        return BlockLanes::pairs;
    }
    const bool widest =
        (low & SAVES_AVX512_STATE) == SAVES_AVX512_STATE && (ebx & AVX512F_BIT) != 0;
    return widest ? BlockLanes::widest : BlockLanes::wide;
}
#endif

}  // namespace

BlockLanes fastestLanes()
{
#if KESTRAFIN_WIDE_LANES
    // What the processor offers never changes, so threads that race here store the same answer.
    constexpr int UNKNOWN = -1;
    static std::atomic<int> known{UNKNOWN};
    int answer = known.load(std::memory_order_relaxed);
    if (answer == UNKNOWN) {
        answer = static_cast<int>(askProcessor());
        known.store(answer, std::memory_order_relaxed);
    }
    return static_cast<BlockLanes>(answer);
#else
    return BlockLanes::pairs;
#endif
}

bool wideLanesAvailable() { return fastestLanes() != BlockLanes::pairs; }

bool widestLanesAvailable() { return fastestLanes() == BlockLanes::widest; }

bool lanesAvailable(BlockLanes lanes)
{
    switch (lanes) {
    case BlockLanes::widest: return widestLanesAvailable();
    case BlockLanes::wide: return wideLanesAvailable();
    case BlockLanes::pairs: break;
    }
    return true;
}

}  // namespace kestrafin
