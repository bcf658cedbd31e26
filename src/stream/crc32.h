#pragma once

#include <cstddef>
#include <cstdint>

namespace kestrafin {

// The CRC-32 of IEEE 802.3 (reflected polynomial 0xEDB88320, initial value and final xor
// 0xFFFFFFFF), the checksum of zip and PNG. It detects every single-bit error and every burst
// of up to 32 bits in a block.
std::uint32_t crc32(const std::uint8_t* data, std::size_t size);

}  // namespace kestrafin
