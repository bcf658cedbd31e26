#pragma once

// The checksum of a stream's record in R, the library's CRC-32 (as the saved state's own), kept
// as a running register so that bars appended to the record extend it instead of reading the
// record again.

#include <cstddef>
#include <cstdint>

#include "kestrafin/checksum.hpp"

namespace kestrafin::r {

// The register before any byte.
constexpr std::uint32_t CHECKSUM_START = 0xFFFFFFFFu;

// The checksum of everything the register has read.
constexpr std::uint32_t finishedChecksum(std::uint32_t running) { return ~running; }

// The register after bytes[0 .. count - 1] more.
inline std::uint32_t extendChecksum(std::uint32_t running, const std::uint8_t* bytes,
                                    std::size_t count)
{
    return ~kestrafin::crc32(bytes, count, finishedChecksum(running));
}

}  // namespace kestrafin::r
