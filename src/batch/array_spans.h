/*
 * Reduces a strided array to one range from its lowest to its highest byte, gaps between elements
 * included, so interleaved arrays count as overlapping even if they share no element.
 */
#pragma once

// The bytes an array of the batch calls spans, and whether two such spans share any.

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace kestrafin::batch {

// The bytes an array spans, lowest first.
struct Bytes {
    const char* low = nullptr;
    std::size_t size = 0;
};

inline Bytes spanOf(const void* data, std::size_t bars, std::size_t series,
                    std::ptrdiff_t barStride, std::ptrdiff_t seriesStride, std::size_t elementBytes)
{
    // Without this, bars - 1 would wrap around at zero; the empty span has size 0, which overlap
    // rejects.
    if (bars == 0 || series == 0) {
        return {};
    }
    const std::ptrdiff_t acrossBars = static_cast<std::ptrdiff_t>(bars - 1) * barStride;
    const std::ptrdiff_t acrossSeries = static_cast<std::ptrdiff_t>(series - 1) * seriesStride;
    // A negative stride reaches below data: 3 bars at stride -4, one series, 4-byte elements give
    // low -8, high 4, size 12.
    const std::ptrdiff_t low =
        std::min<std::ptrdiff_t>(0, acrossBars) + std::min<std::ptrdiff_t>(0, acrossSeries);
    const std::ptrdiff_t high = std::max<std::ptrdiff_t>(0, acrossBars) +
                                std::max<std::ptrdiff_t>(0, acrossSeries) +
                                static_cast<std::ptrdiff_t>(elementBytes);
    return {static_cast<const char*>(data) + low, static_cast<std::size_t>(high - low)};
}

inline bool overlap(const Bytes& a, const Bytes& b)
{
    // Compared as integers, since ordering pointers into unrelated arrays is unspecified.
    const auto first = reinterpret_cast<std::uintptr_t>(a.low);
    const auto second = reinterpret_cast<std::uintptr_t>(b.low);
    return a.size > 0 && b.size > 0 && first < second + b.size && second < first + a.size;
}

}  // namespace kestrafin::batch
