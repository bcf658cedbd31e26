#pragma once

#include <istream>
#include <optional>
#include <string>
#include <vector>

namespace kestrafin::cli {

// The column read from a CSV when none is named.
extern const char* const DEFAULT_COLUMN;

// Reads a series, oldest bar first, as 32-bit floats: one number per line, or CSV whose first
// line is a header naming the column to take. Blank lines are skipped. sourceName names the
// input in messages. On failure returns false with "source:line: what" in error.
bool readSeries(std::istream& in, const std::string& sourceName,
                const std::optional<std::string>& column, std::vector<float>& values,
                std::string& error);

}  // namespace kestrafin::cli
