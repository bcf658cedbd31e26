/*
 * Turns batches of CSV records into output rows of bar, value and one oscillator a period, keeping
 * separate state for each key when rows are grouped by one. A batch passes through three stages in
 * add: readRows checks records and collects values and runs, computeRuns feeds the runs to the
 * streams, and writeRow prints the rows in input order. The stages share pending_, values_ and
 * results_, which hold one slot for each record read, so a position means the same row in all of
 * them. writeHeader comes before the first add, since its columns must match writeRow's, and
 * reportAtEnd comes after the last.
 */
#include "oscillator_rows.h"

#include <cmath>
#include <limits>

#include "ascii_text.h"
#include "kestrafin/warm_up.hpp"
#include "number_cell.h"

namespace kestrafin::cli {

namespace {

// Bars count from 0, so this is both the index of the first bar with an oscillator and the number
// of warm-up bars before it: a series needs one bar more than this to get a value.
constexpr std::uint64_t FIRST_OUTPUT_BAR = KESTRAFIN_FIRST_OUTPUT_BAR;

// What a row writes from one reservation: its bar number, the value and an oscillator a
// period, with the room each writer has, a comma after each but the last and the line end.
std::size_t rowNumbersChars(std::size_t periods)
{
    // The last term counts separators: one comma after the bar number, one after the value,
    // periods - 1 between oscillators and the line end, which is periods + 2. With 3 periods that
    // is 4 commas and a newline, 5 characters. Key fields are not in this sum, because they are
    // written through output_ and not into the reservation.
    return DecimalCount::WIDEST + (1 + periods) * NUMBER_CHARS + periods + 2;
}

}  // namespace

Missing streamMissing(MissingValues missing)
{
    // Carry and error map to propagate without effect on the stream: valueOf has by then replaced
    // the missing value with the previous one, or refused the row.
    return missing == MissingValues::skip ? Missing::skip : Missing::propagate;
}

std::size_t batchRows(std::size_t fields)
{
    // 5 fields give 65536 / 5 = 13107, held to 1024 rows; 100 fields give 655; 70000 fields give
    // 0, raised to 1 so that a batch can still take a row. Zero fields count as one, to avoid
    // dividing by zero.
    const std::size_t fit = OscillatorRows::BATCH_FIELDS / (fields == 0 ? 1 : fields);
    return fit == 0 ? 1 : fit < OscillatorRows::BATCH_ROWS ? fit : OscillatorRows::BATCH_ROWS;
}

// Options, layout, source and output are kept by reference and must outlive this object. single_
// is built even when rows are grouped by key, though seriesOf then returns series from keyed_.
OscillatorRows::OscillatorRows(const Options& options, const ColumnLayout& layout,
                               const InputName& source, CsvOutput& output)
    : options_(options),
      layout_(layout),
      source_(source),
      output_(output),
      single_(options.periods, streamMissing(options.missing)),
      clock_(layout, source),
      checkTimes_(layout.byKey || layout.orderGiven),
      periods_(options.periods.size()),
      rowChars_(rowNumbersChars(options.periods.size()))
{
}

OscillatorRows::Series::Series(const std::vector<std::int32_t>& periods, Missing missing)
{
    streams.reserve(periods.size());
    for (const std::int32_t period : periods) {
        streams.emplace_back(period, missing);
    }
}

// The columns here must stay in step with writeRow: the bar number appears only when no key
// columns are passed through, and the grouping column gets its own place only when it is not
// already among them.
void OscillatorRows::writeHeader()
{
    bool first = true;
    const auto field = [&](std::string_view text) {
        if (!first) {
            output_.comma();
        }
        first = false;
        output_.text(text);
    };
    if (layout_.keys.empty()) {
        field("bar");
    }
    for (const std::string& name : layout_.keyNames) {
        field(name);
    }
    if (layout_.byKey && !layout_.byIsPassed) {
        field(layout_.byName);
    }
    field("value");
    if (options_.periods.size() == 1) {
        field("oscillator");
    } else {
        // With several periods each column carries its period, in the order of options_.periods,
        // which is also the order of a series' streams and of the blocks in results_.
        for (const std::int32_t period : options_.periods) {
            field("oscillator_" + std::to_string(period));
        }
    }
    output_.endRow();
}

void OscillatorRows::fail(const Record& row, const std::string& what) const
{
    // A byte-order mark inside the input is where one file was joined onto another: said, since
    // it shows nowhere else.
    const bool joined = row.text.find("\xef\xbb\xbf") != std::string_view::npos;
    throw InputError(source_.at(
        row.line, what + (joined ? " (the row holds a byte-order mark, \\ufeff, as where one "
                                   "file was joined onto another)"
                                 : "")));
}

std::string OscillatorRows::ofKey(const Record& row) const
{
    return layout_.byKey ? " of key " + quotedForMessage(row.fields[layout_.by]) : "";
}

// Runs before anything else looks at the row, because seriesOf, the clock call and valueOf index
// row.fields by positions taken from the layout and rely on the row having that width.
void OscillatorRows::checkFields(const Record& row) const
{
    if (row.fieldCount == layout_.fields) {
        return;
    }
    // In a column of one number a row, 49,81 is a decimal comma far more often than two fields.
    const std::string end =
        layout_.fields == 1 && options_.separator == ',' && !options_.decimalComma
            ? "; for numbers written with a decimal comma use --decimal-comma)"
        : layout_.fields == 1 && options_.separator == ',' && options_.decimalComma
            ? "; a decimal comma in a file separated by commas is read only in quotes)"
            : ")";
    if (layout_.oneNumberALine) {
        fail(row, "expected one number, found " + quotedForMessage(row.text) + " (" +
                      plural(row.fieldCount, "field", "fields") + end);
    }
    fail(row, "the row has " + plural(row.fieldCount, "field", "fields") + ", the " +
                  (layout_.firstIsHeader ? "header has " : "first row has ") +
                  std::to_string(layout_.fields) +
                  " (a value containing the separator must be quoted" + end);
}

// Finds the row's series, trying two guesses before the hash lookup. For keys coming as A B C A B
// C, the first three rows and the second A are looked up, each linking the previous series to its
// own; from the second B on, the next pointer answers. Pointers to series and keys stay valid as
// the map grows, since std::unordered_map does not move its elements on a rehash.
OscillatorRows::Series& OscillatorRows::seriesOf(const Record& row)
{
    if (!layout_.byKey) {
        return single_;
    }
    const std::string_view key = row.fields[layout_.by];
    if (last_ != nullptr && *last_->key == key) {
        return *last_;  // sorted by key, then time
    }
    if (last_ != nullptr && last_->next != nullptr && *last_->next->key == key) {
        last_ = last_->next;  // sorted by time, then key
        return *last_;
    }
    const auto found =
        keyed_.try_emplace(std::string(key), options_.periods, streamMissing(options_.missing))
            .first;
    Series& series = found->second;
    // A null key marks a series just created by try_emplace, so its first line is recorded once
    // and not overwritten by later lookups.
    if (series.key == nullptr) {
        series.key = &found->first;
        series.firstLine = row.line;
    }
    // The link is replaced whenever the guess fails, so it follows the latest order of the keys
    // and not the first one seen.
    if (last_ != nullptr) {
        last_->next = &series;
    }
    last_ = &series;
    return series;
}

// Returns the value to feed the stream, trying the short decimal first and readCell for whatever
// that does not take. The result may point at decimal, so the caller must keep that object
// unchanged until the row is written.
OscillatorRows::Reading OscillatorRows::valueOf(const Record& row, const Series& series,
                                                ShortDecimal& decimal)
{
    const std::string_view field = row.fields[layout_.value];
    if (readShortDecimal(field, options_.decimalComma ? ',' : '.', decimal)) {
        return {nearestFloat(decimal), false, &decimal};  // the common cell, read at once
    }
    const Cell cell = readCell(field, options_.decimalComma);
    if (cell.kind == CellKind::number) {
        return {cell.value, false, nullptr};
    }
    const std::string in = layout_.valueName.empty() ? "" : layout_.valueName + ": ";
    if (cell.kind != CellKind::missing) {
        fail(row, in + cell.problem);
    }
    const std::string what = field.find_first_not_of(" \t") == std::string_view::npos
                                 ? in + "an empty cell"
                                 : in + "a missing value " + quotedForMessage(field);
    if (options_.missing == MissingValues::error) {
        fail(row, what + " (--missing=carry, propagate or skip accepts missing values)");
    }
    // Without this check a leading gap would be carried as oneBack's initial 0, a value the input
    // never held. The test is on the row's own series, so each key needs a value of its own first.
    if (options_.missing == MissingValues::carry && series.bars == 0) {
        fail(row, what + " at the first bar" + ofKey(row) + ": there is no earlier value to carry");
    }
    // The line is taken while missing_ is still 0, so this must come before the increment.
    firstMissingLine_ = missing_ == 0 ? row.line : firstMissingLine_;
    ++missing_;
    if (options_.missing == MissingValues::carry) {
        return {series.oneBack, false, nullptr};
    }
    return {std::numeric_limits<float>::quiet_NaN(), options_.missing == MissingValues::skip,
            nullptr};
}

// Says once where the oscillator turns NaN and why, as the value that makes it so is read, and
// once of an infinity the warm-up takes in. The library says from which bar
// (kestrafin::firstNaNOutput); the program only finds which event a value is.
void OscillatorRows::noteNonFinite(const Record& row, const Pending& pending, float oscillator)
{
    const float value = pending.reading.value;
    const std::uint64_t bar = pending.bar;
    std::string what;
    NonFinite event = NonFinite::nanValue;
    if (std::isnan(value)) {
        what = "a missing value kept as NaN enters the series";
    } else if (std::isinf(value)) {
        what = std::string(value > 0 ? "infinity" : "minus infinity") + " enters the series";
        // Both signs of infinity count as the same event; the sign matters only to the wording.
        event = NonFinite::infiniteValue;
    } else if (bar >= DIFFERENCE_BARS && std::isfinite(pending.twoBack) &&
               std::isinf(value - pending.twoBack)) {
        // Two finite values can lie further apart than a float can hold: 3e38 after -3e38 two bars
        // earlier differs by 6e38, past the maximum of about 3.4e38, and the subtraction gives
        // infinity.
        what = "the two-bar difference";
        event = NonFinite::infiniteDifference;
    } else {
        // Reached when neither the value nor its difference explains a NaN, so the notice names
        // only the bar. Bars inside the warm-up are passed over, as their oscillator is not
        // written.
        if (!noticedNaN_ && bar >= FIRST_OUTPUT_BAR && std::isnan(oscillator)) {
            notice("warning: " +
                   source_.at(row.line, "the oscillator" + ofKey(row) + " is NaN from bar " +
                                            std::to_string(bar) + " on"));
            noticedNaN_ = true;
        }
        return;
    }
    const std::uint64_t nanFrom = firstNaNOutput(event, bar);
    // Of the three events that get this far, only the overflowing difference has a finite value,
    // so this tells it from a NaN or an infinity.
    const bool difference = std::isfinite(value);
    const std::string happened = what + ofKey(row) + " at bar " + std::to_string(bar) +
                                 (difference ? " is beyond the 32-bit float range" : "");
    // The two flags hold for the whole run and not for each key. An absorbed infinity leaves
    // noticedNaN_ unset, so a later event that does turn the oscillator NaN is still reported.
    if (nanFrom != NO_NAN_OUTPUT && !noticedNaN_) {
        notice("warning: " + source_.at(row.line, happened + ": every oscillator value from bar " +
                                                      std::to_string(nanFrom) + " on is NaN"));
        noticedNaN_ = true;
    } else if (nanFrom == NO_NAN_OUTPUT && !noticedAbsorbed_) {
        notice("warning: " +
               source_.at(row.line, happened +
                                        ", inside the warm-up: each bar whose window holds " +
                                        (difference ? "it" : "its differences") +
                                        " has a normalised difference of 0, and no oscillator "
                                        "value is NaN for it"));
        noticedAbsorbed_ = true;
    }
}

// Writes one line. A null oscillators leaves those columns empty, and bar false leaves the bar
// number empty without using one up, so the next real bar gets the number this row would have had.
void OscillatorRows::writeRow(const Record& row, const Pending& pending, const float* oscillators,
                              bool bar)
{
    char* at = output_.reserve(rowChars_);
    if (layout_.keys.empty()) {
        if (bar) {
            // Rows are written in order, so the series' next number is this bar's.
            at = pending.series->nextWritten.write(at);
            ++pending.series->nextWritten;
        }
        *at++ = ',';
    }
    if (!layout_.keys.empty() || (layout_.byKey && !layout_.byIsPassed)) {
        // The characters put down so far are handed over before output_ writes the key fields, so
        // that these land after them; the old pointer is then stale, and a new reservation is
        // taken below.
        output_.advance(at);
        // Output fields are separated by commas: a plain record's fields need no quotes when its
        // own separator is one.
        const bool asRead = row.plain && options_.separator == ',';
        for (const std::size_t key : layout_.keys) {
            if (asRead) {
                output_.plainText(row.fields[key], row.text);
            } else {
                output_.text(row.fields[key]);
            }
            output_.comma();
        }
        if (layout_.byKey && !layout_.byIsPassed) {
            if (asRead) {
                output_.plainText(row.fields[layout_.by], row.text);
            } else {
                output_.text(row.fields[layout_.by]);
            }
            output_.comma();
        }
        at = output_.reserve(rowChars_);
    }
    const Reading& reading = pending.reading;
    at = reading.written != nullptr ? writeNumber(reading.value, *reading.written, at)
                                    : writeNumber(reading.value, at);
    *at++ = ',';
    if (oscillators != nullptr) {
        at = writeNumber(*oscillators, at);
    }
    // The commas are written even when there are no oscillators, so every row has the header's
    // width: with 3 periods a warm-up row ends in three commas after its value.
    for (std::size_t period = 1; period < periods_; ++period) {
        *at++ = ',';
        if (oscillators != nullptr) {
            at = writeNumber(oscillators[period * resultsStride_], at);
        }
    }
    *at++ = '\n';
    output_.endRow(at);
}

// Keeps any exception instead of letting it out, so that add can compute and write the rows
// already accepted. The returned count leaves out the failing row, whose value never reaches
// values_.
std::size_t OscillatorRows::readRows(const Record* rows, std::size_t count,
                                     std::exception_ptr& failure)
{
    runs_.clear();
    std::size_t bars = 0;
    std::size_t read = 0;
    try {
        for (; read < count; ++read) {
            const Record& row = rows[read];
            checkFields(row);
            Series& series = seriesOf(row);
            if (checkTimes_) {
                clock_.check(row, series.time, layout_.byKey,
                             layout_.byKey ? row.fields[layout_.by] : std::string_view{});
                checkTimes_ = clock_.active();
            }
            Pending& pending = pending_[read];
            pending.series = &series;
            pending.reading = valueOf(row, series, decimals_[read]);
            // The bar number and the value two bars back are copied now, because the series moves
            // on through the rest of the batch before this row is written.
            pending.bar = series.bars;
            pending.twoBack = series.twoBack;
            // A skipped row's NaN goes to its stream too, which passes over it (Missing::skip).
            if (runs_.empty() || runs_.back().series != &series) {
                // Rows with keys A A B A give the runs A at 0 with 2 values, B at 2 with 1 and A
                // at 3 with 1. A series may have several runs, and they stay in input order, as
                // its streams need.
                runs_.push_back({&series, bars, 0});
            }
            ++runs_.back().count;
            values_[bars++] = pending.reading.value;
            // A skipped row keeps its slot in values_ but leaves the series' count and last two
            // values alone. For 5, missing, 7 the 7 is bar 1, and the bar after it sees 5 as its
            // value two back.
            if (pending.reading.skipped) {
                continue;
            }
            series.twoBack = series.oneBack;
            series.oneBack = pending.reading.value;
            ++series.bars;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    return read;
}

void OscillatorRows::computeRuns()
{
    for (const Run& run : runs_) {
        // results_ holds one block a period, resultsStride_ apart: with a stride of 1024, the
        // second period's result for slot 5 is at 1029.
        float* results = results_.data() + run.first;
        for (Stream& stream : run.series->streams) {
            if (run.count == 1) {
                *results = stream.update(values_[run.first]);
            } else {
                stream.updateMany(values_.data() + run.first, run.count, results);
            }
            results += resultsStride_;
        }
    }
}

bool OscillatorRows::othersFinite(const float* oscillators) const
{
    for (std::size_t period = 1; period < periods_; ++period) {
        if (!std::isfinite(oscillators[period * resultsStride_])) {
            return false;
        }
    }
    return true;
}

void OscillatorRows::add(const Record* rows, std::size_t count)
{
    // The buffers grow before any row is read and not during the batch, so the pointers readings
    // keep into decimals_ stay good. The stride changes only on growth, so a smaller batch uses
    // the spacing of the largest one so far.
    if (pending_.size() < count) {
        pending_.resize(count);
        decimals_.resize(count);
        values_.resize(count);
        results_.resize(count * options_.periods.size());
        resultsStride_ = count;
    }
    // A bad row is reported after the rows before it are computed and written, as it would be
    // were each row taken on its own.
    std::exception_ptr failure;
    const std::size_t read = readRows(rows, count, failure);
    computeRuns();
    std::size_t bar = 0;
    for (std::size_t at = 0; at < read; ++at) {
        const Pending& pending = pending_[at];
        if (pending.reading.skipped) {
            ++bar;  // the stream's quiet NaN for it, in every period
            writeRow(rows[at], pending, nullptr, false);
            continue;
        }
        const float* const oscillators = &results_[bar++];
        const float oscillator = *oscillators;
        const float value = pending.reading.value;
        // Finite values, difference and oscillators leave noteNonFinite nothing to say.
        const bool allFinite = std::isfinite(value) && std::isfinite(oscillator) &&
                               std::isfinite(value - pending.twoBack) &&
                               (periods_ == 1 || othersFinite(oscillators));
        // Once the NaN notice is out, noteNonFinite is not called again, which also ends the
        // notices about absorbed infinities.
        if (!noticedNaN_ && !allFinite) {
            noteNonFinite(rows[at], pending, oscillator);  // the first period's
        }
        writeRow(rows[at], pending, pending.bar >= FIRST_OUTPUT_BAR ? oscillators : nullptr, true);
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
}

void OscillatorRows::reportAtEnd(const CsvReader& reader) const
{
    if (missing_ > 0) {
        const char* const done = options_.missing == MissingValues::carry
                                     ? "carried from the previous bar"
                                 : options_.missing == MissingValues::propagate
                                     ? "kept as NaN"
                                     : "skipped: written with an empty oscillator, not bars";
        notice(plural(missing_, "missing value", "missing values") + " in " +
               (layout_.valueName.empty() ? "the series" : layout_.valueName) + " (the first at " +
               source_.where(firstMissingLine_) + ") " + done);
    }
    if (reader.blankLinesSkipped() > 0) {
        notice(plural(reader.blankLinesSkipped(), "blank line", "blank lines") +
               " skipped (the first at " + source_.where(reader.firstBlankLineSkipped()) +
               "): a blank line is not a bar");
    }
    const std::string needs = "; the oscillator's first value needs " +
                              std::to_string(FIRST_OUTPUT_BAR + 1) + " (a warm-up of " +
                              std::to_string(FIRST_OUTPUT_BAR) + " bars)";
    if (!layout_.byKey) {
        if (single_.bars <= FIRST_OUTPUT_BAR) {
            notice("the series has " + plural(single_.bars, "bar", "bars") + needs);
        }
        return;
    }
    std::uint64_t short_ = 0;
    const std::pair<const std::string, Series>* first = nullptr;
    for (const auto& keyed : keyed_) {
        if (keyed.second.bars <= FIRST_OUTPUT_BAR) {
            ++short_;
            // The map has no set order, so the key that began earliest in the input is picked by
            // its first line, which gives the same message on each run.
            first = first == nullptr || keyed.second.firstLine < first->second.firstLine ? &keyed
                                                                                         : first;
        }
    }
    if (short_ > 0) {
        notice(std::to_string(short_) + " of " + plural(keyed_.size(), "key has", "keys have") +
               " too few bars for a value (the first, " + quotedForMessage(first->first) +
               " from line " + std::to_string(first->second.firstLine) + ", has " +
               plural(first->second.bars, "bar", "bars") + ")" + needs);
    }
}

}  // namespace kestrafin::cli
