#pragma once

// The elements of the batch calls' arrays, one rule for every path: a value becomes the float32
// the routine reads as static_cast converts it (a float64 or an integer rounded to nearest), an
// output is the routine's float32, widened exactly where the results are float64.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "kestrafin/batch.hpp"

namespace kestrafin::batch {

template <typename From>
float readAs(const char* at)
{
    From value;
    std::memcpy(&value, at, sizeof value);
    return static_cast<float>(value);
}

// The element at at, as the float32 the routine reads.
inline float elementAt(const char* at, Element element)
{
    switch (element) {
    case Element::float32: return readAs<float>(at);
    case Element::float64: return readAs<double>(at);
    case Element::int32: return readAs<std::int32_t>(at);
    case Element::int64: return readAs<std::int64_t>(at);
    }
    return 0.0F;
}

inline std::size_t elementBytes(Element element)
{
    return element == Element::float64 || element == Element::int64 ? 8 : 4;
}

inline std::size_t resultBytes(ResultElement element)
{
    return element == ResultElement::float64 ? sizeof(double) : sizeof(float);
}

// An output stored at at.
inline void storeOutput(char* at, float value, ResultElement element)
{
    if (element == ResultElement::float32) {
        std::memcpy(at, &value, sizeof value);
    } else {
        const auto wide = static_cast<double>(value);
        std::memcpy(at, &wide, sizeof wide);
    }
}

// A slot without an oscillator: noValue itself where the results are float64 (R's NA keeps its
// bits), else noValue as a float32.
inline void storeNoValue(char* at, double noValue, ResultElement element)
{
    if (element == ResultElement::float64) {
        std::memcpy(at, &noValue, sizeof noValue);
    } else {
        const auto narrow = static_cast<float>(noValue);
        std::memcpy(at, &narrow, sizeof narrow);
    }
}

}  // namespace kestrafin::batch
