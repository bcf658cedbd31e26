#pragma once

#include <string>
#include <string_view>

namespace kestrafin::cli {

enum class CellKind {
    number,      // value holds the float nearest the decimal (or an infinity written as one)
    missing,     // empty, or a marker of no value: null, NA, N/A, #N/A, -, NaN in any case
    malformed,   // not a number; problem says why
    outOfRange,  // a number beyond the 32-bit float range, or so small it would read as zero
};

struct Cell {
    CellKind kind = CellKind::malformed;
    float value = 0.0f;
    std::string problem;  // for malformed and outOfRange: what is wrong, for a message
};

// Reads one cell of the series column. Spaces and tabs around the number are ignored; a
// leading + is allowed. The decimal is rounded to the nearest float once (std::from_chars,
// which no locale changes). With decimalComma the decimal mark is a comma and a point is not
// allowed; without it a comma is not: digit grouping ("5,000.00") is never read as a number,
// since its meaning cannot be told from the text alone.
Cell readCell(std::string_view text, bool decimalComma);

}  // namespace kestrafin::cli
