#include "oscillator_rows.h"

#include <cmath>
#include <limits>

#include "ascii_text.h"
#include "number_cell.h"

namespace kestrafin::cli {

namespace {

constexpr std::uint64_t FIRST_OUTPUT_BAR = KESTRAFIN_FIRST_OUTPUT_BAR;

// A bar's difference is its value less the value this many bars back; an infinite one makes
// its bar's output NaN from the first output bar on, and before it is taken in by the warm-up
// (every window that holds it normalises to 0).
constexpr std::uint64_t DIFFERENCE_LAG = 2;

// What a row writes from one reservation: its bar number, the value and the oscillator, with
// the room each writer has, a comma after the first two and the line end.
constexpr std::size_t ROW_NUMBERS_CHARS = DecimalCount::WIDEST + 2 * NUMBER_CHARS + 3;

bool digits(std::string_view text, std::size_t at, std::size_t count)
{
    if (at + count > text.size()) {
        return false;
    }
    for (std::size_t digit = at; digit < at + count; ++digit) {
        if (text[digit] < '0' || text[digit] > '9') {
            return false;
        }
    }
    return true;
}

// hh:mm, hh:mm:ss or hh:mm:ss.fff at text[at], then an optional Z or offset, to the end.
bool isoClock(std::string_view text, std::size_t at)
{
    if (!digits(text, at, 2) || at + 2 >= text.size() || text[at + 2] != ':' ||
        !digits(text, at + 3, 2)) {
        return false;
    }
    at += 5;
    if (at < text.size() && text[at] == ':') {
        if (!digits(text, at + 1, 2)) {
            return false;
        }
        at += 3;
        if (at < text.size() && (text[at] == '.' || text[at] == ',')) {
            std::size_t end = ++at;
            while (end < text.size() && text[end] >= '0' && text[end] <= '9') {
                ++end;
            }
            if (end == at) {
                return false;
            }
            at = end;
        }
    }
    const std::string_view zone = text.substr(at);
    return zone.empty() || zone == "Z" ||
           ((zone[0] == '+' || zone[0] == '-') &&
            ((zone.size() == 6 && digits(zone, 1, 2) && zone[3] == ':' && digits(zone, 4, 2)) ||
             (zone.size() == 5 && digits(zone, 1, 4))));
}

// A date (yyyy-mm-dd), a date and time (a T or a space between), or a time of day, as ISO 8601
// writes them: text whose order as text is its order in time.
bool looksLikeIsoTime(std::string_view cell)
{
    const std::string_view text = trimmed(cell);
    if (digits(text, 0, 4) && text.size() >= 10 && text[4] == '-' && digits(text, 5, 2) &&
        text[7] == '-' && digits(text, 8, 2)) {
        return text.size() == 10 || ((text[10] == 'T' || text[10] == ' ') && isoClock(text, 11));
    }
    return isoClock(text, 0);
}

// The Z or offset that ends an ISO 8601 time (after its clock), or nothing.
std::string_view zoneOf(std::string_view text)
{
    const std::size_t clock = text.find(':');
    if (clock == std::string_view::npos) {
        return {};
    }
    const std::size_t zone = text.find_first_of("Z+-", clock);
    return zone == std::string_view::npos ? std::string_view{} : text.substr(zone);
}

// The form of an ISO 8601 time into form: each digit a 0, the zone as it is written, and the
// fraction's digits left out where no zone follows them. Cells of one form order as text as they
// do in time (a shorter fraction is a prefix of a longer one, and so sorts first, only where
// nothing follows it); cells of two forms (another zone, a T against a space, a fraction only in
// some) need not.
void timeForm(std::string_view cell, std::string& form)
{
    const std::string_view text = trimmed(cell);
    const std::string_view zone = zoneOf(text);
    bool inFraction = false;
    form.clear();
    for (const char c : text.substr(0, text.size() - zone.size())) {
        const bool digit = c >= '0' && c <= '9';
        if (!(digit && inFraction && zone.empty())) {
            form.push_back(digit ? '0' : c);
        }
        inFraction = inFraction || c == '.' || c == ',';
    }
    form.append(zone);
}

}  // namespace

std::size_t batchRows(std::size_t fields)
{
    const std::size_t fit = OscillatorRows::BATCH_FIELDS / (fields == 0 ? 1 : fields);
    return fit == 0 ? 1 : fit < OscillatorRows::BATCH_ROWS ? fit : OscillatorRows::BATCH_ROWS;
}

OscillatorRows::OscillatorRows(const Options& options, const ColumnLayout& layout,
                               const InputName& source, CsvOutput& output)
    : options_(options), layout_(layout), source_(source), output_(output), single_(options.period)
{
}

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
    field("oscillator");
    output_.endRow();
}

