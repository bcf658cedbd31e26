#include "record_checksum.h"

#include <array>

namespace kestrafin::r {

namespace {

constexpr std::uint32_t POLYNOMIAL = 0xEDB88320u;

// The register's change for each byte, one bit of the byte at a time.
constexpr std::array<std::uint32_t, 256> byteSteps()
{
    std::array<std::uint32_t, 256> steps{};
    for (std::uint32_t byte = 0; byte < 256; ++byte) {
        std::uint32_t value = byte;
        for (int bit = 0; bit < 8; ++bit) {
            value = (value & 1u) != 0 ? (value >> 1) ^ POLYNOMIAL : value >> 1;
        }
        steps[byte] = value;
    }
    return steps;
}

constexpr std::array<std::uint32_t, 256> BYTE_STEPS = byteSteps();

}  // namespace

std::uint32_t extendChecksum(std::uint32_t running, const std::uint8_t* bytes, std::size_t count)
{
    for (std::size_t at = 0; at < count; ++at) {
        running = BYTE_STEPS[(running ^ bytes[at]) & 0xFFu] ^ (running >> 8);
    }
    return running;
}

}  // namespace kestrafin::r
