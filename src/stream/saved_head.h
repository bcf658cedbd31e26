#pragma once

// The head that a saved stream and a saved set share, little-endian, by byte offset: a four-byte
// tag, the format version (2 bytes), the window length (2), the period (4) and a field of 4 that
// holds the missing-value policy. docs/stream-state-format.md gives both layouts.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "signal/bars.h"
#include "stream/little_endian.h"

namespace kestrafin {

constexpr std::size_t TAG_BYTES = 4;
constexpr std::size_t AT_VERSION = 4;
constexpr std::size_t AT_WINDOW_LENGTH = 6;
constexpr std::size_t AT_PERIOD = 8;
constexpr std::size_t AT_POLICY = 12;
constexpr std::size_t HEAD_BYTES = 16;

inline void encodeHead(const std::uint8_t (&tag)[TAG_BYTES], std::uint16_t version,
                       std::int32_t period, std::uint32_t policy, std::uint8_t* bytes)
{
    std::memcpy(bytes, tag, TAG_BYTES);
    putLittleEndian(bytes + AT_VERSION, version, 2);
    putLittleEndian(bytes + AT_WINDOW_LENGTH, WINDOW_LENGTH, 2);
    putLittleEndian(bytes + AT_PERIOD, static_cast<std::uint32_t>(period), 4);
    putLittleEndian(bytes + AT_POLICY, policy, 4);
}

// The head's window length, which must be this library's; reject(what) is called otherwise.
template <typename Reject>
void checkWindowLength(const std::uint8_t* bytes, Reject reject)
{
    const std::uint64_t length = getLittleEndian(bytes + AT_WINDOW_LENGTH, 2);
    if (length != static_cast<std::uint64_t>(WINDOW_LENGTH)) {
        reject("a window of " + std::to_string(length) + " differences, not " +
               std::to_string(WINDOW_LENGTH));
    }
}

// The head's period, which must be positive; reject(what) is called otherwise.
template <typename Reject>
std::int32_t savedPeriod(const std::uint8_t* bytes, Reject reject)
{
    const auto period = static_cast<std::int32_t>(
        static_cast<std::uint32_t>(getLittleEndian(bytes + AT_PERIOD, 4)));
    if (period <= 0) {
        reject("period " + std::to_string(period) + ", a period is positive");
    }
    return period;
}

}  // namespace kestrafin
