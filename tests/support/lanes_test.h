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
inline void PrintTo(Lanes lanes, std::ostream* stream)
{
    *stream << (lanes == Lanes::pairs  ? "pairs"
                : lanes == Lanes::wide ? "wide lanes"
                                       : "widest lanes");
}

}  // namespace kestrafin

namespace kestrafin::test {

// Skips the test where this build or processor lacks the lanes.
#define KESTRAFIN_SKIP_WITHOUT(lanes)                                                    \
    if (!::kestrafin::lanesAvailable(lanes)) {                                           \
        GTEST_SKIP() << "this build or processor has no "                                \
                     << ((lanes) == ::kestrafin::Lanes::widest ? "512-bit AVX-512"       \
                                                               : "256-bit AVX2")         \
                     << " lanes (x86-64 Linux only): the lanes it has are tested alone"; \
    }

class LanesTest : public testing::TestWithParam<Lanes> {
protected:
    void SetUp() override { KESTRAFIN_SKIP_WITHOUT(GetParam()) }
};

inline std::string lanesName(const testing::TestParamInfo<Lanes>& info)
{
    return ::kestrafin::lanesName(info.param);
}

}  // namespace kestrafin::test

// Runs the tests of a LanesTest suite for every kind of lanes.
#define KESTRAFIN_FOR_EACH_LANES(suite)                                                       \
    INSTANTIATE_TEST_SUITE_P(Lanes, suite,                                                    \
                             testing::Values(kestrafin::Lanes::pairs, kestrafin::Lanes::wide, \
                                             kestrafin::Lanes::widest),                       \
                             kestrafin::test::lanesName)
