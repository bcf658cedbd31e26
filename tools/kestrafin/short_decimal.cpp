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
constexpr std::size_t FLOAT_DIGITS = 6;
// Digits before the mark that writeShortest writes: below 10^7 < 2^24, every whole part is
// exact, so the fixed form holds no digit the float does not.
constexpr std::size_t MAX_WHOLE_DIGITS = 7;
// What a scientific form adds to its digits: "e-dd" (every exponent here has two digits).
constexpr std::size_t EXPONENT_CHARS = 4;

constexpr float POWERS_OF_TEN[MAX_SCALE + 1] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f,
                                                1e6f, 1e7f, 1e8f, 1e9f, 1e10f};

// Copies size bytes (1 to 16) in two fixed copies that overlap, reading and writing no byte
// outside them: a few bytes a call, where a call of memcpy would cost more than the copy.
void copySmall(const char* from, std::size_t size, char* into)
{
    const auto pair = [&](auto word) {
        constexpr std::size_t BYTES = sizeof word;
        std::memcpy(&word, from, BYTES);
        std::memcpy(into, &word, BYTES);
        std::memcpy(&word, from + size - BYTES, BYTES);
        std::memcpy(into + size - BYTES, &word, BYTES);
    };
    if (size >= sizeof(std::uint64_t)) {
        pair(std::uint64_t{0});
    } else if (size >= sizeof(std::uint32_t)) {
        pair(std::uint32_t{0});
    } else {
        into[0] = from[0];
        into[size / 2] = from[size / 2];
        into[size - 1] = from[size - 1];
    }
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
    const char* firstDigit = wholeBegin;  // of the whole part, past its leading zeros
    while (firstDigit < at && *firstDigit == '0') {
        ++firstDigit;
    }
    decimal.whole = std::string_view(firstDigit, std::size_t(at - firstDigit));
    std::size_t scale = 0;
    const char* fractionBegin = at;
    const char* lastDigit = at;  // one past the fraction's last digit other than 0
    if (at < end && *at == mark) {
        fractionBegin = ++at;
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
        lastDigit = at;
        while (lastDigit > fractionBegin && lastDigit[-1] == '0') {
            --lastDigit;
        }
    }
    if (at != end) {
        return false;
    }
    decimal.fraction = std::string_view(fractionBegin, std::size_t(lastDigit - fractionBegin));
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
    const std::string_view whole = decimal.whole;
    const std::string_view fraction = decimal.fraction;
    if (decimal.significand == 0 || whole.size() > MAX_WHOLE_DIGITS) {
        return nullptr;
    }
    std::size_t significant = whole.size() + fraction.size();
    if (whole.empty()) {
        significant -= fraction.find_first_not_of('0');  // 0.05: one significant digit
    } else if (fraction.empty()) {
        significant -= whole.size() - 1 - whole.find_last_not_of('0');  // 500: one
    }
    if (significant > FLOAT_DIGITS) {
        return nullptr;
    }
    // std::to_chars takes the fixed form unless the scientific one is shorter.
    const std::size_t fixedChars =
        (whole.empty() ? 1 : whole.size()) + (fraction.empty() ? 0 : 1 + fraction.size());
    const std::size_t scientificChars = significant + (significant > 1 ? 1 : 0) + EXPONENT_CHARS;
    if (fixedChars > scientificChars) {
        return nullptr;
    }
    char* at = into;
    *at = '-';
    at += decimal.negative ? 1 : 0;
    // The text is the one written from its first digit (the 0 before the mark, when the whole
    // part is zeros) to its last, with a point for the mark: read as "0" + "." + digits, a whole
    // part of zeros is one at least, the one just before the mark.
    const char* const from = whole.empty() ? fraction.data() - 2 : whole.data();
    const char* const to =
        fraction.empty() ? whole.data() + whole.size() : fraction.data() + fraction.size();
    copySmall(from, static_cast<std::size_t>(to - from), at);
    if (!fraction.empty()) {
        at[fraction.data() - 1 - from] = '.';
    }
    return at + (to - from);
}

}  // namespace kestrafin::cli
