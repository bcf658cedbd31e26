#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "column_layout.h"
#include "csv_reader.h"
#include "failure.h"
#include "time_text.h"

namespace kestrafin::cli {

// A series' last row's time, as RowClock::check leaves it.
struct LastTime {
    std::vector<Instant> instants;  // empty before the series' first row
    std::string text;               // its cells as written, joined by spaces, for messages
    std::uint64_t line = 0;
};

// Each row's time, read from the layout's order columns, and the check that every series'
// rows go forward in it. A date column followed by a time-of-day column forms one instant;
// other columns are compared one after another, the first one first.
class RowClock {
public:
    RowClock(const ColumnLayout& layout, const InputName& source);

    // Reads row's time and checks it against series' last one, then makes it the last. The
    // first row decides which columns are read (every order column with --order; without, those
    // whose cell reads as a time, which a notice names). Throws InputError for a cell that does
    // not read, of another kind than the first row's, or a time that does not go forward;
    // with byKey, key names the series in messages.
    void check(const Record& row, LastTime& series, bool byKey, std::string_view key);

    // Whether any column is read: false only once the first row found none.
    bool active() const { return !chosen_ || !parts_.empty(); }

private:
    // One instant of a row's time: a column, or a date column and the time column after it.
    struct Part {
        std::size_t column;  // into layout.order
        bool withClock;      // the next order column holds the time of day of this one's date
        bool timeOfDay;      // a time of day alone, not on a calendar
        bool zoned;          // written with a zone or an offset (or an epoch count)
    };

    void choose(const Record& row);
    void read(const Record& row, std::size_t column, TimeText& time);
    void readRow(const Record& row);
    // The row's time as written, its cells joined by spaces.
    void writeText(const Record& row, std::string& text) const;
    [[noreturn]] void failOrder(const Record& row, const LastTime& series, bool repeated,
                                bool byKey, std::string_view key) const;
    [[noreturn]] void failCell(const Record& row, std::size_t column,
                               const std::string& what) const;

    const ColumnLayout& layout_;
    const InputName& source_;
    bool chosen_ = false;
    std::vector<Part> parts_;
    std::uint64_t firstLine_ = 0;  // the row that chose the parts
    // The row being checked: its instants, and the readings they come from.
    std::vector<Instant> instants_;
    TimeText date_;
    TimeText clock_;
    std::string why_;
};

}  // namespace kestrafin::cli
