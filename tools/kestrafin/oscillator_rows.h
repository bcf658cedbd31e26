#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "column_layout.h"
#include "command_line.h"
#include "csv_output.h"
#include "csv_reader.h"
#include "failure.h"
#include "kestrafin/stream.hpp"
#include "row_clock.h"
#include "short_decimal.h"

namespace kestrafin::cli {

// Rows given to OscillatorRows::add at once, for rows of fields fields: BATCH_ROWS, fewer where
// the rows are so wide that their fields' views would pass BATCH_FIELDS.
std::size_t batchRows(std::size_t fields);

// The library's policy for the program's: skip is the stream's own; every other keeps NaN.
Missing streamMissing(MissingValues missing);

// Turns rows of the input into rows of output as they come, through one kestrafin::Stream per
// series (one, or one per key with --by): the oscillator of a series' bar i is exactly what one
// Kestrafin call over that series writes. Memory grows with the keys, never with the rows.
class OscillatorRows {
public:
    // A batch's rows: a run long enough for the blocks of Stream::updateMany, while the batch's
    // records, readings, values and results (about 200 KiB) stay within the second-level cache.
    static constexpr std::size_t BATCH_ROWS = 1024;
    // The most fields' views a batch holds (16 bytes each): 1 MiB.
    static constexpr std::size_t BATCH_FIELDS = std::size_t{1} << 16;

    OscillatorRows(const Options& options, const ColumnLayout& layout, const InputName& source,
                   CsvOutput& output);

    // The output's header row.
    void writeHeader();

    // Input rows, in order: each checked and read, then the batch's oscillators computed a run
    // of one series' bars at a time (Stream::updateMany), then each row written. Throws
    // InputError for a row that does not fit the layout, a cell that is not a number (or is
    // missing, unless accepted), or a row whose time does not go forward: after
    // writing every row before it, as if the rows had come one at a time.
    void add(const Record* rows, std::size_t count);

    // One line on standard error for each thing the user should know about a run that
    // succeeded: missing values accepted, blank lines skipped, a series too short for a value.
    void reportAtEnd(const CsvReader& reader) const;

private:
    // One series' state: its stream and what the checks and notices need of its last bars.
    struct Series {
        Series(const std::vector<std::int32_t>& periods, Missing missing);
        std::vector<Stream> streams;  // one a period, in --period's order
        std::uint64_t bars = 0;
        DecimalCount nextWritten;  // the bar number of its next bar row written
        float oneBack = 0.0f;      // the values of the last two bars
        float twoBack = 0.0f;
        std::uint64_t firstLine = 0;       // the line of the series' first row
        LastTime time;                     // its last row's time, when the rows' times are checked
        const std::string* key = nullptr;  // with --by: its key, held by the map
        // The series whose row came after this one's last time: in a file sorted by time then
        // key, the keys come round in the same order every time, and one comparison finds the
        // next row's series without hashing its key.
        Series* next = nullptr;
    };
    struct Reading {
        float value;
        bool skipped;                 // a missing value under --missing=skip: no bar
        const ShortDecimal* written;  // the cell's digits, when value was read from them
    };

    // A row of the batch, checked and read, waiting for its oscillator.
    struct Pending {
        Series* series;
        Reading reading;
        std::uint64_t bar;  // its series' bars before it
        float twoBack;      // the value two bars before it
    };
    // Consecutive bars of the batch of one series: values_[first .. first + count - 1].
    struct Run {
        Series* series;
        std::size_t first;
        std::size_t count;
    };

    // Reads rows until one fails (its error into failure) and returns how many were read.
    std::size_t readRows(const Record* rows, std::size_t count, std::exception_ptr& failure);
    void computeRuns();
    Series& seriesOf(const Record& row);
    void checkFields(const Record& row) const;
    Reading valueOf(const Record& row, const Series& series, ShortDecimal& decimal);
    void noteNonFinite(const Record& row, const Pending& pending, float oscillator);
    // oscillators: the row's first period's, the others resultsStride_ apart; nullptr for none.
    // Whether the oscillators of every period after the first are finite.
    bool othersFinite(const float* oscillators) const;
    void writeRow(const Record& row, const Pending& pending, const float* oscillators, bool bar);
    std::string ofKey(const Record& row) const;
    [[noreturn]] void fail(const Record& row, const std::string& what) const;

    const Options& options_;
    const ColumnLayout& layout_;
    const InputName& source_;
    CsvOutput& output_;
    Series single_;
    std::unordered_map<std::string, Series> keyed_;
    Series* last_ = nullptr;  // the series of the last row's key
    RowClock clock_;
    bool checkTimes_;  // each row's time is read and checked
    // The batch: its rows, each one's series cell (when it is one), its bars' values and
    // oscillators, and its runs.
    std::vector<Pending> pending_;
    std::vector<ShortDecimal> decimals_;
    std::vector<float> values_;
    std::vector<float> results_;  // a block of the batch's bars a period
    std::size_t resultsStride_ = 0;
    std::size_t periods_;   // how many, each an oscillator column
    std::size_t rowChars_;  // what a row's numbers may take
    std::vector<Run> runs_;
    std::uint64_t missing_ = 0;
    std::uint64_t firstMissingLine_ = 0;
    bool noticedNaN_ = false;       // the notice of where the oscillator turns NaN
    bool noticedAbsorbed_ = false;  // the notice of an infinity the warm-up takes in
};

}  // namespace kestrafin::cli
