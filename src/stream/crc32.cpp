#include "kestrafin/checksum.hpp"

#include <array>

namespace kestrafin {

namespace {

constexpr std::uint32_t REFLECTED_POLYNOMIAL = 0xedb88320u;

// Tables of the CRC of a byte followed by k zero bytes, k from 0 to 7: table k, entry b. Eight
// bytes are then folded into the register at once, each through its own table, by lookups that
// do not wait on one another (a saved set of 5,000 streams is 2.2 MB).
using ByteTables = std::array<std::array<std::uint32_t, 256>, 8>;

constexpr ByteTables byteTables()
{
    ByteTables tables{};
    for (std::uint32_t byte = 0; byte < 256; ++byte) {
        std::uint32_t crc = byte;
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc >> 1) ^ (REFLECTED_POLYNOMIAL & (0u - (crc & 1u)));
        }
        tables[0][byte] = crc;
    }
    for (std::size_t k = 1; k < tables.size(); ++k) {
        for (std::size_t byte = 0; byte < 256; ++byte) {
            const std::uint32_t before = tables[k - 1][byte];
            tables[k][byte] = (before >> 8) ^ tables[0][before & 0xffu];
        }
    }
    return tables;
}

constexpr ByteTables TABLES = byteTables();

// Four bytes as a little-endian word.
std::uint32_t wordAt(const std::uint8_t* bytes)
{
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

}  // namespace

std::uint32_t crc32(const void* data, std::size_t size, std::uint32_t before)
{
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    std::uint32_t crc = before ^ 0xffffffffu;
    for (; size >= 8; size -= 8, bytes += 8) {
        const std::uint32_t low = crc ^ wordAt(bytes);
        const std::uint32_t high = wordAt(bytes + 4);
        crc = TABLES[7][low & 0xffu] ^ TABLES[6][(low >> 8) & 0xffu] ^
              TABLES[5][(low >> 16) & 0xffu] ^ TABLES[4][low >> 24] ^ TABLES[3][high & 0xffu] ^
              TABLES[2][(high >> 8) & 0xffu] ^ TABLES[1][(high >> 16) & 0xffu] ^
              TABLES[0][high >> 24];
    }
    for (; size > 0; --size, ++bytes) {
        crc = (crc >> 8) ^ TABLES[0][(crc ^ *bytes) & 0xffu];
    }
    return crc ^ 0xffffffffu;
}

}  // namespace kestrafin
