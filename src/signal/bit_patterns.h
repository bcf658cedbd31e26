#pragma once

// The IEEE-754 bit pattern of a value, where two values must be the same bits (a saved state's
// fields, a stream's equality, the probe of an exp entry), not merely equal: -0 and +0 differ,
// and so do NaNs of different payloads.

#include <cstdint>
#include <cstring>

namespace kestrafin {

inline std::uint32_t bitsOf(float value)
{
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

inline std::uint64_t bitsOf(double value)
{
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

}  // namespace kestrafin
