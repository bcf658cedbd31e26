#pragma once

// The CRC-32 (the reflected polynomial 0xEDB88320, as zlib and the saved state's own checksum
// compute it) of a stream's record in R, kept as a running register so that bars appended to
// the record extend it instead of reading the record again.

#include <cstddef>
#include <cstdint>

namespace kestrafin::r {

// The register before any byte.
constexpr std::uint32_t CHECKSUM_START = 0xFFFFFFFFu;

// The register after bytes[0 .. count - 1] more.
std::uint32_t extendChecksum(std::uint32_t running, const std::uint8_t* bytes, std::size_t count);

// The checksum of everything the register has read.
constexpr std::uint32_t finishedChecksum(std::uint32_t running) { return ~running; }

}  // namespace kestrafin::r
