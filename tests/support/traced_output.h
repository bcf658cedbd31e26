#pragma once

// An output sink that keeps the 64-bit chain values as well as the outputs, which narrowing to
// 32 bits would hide, so that two walks can be compared bit for bit before it. The walks are
// instantiated with it in the test support library only, never in the product.

#include <cstdint>

#include "block/block_walk.h"
#include "signal/bars.h"
#include "walk/bar_walk.h"

namespace kestrafin::test {

struct TracedOutput {
    float* results;
    double* normalised;
    double* smoothed;

    void operator()(std::int32_t bar, double normalisedValue, double smoothedValue) const
    {
        results[bar] = static_cast<float>(smoothedValue);
        normalised[bar] = normalisedValue;
        smoothed[bar] = smoothedValue;
    }
};

}  // namespace kestrafin::test

namespace kestrafin {

extern template void runBarByBar<test::TracedOutput>(const float*, std::int32_t, std::int32_t,
                                                     DifferenceHistory, const test::TracedOutput&);
extern template void runBlocks<test::TracedOutput>(const float*, std::int32_t, std::int32_t,
                                                   DifferenceHistory, const test::TracedOutput&);
extern template void runBlocksIn<test::TracedOutput>(Lanes, const float*, std::int32_t,
                                                     std::int32_t, DifferenceHistory,
                                                     const test::TracedOutput&);
#if KESTRAFIN_WIDE_LANES
extern template void runBlocksInWide<test::TracedOutput>(const float*, std::int32_t, std::int32_t,
                                                         DifferenceHistory,
                                                         const test::TracedOutput&);
#endif

}  // namespace kestrafin
