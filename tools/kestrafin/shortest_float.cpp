// Precision: no floating-point operation. A float of the range is m * 2^e exactly (m < 2^24,
// e from -33 to -23); the reals that read back to it lie between the halfway points to its
// neighbours, (4m - 2) and (4m + 2) times 2^(e - 2) ((4m - 1) below a power of two), both
// included when m is even (ties round to even). A decimal d * 10^-k lies there iff
// low * 10^k <= d * 2^(2 - e) <= high * 10^k: whole numbers below 2^70, compared exactly in 128
// bits.

#include "shortest_float.h"

#include <cstdint>
#include <cstring>

namespace kestrafin::cli {

namespace {

__extension__ using Wide = unsigned __int128;  // GCC and Clang on every 64-bit target

constexpr int SIGNIFICAND_BITS = 23;
constexpr std::uint32_t HIDDEN_BIT = std::uint32_t{1} << SIGNIFICAND_BITS;
constexpr std::uint32_t EXPONENT_MASK = 0xff;
constexpr std::uint32_t SIGN_BIT = std::uint32_t{1} << 31;
// The biased exponents of the range: 2^-10 (117) to [1, 2) (127).
constexpr std::uint32_t FIRST_EXPONENT = 117;
constexpr std::uint32_t LAST_EXPONENT = 127;
// A value is (4m) * 2^-shift with shift = SHIFT_BASE - biased exponent: 152 = 127 + 23 + 2.
constexpr int SHIFT_BASE = 152;
// The most fraction digits a float of the range needs: its grid of 2^-33 is finer than 10^-10
// but not 10^-11.
constexpr int MOST_FRACTION_DIGITS = 11;
// "e-04": an exponent of the range has two digits.
constexpr std::size_t EXPONENT_CHARS = 4;

constexpr std::uint64_t POWERS_OF_TEN[MOST_FRACTION_DIGITS + 1] = {
    1,         10,         100,         1000,         10000,         100000,
    1000000,   10000000,   100000000,   1000000000,   10000000000,   100000000000};

// The bounds, in units of 2^-shift, and whether they are themselves read as the float.
struct Bounds {
    Wide low;
    Wide high;
    int shift;
    bool included;
};

// The least and greatest d with d * 10^-digits within the bounds; none when least > greatest.
struct Candidates {
    std::uint64_t least;
    std::uint64_t greatest;
};

Candidates candidatesAt(const Bounds& bounds, int digits)
{
    const Wide scale = POWERS_OF_TEN[digits];
    const Wide low = bounds.low * scale;
    const Wide high = bounds.high * scale;
    auto least = static_cast<std::uint64_t>(low >> bounds.shift);
    auto greatest = static_cast<std::uint64_t>(high >> bounds.shift);
    const bool lowOnGrid = (Wide{least} << bounds.shift) == low;
    const bool highOnGrid = (Wide{greatest} << bounds.shift) == high;
    least += !lowOnGrid || !bounds.included ? 1 : 0;
    if (highOnGrid && !bounds.included) {
        // greatest is at least 1 here: high is a positive multiple of the grid.
        --greatest;
    }
    return {least, greatest};
}

// The fewest fraction digits at which a decimal lies within the bounds. With one more digit a
// decimal still does (times ten), so the search walks down from a number that surely holds one:
// where 10^-digits is no wider than the bounds (4 units).
int fewestDigits(const Bounds& bounds)
{
    int digits = 0;
    while ((Wide{POWERS_OF_TEN[digits]} << 2) < (Wide{1} << bounds.shift)) {
        ++digits;
    }
    while (digits > 0) {
        const Candidates fewer = candidatesAt(bounds, digits - 1);
        if (fewer.least > fewer.greatest) {
            break;
        }
        --digits;
    }
    return digits;
}

char* writeDigits(std::uint64_t value, std::size_t count, char* into)
{
    for (std::size_t at = count; at > 0; --at) {
        into[at - 1] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
    return into + count;
}

std::size_t digitCount(std::uint64_t value)
{
    std::size_t count = 1;
    while (value >= 10) {
        value /= 10;
        ++count;
    }
    return count;
}

}  // namespace

char* writeShortestNearOne(float value, char* into)
{
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    const std::uint32_t biased = (bits >> SIGNIFICAND_BITS) & EXPONENT_MASK;
    if (biased < FIRST_EXPONENT || biased > LAST_EXPONENT) {
        return nullptr;
    }
    const std::uint32_t m = (bits & (HIDDEN_BIT - 1)) | HIDDEN_BIT;
    const Wide middle = Wide{m} << 2;
    const Bounds bounds{middle - (m == HIDDEN_BIT ? 1 : 2), middle + 2,
                        SHIFT_BASE - static_cast<int>(biased), (m & 1) == 0};
    const int digits = fewestDigits(bounds);
    const Candidates candidates = candidatesAt(bounds, digits);
    // The candidate nearest the float itself (the one std::to_chars writes), ties to even.
    const Wide exact = middle * POWERS_OF_TEN[digits];
    auto d = static_cast<std::uint64_t>(exact >> bounds.shift);
    const Wide rest = exact - (Wide{d} << bounds.shift);
    const Wide half = Wide{1} << (bounds.shift - 1);
    d += rest > half || (rest == half && (d & 1) != 0) ? 1 : 0;
    d = d < candidates.least ? candidates.least : d > candidates.greatest ? candidates.greatest : d;

    char* at = into;
    *at = '-';
    at += (bits & SIGN_BIT) != 0 ? 1 : 0;
    const std::size_t count = digitCount(d);
    const auto fraction = static_cast<std::size_t>(digits);
    // std::to_chars takes the fixed form unless the scientific one is shorter.
    const std::size_t fixedChars = count > fraction ? count + (fraction > 0 ? 1 : 0) : fraction + 2;
    const std::size_t scientificChars = count + (count > 1 ? 1 : 0) + EXPONENT_CHARS;
    if (fixedChars <= scientificChars) {
        if (count > fraction) {
            const std::uint64_t unit = POWERS_OF_TEN[fraction];
            at = writeDigits(d / unit, count - fraction, at);
            if (fraction > 0) {
                *at++ = '.';
                at = writeDigits(d % unit, fraction, at);
            }
            return at;
        }
        *at++ = '0';
        *at++ = '.';
        for (std::size_t zero = count; zero < fraction; ++zero) {
            *at++ = '0';
        }
        return writeDigits(d, count, at);
    }
    // d.ddd e-0x: the exponent is count - 1 - fraction, from -4 to 0 in this range.
    char digitText[MOST_FRACTION_DIGITS + 2] = {};
    writeDigits(d, count, digitText);
    *at++ = digitText[0];
    if (count > 1) {
        *at++ = '.';
        std::memcpy(at, digitText + 1, count - 1);
        at += count - 1;
    }
    const int exponent = static_cast<int>(count) - 1 - digits;
    *at++ = 'e';
    *at++ = exponent < 0 ? '-' : '+';
    const int magnitude = exponent < 0 ? -exponent : exponent;
    *at++ = static_cast<char>('0' + magnitude / 10);
    *at++ = static_cast<char>('0' + magnitude % 10);
    return at;
}

}  // namespace kestrafin::cli