void OscillatorRows::fail(const Record& row, const std::string& what) const
{
    throw InputError(source_.at(row.line, what));
}

std::string OscillatorRows::ofKey(const Record& row) const
{
    return layout_.byKey ? " of key " + quotedForMessage(row.fields[layout_.by]) : "";
}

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
    const auto found = keyed_.try_emplace(std::string(key), options_.period).first;
    Series& series = found->second;
    if (series.key == nullptr) {
        series.key = &found->first;
        series.firstLine = row.line;
    }
    if (last_ != nullptr) {
        last_->next = &series;
    }
    last_ = &series;
    return series;
}

void OscillatorRows::checkTime(const Record& row, Series& series)
{
    if (!timesChosen_) {
        // The first data row says which key columns hold time as ISO 8601 text.
        for (std::size_t key = 0; key < layout_.keys.size(); ++key) {
            const std::string_view cell = row.fields[layout_.keys[key]];
            if (looksLikeIsoTime(cell)) {
                timeColumns_.push_back(key);
                timeForms_.emplace_back();
                timeForm(cell, timeForms_.back());
            }
        }
        timesChosen_ = true;
    }
    if (timeColumns_.empty()) {
        return;
    }
    std::string& time = time_;  // kept, so that its capacity serves every row
    time.clear();
    for (std::size_t column = 0; column < timeColumns_.size(); ++column) {
        const std::size_t key = timeColumns_[column];
        const std::string_view cell = row.fields[layout_.keys[key]];
        if (!looksLikeIsoTime(cell)) {
            fail(row, "column " + quotedForMessage(layout_.keyNames[key]) + " holds " +
                          quotedForMessage(cell) +
                          ", not a time written as ISO 8601 as in the first row: the order of "
                          "each key's rows cannot be checked");
        }
        timeForm(cell, form_);
        if (form_ != timeForms_[column]) {
            fail(row, "column " + quotedForMessage(layout_.keyNames[key]) + " holds " +
                          quotedForMessage(cell) + ", a time of another form than the first " +
                          "row's (its zone, the T or space before the clock, or a fraction): " +
                          "times of one form only order as text as they do in time");
        }
        time.append(trimmed(cell)).push_back('\0');
    }
    if (series.bars > 0 || !series.time.empty()) {
        const auto shown = [](const std::string& joined) {
            std::string text = joined.substr(0, joined.size() - 1);
            for (char& c : text) {
                c = c == '\0' ? ' ' : c;
            }
            return quotedForMessage(text);
        };
        if (time == series.time) {
            fail(row, "key " + quotedForMessage(row.fields[layout_.by]) + " has a second row at " +
                          shown(time) + " (the first on line " + std::to_string(series.timeLine) +
                          ")");
        }
        if (time < series.time) {
            fail(row, "key " + quotedForMessage(row.fields[layout_.by]) +
                          " goes back in time: " + shown(time) + " after " + shown(series.time) +
                          " on line " + std::to_string(series.timeLine) +
                          " (sort the file by key then time, or by time then key)");
        }
    }
    series.time.assign(time);  // into the series' own capacity after its first row
    series.timeLine = row.line;
}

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
        fail(row, what + " (--missing=carry, keep or skip accepts missing values)");
    }
    if (options_.missing == MissingValues::carry && series.bars == 0) {
        fail(row, what + " at the first bar" + ofKey(row) + ": there is no earlier value to carry");
    }
    firstMissingLine_ = missing_ == 0 ? row.line : firstMissingLine_;
    ++missing_;
    if (options_.missing == MissingValues::carry) {
        return {series.oneBack, false, nullptr};
    }
    return {std::numeric_limits<float>::quiet_NaN(), options_.missing == MissingValues::skip,
            nullptr};
}

