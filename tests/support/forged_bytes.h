#pragma once

// Saved bytes with one field forged and the CRC-32 at their end written again, so that only the
// restore's checks of the fields themselves can catch the forgery.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "kestrafin/checksum.hpp"

namespace kestrafin::test {

// bytes with the width low bytes of value written little-endian at offset, and resealed.
inline std::vector<std::uint8_t> forgedAndResealed(std::vector<std::uint8_t> bytes,
                                                   std::size_t offset, std::size_t width,
                                                   std::uint64_t value)
{
    for (std::size_t at = 0; at < width; ++at) {
        bytes[offset + at] = static_cast<std::uint8_t>(value >> (8 * at));
    }
    const std::uint32_t checksum = crc32(bytes.data(), bytes.size() - 4);
    for (std::size_t at = 0; at < 4; ++at) {
        bytes[bytes.size() - 4 + at] = static_cast<std::uint8_t>(checksum >> (8 * at));
    }
    return bytes;
}

}  // namespace kestrafin::test
