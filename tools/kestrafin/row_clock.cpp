/*
 * Turns the time cells of each row into instants and throws when a series fails to move strictly
 * forward. The first row passed to check fixes, once for all series, which columns form the time
 * and what kind each holds; every row, that first one included, is then read against this choice.
 * The caller keeps a LastTime per series, while the readings here are scratch space reused from
 * row to row. If the first row yields no usable time, check does nothing from then on.
 */
#include "row_clock.h"

#include "ascii_text.h"

namespace kestrafin::cli {

namespace {

bool onCalendar(TimeText::Kind kind) { return kind != TimeText::Kind::clock; }

// Builds the tail of a sentence that failCell starts with the column name and the quoted cell,
// hence the leading comma in each case.
std::string whatIsWrong(TimeProblem problem, const std::string& why)
{
    switch (problem) {
    case TimeProblem::impossible: return ", no such date or time (" + why + ")";
    case TimeProblem::ambiguous: return ", " + why;
    default: return ", not a date or time this program reads (" + why + ")";
    }
}

}  // namespace

// Both arguments are held by reference, so they must outlive the clock.
RowClock::RowClock(const ColumnLayout& layout, const InputName& source)
    : layout_(layout), source_(source)
{
}

// column counts within layout_.order, not within the row: orderNames takes it directly, while the
// cell is found through order[column].
void RowClock::failCell(const Record& row, std::size_t column, const std::string& what) const
{
    const std::string_view cell = row.fields[layout_.order[column]];
    throw InputError(source_.at(
        row.line, layout_.orderNames[column] + " holds " + quotedForMessage(cell) + what +
                      (layout_.orderGiven ? "" : " (--order names the columns of the time)")));
}

void RowClock::read(const Record& row, std::size_t column, TimeText& time)
{
    const TimeProblem problem = readTimeText(row.fields[layout_.order[column]], time, why_);
    if (problem != TimeProblem::none) {
        failCell(row, column, whatIsWrong(problem, why_));
    }
}

void RowClock::choose(const Record& row)
{
    chosen_ = true;
    firstLine_ = row.line;
    std::vector<std::size_t> readable;
    std::string refused;  // the first column left out, and why
    // Without --order each column is tried and a cell that does not read is only noted. With
    // --order all are accepted here, so a bad cell throws in the second loop instead.
    for (std::size_t column = 0; column < layout_.order.size(); ++column) {
        if (layout_.orderGiven) {
            readable.push_back(column);
            continue;
        }
        const std::string_view cell = row.fields[layout_.order[column]];
        const TimeProblem problem = readTimeText(cell, date_, why_);
        if (problem == TimeProblem::none) {
            readable.push_back(column);
        } else if (refused.empty()) {
            // The text is built at once because the next trial overwrites why_.
            refused = layout_.orderNames[column] + " holds " + quotedForMessage(cell) +
                      whatIsWrong(problem, why_);
        }
    }
    // One unreadable cell drops all columns, so readable is either every order column or none.
    // readRow relies on this when it takes part.column + 1 as the clock of a date.
    if (!refused.empty()) {
        // A time of day without its date, or a date without its time, is no key's clock.
        readable.clear();
    }
    for (std::size_t at = 0; at < readable.size(); ++at) {
        read(row, readable[at], date_);
        Part part{readable[at], false, !onCalendar(date_.kind), date_.zoned};
        // For columns date, time this makes one part and skips the second column. For date, date
        // the second reading is not a clock, so the next pass gives that column its own part.
        if (date_.kind == TimeText::Kind::date && at + 1 < readable.size()) {
            read(row, readable[at + 1], clock_);
            if (clock_.kind == TimeText::Kind::clock) {
                part.withClock = true;
                part.timeOfDay = false;
                part.zoned = clock_.zoned;
                ++at;
            }
        }
        parts_.push_back(part);
    }
    if (layout_.orderGiven) {
        return;
    }
    std::string names;
    for (std::size_t at = 0; at < readable.size(); ++at) {
        // Three names come out as "a, b and c", two as "a and b".
        names += (at == 0                     ? ""
                  : at + 1 == readable.size() ? " and "
                                              : ", ") +
                 layout_.orderNames[readable[at]];
    }
    const std::string left = refused.empty() ? "" : "; " + refused;
    if (parts_.empty()) {
        notice("each key's rows are taken in the order they come, unchecked: " +
               (layout_.order.empty() && !layout_.firstIsHeader
                    ? std::string("without a header, no column is named as their time")
                : layout_.order.empty()
                    ? std::string("no column is named date, time, datetime or timestamp")
                    : "not every column of their time reads as one" + left) +
               (layout_.firstIsHeader ? " (--order NAME" : " (--order-number N") +
               " names the column of each row's time)");
    } else {
        notice("each key's time is " + names + ": a row going back or repeating it is an error" +
               left + " (--order NAME chooses the columns)");
    }
}

void RowClock::readRow(const Record& row)
{
    // Needed on each row, since the swap in check can leave an empty vector here, as after a
    // series' first row.
    instants_.resize(parts_.size());
    for (std::size_t at = 0; at < parts_.size(); ++at) {
        const Part& part = parts_[at];
        read(row, part.column, date_);
        if (part.withClock) {
            // Must come before the merge below, which overwrites the kind.
            if (date_.kind != TimeText::Kind::date) {
                failCell(row, part.column,
                         ", not a date alone, as on line " + std::to_string(firstLine_) +
                             " where the next column holds its time of day");
            }
            read(row, part.column + 1, clock_);
            if (clock_.kind != TimeText::Kind::clock) {
                failCell(row, part.column + 1,
                         ", not a time of day alone, as on line " + std::to_string(firstLine_));
            }
            // The calendar day stays from the date cell; everything finer, and the zone, comes
            // from the clock cell.
            date_.kind = TimeText::Kind::dateTime;
            date_.seconds = clock_.seconds;
            date_.offset = clock_.offset;
            date_.zoned = clock_.zoned;
            date_.attos = clock_.attos;
            date_.beyond.swap(clock_.beyond);
        }
        // A joined part takes its zone from the clock cell, so a zone mismatch is reported on that
        // column.
        const std::size_t shown = part.withClock ? part.column + 1 : part.column;
        // Only clock against calendar matters: a date alone may follow a date with time in the
        // same column.
        if (!onCalendar(date_.kind) != part.timeOfDay) {
            failCell(row, part.column,
                     part.timeOfDay ? ", a date, where line " + std::to_string(firstLine_) +
                                          " holds a time of day alone"
                                    : ", a time of day alone, where line " +
                                          std::to_string(firstLine_) + " holds a date");
        }
        if (date_.zoned != part.zoned) {
            failCell(row, shown,
                     std::string(date_.zoned ? ", with a zone or offset" : ", without a zone") +
                         ", where line " + std::to_string(firstLine_) +
                         (part.zoned ? " has one" : " has none") +
                         ": times with and without a zone are not on one time line");
        }
        instantOf(date_, instants_[at]);
    }
}

void RowClock::check(const Record& row, LastTime& series, bool byKey, std::string_view key)
{
    if (!chosen_) {
        choose(row);
    }
    if (parts_.empty()) {
        return;
    }
    readRow(row);
    if (!series.instants.empty()) {
        int order = 0;
        // The first part that differs decides: with parts (5, 3) after (5, 2), the first ties and
        // the second gives a positive order. Both vectors have one instant per part, as parts_ no
        // longer changes.
        for (std::size_t at = 0; at < instants_.size() && order == 0; ++at) {
            order = compareInstants(instants_[at], series.instants[at]);
        }
        if (order <= 0) {
            failOrder(row, series, order == 0, byKey, key);
        }
    }
    // Reached only when the row is accepted, so a failure leaves the series at its previous row.
    series.instants.swap(instants_);
    writeText(row, series.text);
    series.line = row.line;
}

void RowClock::writeText(const Record& row, std::string& text) const
{
    text.clear();
    for (const Part& part : parts_) {
        if (!text.empty()) {
            text.push_back(' ');
        }
        text.append(trimmed(row.fields[layout_.order[part.column]]));
        if (part.withClock) {
            text.push_back(' ');
            text.append(trimmed(row.fields[layout_.order[part.column + 1]]));
        }
    }
}

void RowClock::failOrder(const Record& row, const LastTime& series, bool repeated, bool byKey,
                         std::string_view key) const
{
    std::string text;
    // Written afresh because series.text still holds the earlier row, which the message also
    // quotes.
    writeText(row, text);
    const std::string who = byKey ? "key " + quotedForMessage(key) : "the series";
    if (repeated) {
        throw InputError(source_.at(row.line, who + " has a second row at " +
                                                  quotedForMessage(text) + " (the first on line " +
                                                  std::to_string(series.line) + ")"));
    }
    throw InputError(source_.at(
        row.line, who + " goes back in time: " + quotedForMessage(text) + " after " +
                      quotedForMessage(series.text) + " on line " + std::to_string(series.line) +
                      (!byKey ? " (sort the file by time)"
                              : " (sort the file by key then time, or by time then key)")));
}

}  // namespace kestrafin::cli