// Says once where the oscillator turns NaN and why, as the value that makes it so is read, and
// once of an infinity the warm-up takes in. The bars follow from how the library treats them:
// a NaN value makes every output NaN from its bar (or the first output bar) on; an infinite
// difference (of an infinity, at its bar and DIFFERENCE_LAG bars later, or of two finite
// values too far apart) makes its bar's output NaN, and every later one, if that bar has an
// output, and otherwise only sets to 0 the normalised difference of each bar whose window
// holds it.
void OscillatorRows::noteNonFinite(const Record& row, const Pending& pending, float oscillator)
{
    const float value = pending.reading.value;
    const std::uint64_t bar = pending.bar;
    std::string what;
    std::uint64_t nanFrom = 0;  // 0: no output is NaN for it
    if (std::isnan(value)) {
        what = "a missing value kept as NaN enters the series";
        nanFrom = bar < FIRST_OUTPUT_BAR ? FIRST_OUTPUT_BAR : bar;
    } else if (std::isinf(value)) {
        what = std::string(value > 0 ? "infinity" : "minus infinity") + " enters the series";
        nanFrom = bar >= FIRST_OUTPUT_BAR                    ? bar
                  : bar + DIFFERENCE_LAG >= FIRST_OUTPUT_BAR ? bar + DIFFERENCE_LAG
                                                             : 0;
    } else if (bar >= DIFFERENCE_LAG && std::isfinite(pending.twoBack) &&
               std::isinf(value - pending.twoBack)) {
        what = "the two-bar difference";
        nanFrom = bar >= FIRST_OUTPUT_BAR ? bar : 0;
    } else {
        if (!noticedNaN_ && bar >= FIRST_OUTPUT_BAR && std::isnan(oscillator)) {
            notice("warning: " +
                   source_.at(row.line, "the oscillator" + ofKey(row) + " is NaN from bar " +
                                            std::to_string(bar) + " on"));
            noticedNaN_ = true;
        }
        return;
    }
    const bool difference = std::isfinite(value);
    const std::string event = what + ofKey(row) + " at bar " + std::to_string(bar) +
                              (difference ? " is beyond the 32-bit float range" : "");
    if (nanFrom > 0 && !noticedNaN_) {
        notice("warning: " + source_.at(row.line, event + ": every oscillator value from bar " +
                                                      std::to_string(nanFrom) + " on is NaN"));
        noticedNaN_ = true;
    } else if (nanFrom == 0 && !noticedAbsorbed_) {
        notice("warning: " +
               source_.at(row.line, event + ", inside the warm-up: each bar whose window holds " +
                                        (difference ? "it" : "its differences") +
                                        " has a normalised difference of 0, and no oscillator "
                                        "value is NaN for it"));
        noticedAbsorbed_ = true;
    }
}

void OscillatorRows::writeRow(const Record& row, const Pending& pending, const float* oscillator,
                              bool bar)
{
    char* at = output_.reserve(ROW_NUMBERS_CHARS);
    if (layout_.keys.empty()) {
        if (bar) {
            // Rows are written in order, so the series' next number is this bar's.
            at = pending.series->nextWritten.write(at);
            ++pending.series->nextWritten;
        }
        *at++ = ',';
    }
    if (!layout_.keys.empty() || (layout_.byKey && !layout_.byIsPassed)) {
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
        at = output_.reserve(ROW_NUMBERS_CHARS);
    }
    const Reading& reading = pending.reading;
    at = reading.written != nullptr ? writeNumber(reading.value, *reading.written, at)
                                    : writeNumber(reading.value, at);
    *at++ = ',';
    if (oscillator != nullptr) {
        at = writeNumber(*oscillator, at);
    }
    *at++ = '\n';
    output_.endRow(at);
}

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
            if (layout_.byKey) {
                checkTime(row, series);
            }
            Pending& pending = pending_[read];
            pending.series = &series;
            pending.reading = valueOf(row, series, decimals_[read]);
            pending.bar = series.bars;
            pending.twoBack = series.twoBack;
            if (pending.reading.skipped) {
                continue;
            }
            if (runs_.empty() || runs_.back().series != &series) {
                runs_.push_back({&series, bars, 0});
            }
            ++runs_.back().count;
            values_[bars++] = pending.reading.value;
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
        if (run.count == 1) {
            results_[run.first] = run.series->stream.update(values_[run.first]);
        } else {
            run.series->stream.updateMany(values_.data() + run.first, run.count,
                                          results_.data() + run.first);
        }
    }
}

void OscillatorRows::add(const Record* rows, std::size_t count)
{
    if (pending_.size() < count) {
        pending_.resize(count);
        decimals_.resize(count);
        values_.resize(count);
        results_.resize(count);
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
            writeRow(rows[at], pending, nullptr, false);
            continue;
        }
        const float oscillator = results_[bar++];
        const float value = pending.reading.value;
        // Finite values, difference and oscillator leave noteNonFinite nothing to say.
        const bool allFinite = std::isfinite(value) && std::isfinite(oscillator) &&
                               std::isfinite(value - pending.twoBack);
        if (!noticedNaN_ && !allFinite) {
            noteNonFinite(rows[at], pending, oscillator);
        }
        writeRow(rows[at], pending, pending.bar >= FIRST_OUTPUT_BAR ? &oscillator : nullptr, true);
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
                                 : options_.missing == MissingValues::keep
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
