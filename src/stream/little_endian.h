#pragma once

// The fields of saved states: unsigned integers of 2, 4 or 8 bytes, least significant first,
// and IEEE-754 values by their bits (bitsOf), so that the bytes are the same on every platform.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "signal/bit_patterns.h"

namespace kestrafin {

inline void putLittleEndian(std::uint8_t* bytes, std::uint64_t value, std::size_t width)
{
    for (std::size_t at = 0; at < width; ++at) {
        bytes[at] = static_cast<std::uint8_t>(value >> (8 * at));
    }
}

inline std::uint64_t getLittleEndian(const std::uint8_t* bytes, std::size_t width)
{
    std::uint64_t value = 0;
    for (std::size_t at = 0; at < width; ++at) {
        value |= static_cast<std::uint64_t>(bytes[at]) << (8 * at);
    }
    return value;
}

inline float floatAt(const std::uint8_t* bytes)
{
    const auto bits = static_cast<std::uint32_t>(getLittleEndian(bytes, 4));
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

inline double doubleAt(const std::uint8_t* bytes)
{
    const std::uint64_t bits = getLittleEndian(bytes, 8);
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

}  // namespace kestrafin
