#include "kestrafin/checksum.hpp"

#include <array>

namespace kestrafin {

namespace {

constexpr std::uint32_t REFLECTED_POLYNOMIAL = 0xedb88320u;

// The CRC of each byte value alone, eight steps of the bitwise division each, so that a block
// takes one step a byte (a saved set of 5,000 streams is 2.2 MB).
constexpr std::array<std::uint32_t, 256> byteTable()
{
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t byte = 0; byte < 256; ++byte) {
        std::uint32_t crc = byte;
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc >> 1) ^ (REFLECTED_POLYNOMIAL & (0u - (crc & 1u)));
        }
        table[byte] = crc;
    }
    return table;
}

constexpr std::array<std::uint32_t, 256> BYTE_TABLE = byteTable();

}  // namespace

std::uint32_t crc32(const void* data, std::size_t size, std::uint32_t before)
{
    const auto* const bytes = static_cast<const std::uint8_t*>(data);
    std::uint32_t crc = before ^ 0xffffffffu;
    for (std::size_t at = 0; at < size; ++at) {
        crc = (crc >> 8) ^ BYTE_TABLE[(crc ^ bytes[at]) & 0xffu];
    }
    return crc ^ 0xffffffffu;
}

}  // namespace kestrafin
