#pragma once

// Tests that run once for each kind of lanes the block path has: the pairs everywhere, the wide
// and widest lanes wherever this build and processor have them, skipped with a message
// elsewhere.

#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "block/lanes.h"

namespace kestrafin {

// How GoogleTest names the lanes in its messages.
inline void PrintTo(BlockLanes lanes, std::ostream* stream)
{
    *stream << (lanes == BlockLanes::widest ? "widest lanes"
                : lanes == BlockLanes::wide ? "wide lanes"
                                            : "pairs");
}

}  // namespace kestrafin

namespace kestrafin::test {

class LanesTest : public testing::TestWithParam<BlockLanes> {
protected:
    void SetUp() override
    {
        if (!lanesAvailable(GetParam())) {
            GTEST_SKIP() << "this build or processor has no "
                         << (GetParam() == BlockLanes::widest ? "512-bit AVX-512" : "256-bit AVX2")
                         << " lanes (x86-64 Linux only): the lanes it has are tested alone";
        }
    }
};

inline std::string lanesName(const testing::TestParamInfo<BlockLanes>& info)
{
    return info.param == BlockLanes::widest ? "widest"
           : info.param == BlockLanes::wide ? "wide"
                                            : "pairs";
}

}  // namespace kestrafin::test

// Runs the tests of a LanesTest suite for every kind of lanes.
#define KESTRAFIN_FOR_EACH_LANES(suite)                                            \
    INSTANTIATE_TEST_SUITE_P(                                                      \
        Lanes, suite,                                                              \
        testing::Values(kestrafin::BlockLanes::pairs, kestrafin::BlockLanes::wide, \
                        kestrafin::BlockLanes::widest),                            \
        kestrafin::test::lanesName)
