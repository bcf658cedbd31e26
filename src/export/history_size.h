#pragma once

#include <cstdint>
#include <limits>
#include <type_traits>

namespace kestrafin {

// Bytes to request for a history of count 64-bit slots, in the size type Size.
// A 32-bit size multiplies count as unsigned, so a negative count or one of 2^29 and more
// overflows; the request is then for the largest size, which fails instead of wrapping round to
// a small block. A wider size requests nothing for an empty series and never overflows in
// practice, but is checked all the same.
template <typename Size>
constexpr Size historyByteCount(std::int32_t count)
{
    static_assert(std::is_unsigned<Size>::value && sizeof(Size) >= sizeof(std::uint32_t),
                  "a size type holds at least 32 bits");
    constexpr Size largest = std::numeric_limits<Size>::max();
    constexpr Size slotBytes = sizeof(double);
    if (sizeof(Size) > sizeof(std::uint32_t) && count <= 0) {
        return 0;
    }
    const Size slots = static_cast<Size>(static_cast<std::uint32_t>(count));
    if (slots > largest / slotBytes) {
        return largest;
    }
    return slots * slotBytes;
}

}  // namespace kestrafin
