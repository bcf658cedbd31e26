#include "stream/crc32.h"

namespace kestrafin {

std::uint32_t crc32(const std::uint8_t* data, std::size_t size)
{
    constexpr std::uint32_t REFLECTED_POLYNOMIAL = 0xedb88320u;
    std::uint32_t crc = 0xffffffffu;
    for (std::size_t at = 0; at < size; ++at) {
        crc ^= data[at];
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc >> 1) ^ (REFLECTED_POLYNOMIAL & (0u - (crc & 1u)));
        }
    }
    return crc ^ 0xffffffffu;
}

}  // namespace kestrafin
