// Precision: the significand (at most 2^24) and 10^scale (scale at most 10, 5^10 < 2^24) are
// both exact in a float, so one float division rounds their quotient once, to nearest-even:
// the float std::from_chars gives for the same text. Printing relies on FLT_DIG = 6: distinct
// decimals of at most six significant digits read as distinct floats, so such a decimal, less
// its trailing zeros, is the only shortest text that reads back to its float.

#include "short_decimal.h"

#include <cstring>

namespace kestrafin::cli {

namespace {

// The largest significand read here: every whole number up to 2^24 is exact in a float.
constexpr std::uint32_t MAX_SIGNIFICAND = std::uint32_t{1} << 24;
// The largest scale: 10^10 is the largest power of ten exact in a float.
constexpr std::uint8_t MAX_SCALE = 10;
// Significant digits that always survive a float and back (FLT_DIG).
constexpr int FLOAT_DIGITS = 6;
// Digits before the mark that writeShortest writes: below 10^7 < 2^24, every whole part is
// exact, so the fixed form holds no digit the float does not.
constexpr int MAX_WHOLE_DIGITS = 7;
// What a scientific form adds to its digits: "e-dd" (every exponent here has two digits).
constexpr int EXPONENT_CHARS = 4;

constexpr float POWERS_OF_TEN[MAX_SCALE + 1] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f,
                                                1e6f, 1e7f, 1e8f, 1e9f, 1e10f};

int digitCount(std::uint32_t value)
{
    int count = 1;
    while (value >= 10) {
        value /= 10;
        ++count;
    }
    return count;
}

}  // namespace

bool readShortDecimal(std::string_view text, char mark, ShortDecimal& decimal)
{
    const char* at = text.data();
    const char* const end = at + text.size();
    decimal.negative = at < end && *at == '-';
    at += decimal.negative ? 1 : 0;
    std::uint64_t significand = 0;
    const char* const wholeBegin = at;
    while (at < end && static_cast<unsigned char>(*at - '0') < 10) {
        significand = significand * 10 + static_cast<unsigned>(*at - '0');
        if (significand > MAX_SIGNIFICAND) {
            return false;
        }
        ++at;
    }
    if (at == wholeBegin) {
        return false;  // "", "-", ".5" and every non-number: the general reader says which
    }
    std::size_t scale = 0;
    if (at < end && *at == mark) {
        const char* const fractionBegin = ++at;
        while (at < end && static_cast<unsigned char>(*at - '0') < 10) {
            significand = significand * 10 + static_cast<unsigned>(*at - '0');
            if (significand > MAX_SIGNIFICAND) {
                return false;
            }
            ++at;
        }
        scale = static_cast<std::size_t>(at - fractionBegin);
        if (scale == 0 || scale > MAX_SCALE) {
            return false;
        }
    }
    if (at != end) {
        return false;
    }
    decimal.significand = static_cast<std::uint32_t>(significand);
    decimal.scale = static_cast<std::uint8_t>(scale);
    return true;
}

float nearestFloat(const ShortDecimal& decimal)
{
    const float magnitude = static_cast<float>(decimal.significand) / POWERS_OF_TEN[decimal.scale];
    return decimal.negative ? -magnitude : magnitude;
}

char* writeShortest(const ShortDecimal& decimal, char* into)
{
    std::uint32_t significand = decimal.significand;
    int scale = decimal.scale;
    if (significand == 0) {
        return nullptr;
    }
    while (scale > 0 && significand % 10 == 0) {
        significand /= 10;
        --scale;
    }
    const int digits = digitCount(significand);
    int significant = digits;
    for (std::uint32_t rest = significand; scale == 0 && rest % 10 == 0; rest /= 10) {
        --significant;  // trailing zeros of a whole number are not significant
    }
    if (significant > FLOAT_DIGITS || digits - scale > MAX_WHOLE_DIGITS) {
        return nullptr;
    }
    // std::to_chars takes the fixed form unless the scientific one is shorter.
    const int fixedChars = scale == 0 ? digits : scale >= digits ? 2 + scale : digits + 1;
    const int scientificChars = significant + (significant > 1 ? 1 : 0) + EXPONENT_CHARS;
    if (fixedChars > scientificChars) {
        return nullptr;
    }
    char* at = into;
    if (decimal.negative) {
        *at++ = '-';
    }
    char text[MAX_SCALE + 2];  // the digits, leading zeros for a fraction below 1 among them
    const int shown = scale >= digits ? scale + 1 : digits;
    for (int place = shown - 1; place >= 0; --place) {
        text[place] = static_cast<char>('0' + significand % 10);
        significand /= 10;
    }
    const int whole = shown - scale;
    std::memcpy(at, text, static_cast<std::size_t>(whole));
    at += whole;
    if (scale > 0) {
        *at++ = '.';
        std::memcpy(at, text + whole, static_cast<std::size_t>(scale));
        at += scale;
    }
    return at;
}

}  // namespace kestrafin::cli
