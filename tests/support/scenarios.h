#pragma once

// Series that exercise every branch of the block path: ordinary prices of several scales and
// ticks, flat stretches, non-finite values, huge jumps beside tiny moves, values crossing zero,
// and windows on both sides of the bound that decides whether a carried sum is exact.

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "support/series.h"

namespace kestrafin::test {

struct Scenario {
    std::string name;
    std::vector<float> values;
};

// Random odd whole numbers below 2^24 in stretches of "wild" (differences near 2^24, window sums
// above 2^53) and "tame" ones (sums below): sums sit on both sides of the exactness bound.
inline std::vector<float> aroundTheBound(std::int32_t count, std::uint32_t seed)
{
    std::mt19937 generator(seed);
    std::uniform_int_distribution<int> small(0, 1 << 20);
    std::uniform_int_distribution<int> stretch(20, 140);
    std::vector<float> values;
    bool wild = false;
    while (static_cast<std::int32_t>(values.size()) < count) {
        const int length = stretch(generator);
        for (int i = 0; i < length && static_cast<std::int32_t>(values.size()) < count; ++i) {
            const int jitter = small(generator) | 1;
            const bool high = (values.size() / 2) % 2 == 0;
            values.push_back(static_cast<float>(wild ? (high ? (1 << 24) - jitter : jitter)
                                                     : (1 << 22) + jitter));
        }
        wild = !wild;
    }
    return values;
}

// Small whole-number moves, then from bar 149 (30 bars before the third block) moves of +-a,
// a - 1 and a - 2 for an odd a near sqrt(2^53 / 50), so that windows of 50 squares sum to just
// below 2^53, the bound for whole numbers, or just above it. Odd and even moves mixed make odd
// sums, which above the bound round.
inline std::vector<float> nearTheBound(std::int32_t count, std::int32_t a)
{
    std::vector<float> values(static_cast<std::size_t>(count));
    for (std::int32_t bar = 0; bar < count; ++bar) {
        const bool raised = bar % 4 >= 2;
        const std::int32_t level = bar < 149 ? 1000 + 3 * (bar % 5) : a - (bar % 3);
        values[static_cast<std::size_t>(bar)] = raised ? static_cast<float>(level) : 0.0f;
    }
    return values;
}

// Magnitudes from 2^-40 to 2^40 and both signs: the exact carry is never proven.
inline std::vector<float> everyMagnitude(std::int32_t count, std::uint32_t seed)
{
    std::mt19937 generator(seed);
    std::uniform_real_distribution<double> fraction(1.0, 2.0);
    std::uniform_int_distribution<int> exponent(-40, 40);
    std::vector<float> values(static_cast<std::size_t>(count));
    for (std::size_t bar = 0; bar < values.size(); ++bar) {
        const double sign = bar % 3 == 0 ? -1.0 : 1.0;
        values[bar] =
            static_cast<float>(sign * std::ldexp(fraction(generator), exponent(generator)));
    }
    return values;
}

inline std::vector<Scenario> scenarios(std::int32_t count, std::uint32_t seed)
{
    constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
    constexpr float INF = std::numeric_limits<float>::infinity();
    std::vector<Scenario> all = {
        {"cents at 100", randomWalk(count, seed, 100.0f, 0.01f, 25)},
        {"ticks of 2^-10 at 1.5", randomWalk(count, seed + 1, 1.5f, 0x1p-10f, 3)},
        {"half points at 40000", randomWalk(count, seed + 2, 40000.0f, 0.5f, 40)},
        {"tiny prices", randomWalk(count, seed + 3, 1e-30f, 1e-34f, 10)},
        {"crossing zero", randomWalk(count, seed + 4, 0.05f, 0.01f, 4)},
        {"around the bound", aroundTheBound(count, seed + 5)},
        {"just below the bound", nearTheBound(count, 13421771)},
        {"just above the bound", nearTheBound(count, 13421779)},
        {"every magnitude", everyMagnitude(count, seed + 6)},
    };
    std::vector<float> flat = randomWalk(count, seed + 7);
    for (std::int32_t bar = 30; bar < count && bar < 200; ++bar) {
        flat[static_cast<std::size_t>(bar)] = flat[29];
    }
    all.push_back({"flat stretch", flat});
    std::vector<float> jumps = randomWalk(count, seed + 8, 100.0f, 0x1p-17f, 1);
    for (std::int32_t bar = 90; bar < count; bar += 111) {
        jumps[static_cast<std::size_t>(bar)] = 3e37f;
    }
    all.push_back({"huge jumps beside tiny moves", jumps});
    for (const float bad : {NaN, INF, -INF}) {
        std::vector<float> poisoned = randomWalk(count, seed + 9);
        if (count > 140) {
            poisoned[140] = bad;
        }
        all.push_back({"non-finite " + std::to_string(bad), poisoned});
    }
    return all;
}

}  // namespace kestrafin::test
