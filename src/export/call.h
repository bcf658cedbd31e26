#pragma once

#include <cstddef>
#include <cstdint>

namespace kestrafin {

// Where one call's history block comes from and goes back to.
struct Heap {
    void* (*obtain)(std::size_t bytes);
    void (*release)(void* block);
};

// One whole call of the exported routine, with its history taken from heap. If the block cannot
// be obtained, nothing is read or written. A period of zero or less writes a quiet NaN, "no
// value", to every output slot instead of running an unstable filter.
void runCall(const float* values, std::int32_t period, std::int32_t count, float* results,
             const Heap& heap);

}  // namespace kestrafin
