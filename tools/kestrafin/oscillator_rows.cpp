#include "oscillator_rows.h"

#include <cmath>
#include <cstdio>
#include <limits>

#include "failure.h"
#include "number_cell.h"

namespace kestrafin::cli {

namespace {

constexpr std::uint64_t FIRST_OUTPUT_BAR = KESTRAFIN_FIRST_OUTPUT_BAR;

void note(const std::string& line) { std::fputs(("kestrafin: " + line + "\n").c_str(), stderr); }

}  // namespace

OscillatorRows::OscillatorRows(const Options& options, const ColumnLayout& layout,
                               std::string source, CsvOutput& output)
    : options_(options),
      layout_(layout),
      source_(std::move(source)),
      output_(output),
      stream_(options.period)
{
}

void OscillatorRows::writeHeader()
{
    if (layout_.keys.empty()) {
        output_.text("bar");
    }
    for (std::size_t key = 0; key < layout_.keyNames.size(); ++key) {
        if (key > 0) {
            output_.comma();
        }
        output_.text(layout_.keyNames[key]);
    }
    output_.comma();
    output_.text("value");
    output_.comma();
    output_.text("oscillator");
    output_.endRow();
}

void OscillatorRows::fail(const Record& row, const std::string& what) const
{
    throw InputError(source_ + ":" + std::to_string(row.line) + ": " + what);
}

float OscillatorRows::valueOf(const Record& row)
{
    if (row.fields.size() != layout_.fields) {
        // In a column of one number a row, 49,81 is a decimal comma far more often than two
        // fields.
        const std::string end =
            layout_.fields == 1 && options_.separator == ',' && !options_.decimalComma
                ? "; for numbers written with a decimal comma use --decimal-comma)"
                : ")";
        if (layout_.oneNumberALine) {
            fail(row, "expected one number, found " + quotedForMessage(row.text) + " (" +
                          plural(row.fields.size(), "field", "fields") + end);
        }
        fail(row, "the row has " + plural(row.fields.size(), "field", "fields") + ", the " +
                      (layout_.firstIsHeader ? "header has " : "first row has ") +
                      std::to_string(layout_.fields) +
                      " (a value containing the separator must be quoted" + end);
    }
    const std::string_view field = row.fields[layout_.value];
    Cell cell = readCell(field, options_.decimalComma);
    if (cell.kind == CellKind::number) {
        return cell.value;
    }
    const std::string in = layout_.valueName.empty() ? "" : layout_.valueName + ": ";
    if (cell.kind != CellKind::missing) {
        fail(row, in + cell.problem);
    }
    const std::string what = field.find_first_not_of(" \t") == std::string_view::npos
                                 ? in + "an empty cell"
                                 : in + "a missing value " + quotedForMessage(field);
    if (options_.missing == MissingValues::error) {
        fail(row, what + " (--missing=carry or --missing=keep accepts missing values)");
    }
    if (options_.missing == MissingValues::carry && bars_ == 0) {
        fail(row, what + " at the first bar: there is no earlier value to carry");
    }
    firstMissingLine_ = missing_ == 0 ? row.line : firstMissingLine_;
    ++missing_;
    return options_.missing == MissingValues::carry ? previous_
                                                    : std::numeric_limits<float>::quiet_NaN();
}

void OscillatorRows::warnOnce(const Record& row, float value, float oscillator)
{
    const std::uint64_t bar = bars_;
    if (std::isfinite(value) && !std::isnan(oscillator)) {
        return;
    }
    const std::string where = source_ + ":" + std::to_string(row.line) + ": ";
    const std::string from =
        "bar " + std::to_string(bar < FIRST_OUTPUT_BAR ? FIRST_OUTPUT_BAR : bar);
    if (!std::isfinite(value)) {
        const std::string what = std::isnan(value) ? "a missing value kept as NaN"
                                 : value > 0       ? "infinity"
                                                   : "minus infinity";
        note("warning: " + where + what + " enters the series at bar " + std::to_string(bar) +
             ": every oscillator value from " + from + " on is NaN");
        warnedOfNaN_ = true;
    } else if (bar >= FIRST_OUTPUT_BAR && std::isnan(oscillator)) {
        note("warning: " + where + "the two-bar difference at bar " + std::to_string(bar) +
             " is beyond the 32-bit float range: every oscillator value from " + from +
             " on is NaN");
        warnedOfNaN_ = true;
    }
}

void OscillatorRows::add(const Record& row)
{
    const float value = valueOf(row);
    const float oscillator = stream_.update(value);
    if (!warnedOfNaN_) {
        warnOnce(row, value, oscillator);
    }
    if (layout_.keys.empty()) {
        output_.count(bars_);
    }
    for (std::size_t key = 0; key < layout_.keys.size(); ++key) {
        if (key > 0) {
            output_.comma();
        }
        output_.text(row.fields[layout_.keys[key]]);
    }
    output_.comma();
    output_.number(value);
    output_.comma();
    if (bars_ >= FIRST_OUTPUT_BAR) {
        output_.number(oscillator);
    }
    output_.endRow();
    previous_ = value;
    ++bars_;
}

void OscillatorRows::reportAtEnd(const CsvReader& reader) const
{
    if (missing_ > 0) {
        note(plural(missing_, "missing value", "missing values") + " in " +
             (layout_.valueName.empty() ? "the series" : layout_.valueName) + " (the first at " +
             source_ + ":" + std::to_string(firstMissingLine_) + ") " +
             (options_.missing == MissingValues::carry ? "carried from the previous bar"
                                                       : "kept as NaN"));
    }
    if (reader.blankLinesSkipped() > 0) {
        note(plural(reader.blankLinesSkipped(), "blank line", "blank lines") +
             " skipped (the first at " + source_ + ":" +
             std::to_string(reader.firstBlankLineSkipped()) + "): a blank line is not a bar");
    }
    if (bars_ <= FIRST_OUTPUT_BAR) {
        note("the series has " + plural(bars_, "bar", "bars") +
             "; the oscillator's first value needs " + std::to_string(FIRST_OUTPUT_BAR + 1) +
             " (a warm-up of " + std::to_string(FIRST_OUTPUT_BAR) + " bars)");
    }
}

}  // namespace kestrafin::cli
