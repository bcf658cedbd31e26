// The checksum of the saved states (Stream::save, Streams::save), for the bindings' records that
// wrap or extend them: the CRC-32 of IEEE 802.3 (reflected polynomial 0xEDB88320, initial value
// and final xor 0xFFFFFFFF), the checksum of zip and PNG. It detects every single-bit error and
// every burst of up to 32 bits in a block.
//
// Part of the stream library (the CMake target Kestrafin::Stream, pkg-config kestrafin-stream).
#ifndef KESTRAFIN_CHECKSUM_HPP
#define KESTRAFIN_CHECKSUM_HPP

#include <cstddef>
#include <cstdint>

namespace kestrafin {

// The checksum of size bytes from data, continuing before, the checksum of the bytes that came
// ahead of them (0 for none): crc32(b, m, crc32(a, n)) is the checksum of a's n bytes then b's m.
std::uint32_t crc32(const void* data, std::size_t size, std::uint32_t before = 0);

}  // namespace kestrafin

#endif  // KESTRAFIN_CHECKSUM_HPP
