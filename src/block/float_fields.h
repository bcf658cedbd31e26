#pragma once

// The fields of a 32-bit float, as the difference grid reads them from a difference's bits.

#include <cstdint>

namespace kestrafin {

constexpr std::uint32_t MAGNITUDE_MASK = 0x7fffffffu;
constexpr std::uint32_t FRACTION_MASK = 0x007fffffu;
constexpr std::uint32_t IMPLICIT_BIT = 0x00800000u;
constexpr std::int32_t FLOAT_FRACTION_BITS = 23;
constexpr std::int32_t FLOAT_EXPONENT_BIAS = 127;
constexpr std::int32_t NON_FINITE_EXPONENT = 0xff;
// A float of biased exponent E (E = 1 for subnormals) and integer significand m is
// m * 2^(E - KEY_OFFSET), so its lowest set bit is 2^(E + ctz(m) - KEY_OFFSET).
constexpr std::int32_t KEY_OFFSET = FLOAT_EXPONENT_BIAS + FLOAT_FRACTION_BITS;

}  // namespace kestrafin
