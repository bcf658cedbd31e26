#pragma once

// One whole call of the exported routine, the very code that Kestrafin() runs, with its scratch
// block from a heap of the batch calls' own: it says whether the block was refused (which the
// export cannot), and a thread keeps its block between calls, up to KEPT_SCRATCH_BYTES, so that
// calls one after another do not map fresh memory and fault in its pages every time.

#include <cstddef>
#include <cstdint>

namespace kestrafin::batch {

// The largest scratch block a thread keeps between calls: 64 MiB, the 8 bytes a bar of
// 8,388,608 bars. Larger blocks are taken from the C library for one call and given back.
constexpr std::size_t KEPT_SCRATCH_BYTES = std::size_t{64} << 20;

// The largest block this thread keeps from now on (at most KEPT_SCRATCH_BYTES): for threads that
// live as long as the process.
void limitKeptScratch(std::size_t bytes);

// Kestrafin(values, period, count, results); false if the scratch block (8 bytes a bar) could
// not be had, in which case nothing was written.
bool runSeries(const float* values, std::int32_t period, std::int32_t count, float* results);

}  // namespace kestrafin::batch
