#pragma once

#include <cstddef>
#include <cstdint>

namespace kestrafin {

// Whether the first count floats at values and at results share any byte. Only the bar-by-bar
// walk reads such arrays as their definition does, each output read back as an input in bar
// order.
inline bool seriesOverlap(const float* values, const float* results, std::size_t count)
{
    const auto bytes = static_cast<std::uintptr_t>(count * sizeof(float));
    const auto input = reinterpret_cast<std::uintptr_t>(values);
    const auto output = reinterpret_cast<std::uintptr_t>(results);
    return count > 0 && input < output + bytes && output < input + bytes;
}

}  // namespace kestrafin
