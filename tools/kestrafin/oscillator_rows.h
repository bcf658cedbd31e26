#pragma once

#include <cstdint>
#include <string>

#include "column_layout.h"
#include "command_line.h"
#include "csv_output.h"
#include "csv_reader.h"
#include "kestrafin/stream.hpp"

namespace kestrafin::cli {

// Turns rows of the input into rows of output as they come, through one kestrafin::Stream:
// the oscillator of bar i is exactly what one Kestrafin call over the whole series writes.
class OscillatorRows {
public:
    OscillatorRows(const Options& options, const ColumnLayout& layout, std::string source,
                   CsvOutput& output);

    // The output's header row.
    void writeHeader();

    // One input row: checked, read, computed, written. Throws InputError for a row that does
    // not fit the layout or a cell that is not a number (or is missing, unless accepted).
    void add(const Record& row);

    // One line on standard error for each thing the user should know about a run that
    // succeeded: missing values accepted, blank lines skipped, a series too short for a value.
    void reportAtEnd(const CsvReader& reader) const;

private:
    float valueOf(const Record& row);
    void warnOnce(const Record& row, float value, float oscillator);
    [[noreturn]] void fail(const Record& row, const std::string& what) const;

    const Options& options_;
    const ColumnLayout& layout_;
    std::string source_;
    CsvOutput& output_;
    Stream stream_;
    std::uint64_t bars_ = 0;
    float previous_ = 0.0f;
    std::uint64_t missing_ = 0;
    std::uint64_t firstMissingLine_ = 0;
    bool warnedOfNaN_ = false;
};

}  // namespace kestrafin::cli
