/*
 * Turns a text stream into a series of floats, one bar per non-blank line. The first non-blank
 * line decides between a plain list and CSV, and in CSV it also fixes the index of the column
 * taken from later rows. Each line is then split at commas, its fields trimmed, and the chosen
 * field converted in full or refused. The first failure ends the read with a message, while values
 * keeps the bars appended before it.
 */
#include "series_reader.h"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>

namespace kestrafin::cli {

const char* const DEFAULT_COLUMN = "close";

namespace {

std::string trimmed(const std::string& text)
{
    // The '\r' is here because std::getline leaves it at the end of a line from a CRLF file.
    const char* space = " \t\r";
    const std::size_t first = text.find_first_not_of(space);
    if (first == std::string::npos) {
        return std::string();
    }
    const std::size_t last = text.find_last_not_of(space);
    std::string field = text.substr(first, last - first + 1);
    // The size test keeps a lone quote from counting as both the opening and the closing one.
    if (field.size() >= 2 && field.front() == '"' && field.back() == '"') {
        field = field.substr(1, field.size() - 2);
    }
    return field;
}

std::vector<std::string> splitFields(const std::string& line)
{
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = line.find(',', start);
        // For the last field comma is npos, and substr cuts the huge count at the line's end.
        // "1,2," gives three fields, the last one empty.
        fields.push_back(trimmed(line.substr(start, comma - start)));
        if (comma == std::string::npos) {
            return fields;
        }
        start = comma + 1;
    }
}

bool sameName(const std::string& a, const std::string& b)
{
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) {
            return false;
        }
    }
    return true;
}

enum class Parsed { number, malformed, outOfRange };

// The nearest float to a decimal (or nan/inf) that fills the whole field.
Parsed parseValue(const std::string& field, float& value)
{
    if (field.empty()) {
        return Parsed::malformed;
    }
    // std::strtof sets errno on a range error but does not clear it on success, so an old ERANGE
    // would make the text "inf" look like an overflow.
    errno = 0;
    char* end = nullptr;
    value = std::strtof(field.c_str(), &end);
    if (end != field.c_str() + field.size()) {
        return Parsed::malformed;
    }
    // ERANGE also marks results that underflow to subnormals; only an overflow loses the value.
    if (errno == ERANGE && std::isinf(value)) {
        return Parsed::outOfRange;
    }
    return Parsed::number;
}

bool isBlank(const std::string& line)
{
    return line.find_first_not_of(" \t\r") == std::string::npos;
}

}  // namespace

bool readSeries(std::istream& in, const std::string& sourceName,
                const std::optional<std::string>& column, std::vector<float>& values,
                std::string& error)
{
    const auto fail = [&](long lineNumber, const std::string& what) {
        error = sourceName + ":" + std::to_string(lineNumber) + ": " + what;
        return false;
    };
    const std::string columnName = column ? *column : DEFAULT_COLUMN;
    bool sawFirstLine = false;
    bool csv = false;
    std::size_t columnIndex = 0;
    std::string line;
    long lineNumber = 0;
    while (std::getline(in, line)) {
        ++lineNumber;
        if (isBlank(line)) {
            continue;
        }
        std::vector<std::string> fields = splitFields(line);
        if (!sawFirstLine) {
            sawFirstLine = true;
            float ignored = 0.0f;
            // "1,2" is taken as a header for its two fields, "close" because it is no number. A
            // lone "1e99" is out of range, not malformed, so it stays data and is reported as such
            // below.
            csv = fields.size() > 1 || parseValue(fields[0], ignored) == Parsed::malformed;
            if (csv) {
                // fields.size() stands for not found and also keeps the loop going, so the first
                // of two equal names wins.
                columnIndex = fields.size();
                for (std::size_t i = 0; i < fields.size() && columnIndex == fields.size(); ++i) {
                    if (sameName(fields[i], columnName)) {
                        columnIndex = i;
                    }
                }
                if (columnIndex == fields.size()) {
                    return fail(lineNumber, "the header has no column '" + columnName + "'");
                }
                continue;
            }
            if (column) {
                return fail(lineNumber,
                            "no header row, so there is no column '" + columnName + "' to choose");
            }
        }
        if (!csv && fields.size() > 1) {
            return fail(lineNumber, "expected one number, found '" + trimmed(line) + "'");
        }
        // Only a short CSV row gets here: a plain list keeps index 0, and splitFields returns at
        // least one field.
        if (columnIndex >= fields.size()) {
            return fail(lineNumber, "the row has " + std::to_string(fields.size()) +
                                        " fields, no column '" + columnName + "'");
        }
        const std::string& field = fields[columnIndex];
        float value = 0.0f;
        switch (parseValue(field, value)) {
        case Parsed::malformed: return fail(lineNumber, "malformed number '" + field + "'");
        case Parsed::outOfRange:
            return fail(lineNumber, "number '" + field + "' is beyond the 32-bit float range");
        case Parsed::number: break;
        }
        if (values.size() == static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
            return fail(lineNumber, "more bars than one call can take");
        }
        values.push_back(value);
    }
    // std::getline ends the loop at the end of input and on a read error alike, and bad() tells
    // them apart. Empty input succeeds with nothing appended.
    if (in.bad()) {
        error = "cannot read " + sourceName;
        return false;
    }
    return true;
}

}  // namespace kestrafin::cli
