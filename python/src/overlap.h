#pragma once

// Whether two float arrays given to a stream share memory, which its calls refuse.

#include <cstddef>
#include <cstdint>

namespace kestrafin::python {

// Whether the first count floats at values and at results share any byte.
inline bool seriesOverlap(const float* values, const float* results, std::size_t count)
{
    const auto bytes = static_cast<std::uintptr_t>(count * sizeof(float));
    const auto input = reinterpret_cast<std::uintptr_t>(values);
    const auto output = reinterpret_cast<std::uintptr_t>(results);
    return count > 0 && input < output + bytes && output < input + bytes;
}

}  // namespace kestrafin::python
