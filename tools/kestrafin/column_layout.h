#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "command_line.h"
#include "csv_reader.h"

namespace kestrafin::cli {

// Which fields of each row are read, decided from the first record before any output.
struct ColumnLayout {
    bool firstIsHeader = false;   // false: the first record is the first bar
    bool oneNumberALine = false;  // no header, one field a row
    std::size_t fields = 0;       // every row's number of fields
    std::size_t value = 0;        // the series column's index
    std::string valueName;        // for messages: "column 'Close'", "column 3", or empty
    std::vector<std::size_t> keys;
    std::vector<std::string> keyNames;  // the output header's names for them
    bool byKey = false;                 // --by: each row's series is its key's
    std::size_t by = 0;                 // the key column's index
    std::string byName;                 // the output header's name for it
    bool byIsPassed = false;            // the key column is among keys already
    // The columns that may hold each row's time: those of --order (orderGiven), or with --by
    // those named date, time, datetime or timestamp, which the first data row decides among.
    std::vector<std::size_t> order;
    std::vector<std::string> orderNames;  // for messages: "'Date'", "column 3"
    bool orderGiven = false;
};

// Chooses the columns from the first record of source. Throws InputError, naming the line and
// what is wrong, when the header lacks a column asked for, names it twice, looks like data, or
// looks like a file with another separator.
ColumnLayout chooseColumns(const Options& options, const Record& first, const InputName& source);

}  // namespace kestrafin::cli
