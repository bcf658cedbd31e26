#pragma once

// The seconds one round of a case takes, timed around it alone by the steady clock, its writes
// kept from being folded away.

#include <chrono>

#include <benchmark/benchmark.h>

namespace kestrafin::bench {

template <typename Round>
double secondsOf(const Round& round)
{
    const auto start = std::chrono::steady_clock::now();
    round();
    benchmark::ClobberMemory();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace kestrafin::bench
