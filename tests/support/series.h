#pragma once

// Test series: deterministic, so that every failure can be replayed.

#include <cstdint>
#include <random>
#include <vector>

namespace kestrafin::test {

// A random walk from start in whole ticks of up to maxTicks each way.
inline std::vector<float> randomWalk(std::int32_t count, std::uint32_t seed, float start = 100.0f,
                                     float tick = 0.01f, int maxTicks = 20)
{
    std::mt19937 generator(seed);
    std::uniform_int_distribution<int> ticks(-maxTicks, maxTicks);
    std::vector<float> series;
    series.reserve(static_cast<std::size_t>(count));
    double price = start;
    for (std::int32_t bar = 0; bar < count; ++bar) {
        price += ticks(generator) * static_cast<double>(tick);
        series.push_back(static_cast<float>(price));
    }
    return series;
}

// A series that moves by step at every bar.
inline std::vector<float> ramp(std::int32_t count, float start, float step)
{
    std::vector<float> series;
    for (std::int32_t bar = 0; bar < count; ++bar) {
        series.push_back(start + step * static_cast<float>(bar));
    }
    return series;
}

}  // namespace kestrafin::test
