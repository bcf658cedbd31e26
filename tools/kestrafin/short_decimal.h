#pragma once

#include <cstdint>
#include <string_view>

namespace kestrafin::cli {

// A number as price exports write it, [-]digits[.digits], small enough to be read and written
// back without the general algorithms: the common cell, read and printed in a few instructions.
struct ShortDecimal {
    std::uint32_t significand = 0;  // every digit written, as one whole number
    std::uint8_t scale = 0;         // how many of them follow the decimal mark
    bool negative = false;
    // The digits as written (views into the text read): before the mark without leading
    // zeros, after it without trailing zeros.
    std::string_view whole;
    std::string_view fraction;
};

// Reads text that is only an optional '-', digits, and optionally mark and more digits, whose
// significand is at most 2^24 and whose scale is at most 10. False for anything else (spaces, a
// '+', an exponent, another mark, more digits): the general reader then reads it.
bool readShortDecimal(std::string_view text, char mark, ShortDecimal& decimal);

// The float nearest the decimal, as std::from_chars rounds it.
float nearestFloat(const ShortDecimal& decimal);

// Writes the text std::to_chars gives for nearestFloat(decimal) and returns its end, or returns
// nullptr, writing nothing, where that text is not the decimal's own digits (more than six
// significant digits, zero, 10^7 or more, or a scientific form that is shorter). into has room
// for SHORT_DECIMAL_CHARS; the text read must still be there.
char* writeShortest(const ShortDecimal& decimal, char* into);

// The longest text writeShortest writes: a sign, "0.", ten digits.
constexpr std::size_t SHORT_DECIMAL_CHARS = 13;

}  // namespace kestrafin::cli
