// The calls behind kestrafin_stream (R/stream.R): kestrafin::Stream behind an external pointer,
// beside a record in a raw vector that R serializes. An external pointer comes back from
// serialize() as a null one; the first call that finds it null restores the stream from the
// record. The record is a saved state (Stream::save's bytes) and a journal of the bars committed
// since, each value's float bits: a bar costs an append, and a full journal one save(), so that
// updates do not pay a save (a CRC over 460 bytes) each. Replaying the journal gives the very
// stream, since update is a function of the state and the value. Values become floats as in a
// whole call; outputs are doubles holding the float bits, NA for the warm-up bars and, for a
// stream made with Missing::skip, for a missing value. The policy is the stream's own, so that
// it travels with the saved state.

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include <Rcpp.h>

#include "kestrafin/stream.hpp"

namespace {

using kestrafin::Missing;
using kestrafin::Stream;

// The bars a record's journal holds before the record is saved afresh.
constexpr std::size_t JOURNAL_BARS = 64;
// The record: the saved state, the journal's count (4 bytes) and its values (4 bytes each).
constexpr std::size_t COUNT_AT = Stream::SAVED_BYTES;
constexpr std::size_t JOURNAL_AT = COUNT_AT + sizeof(std::uint32_t);
constexpr std::size_t RECORD_BYTES = JOURNAL_AT + JOURNAL_BARS * sizeof(float);

void deleteStream(SEXP pointer)
{
    delete static_cast<Stream*>(R_ExternalPtrAddr(pointer));
    R_ClearExternalPtr(pointer);
}

SEXP pointerTo(const Stream& stream)
{
    Rcpp::Shield<SEXP> pointer(R_MakeExternalPtr(new Stream(stream), R_NilValue, R_NilValue));
    R_RegisterCFinalizerEx(pointer, deleteStream, TRUE);
    return pointer;
}

Stream restoredFrom(SEXP bytes)
{
    if (TYPEOF(bytes) != RAWSXP) {
        Rcpp::stop("a saved stream is a raw vector; got %s", Rf_type2char(TYPEOF(bytes)));
    }
    return Stream::restore(RAW(bytes), static_cast<std::size_t>(XLENGTH(bytes)));
}

std::uint32_t journalled(SEXP record)
{
    std::uint32_t count;
    std::memcpy(&count, RAW(record) + COUNT_AT, sizeof count);
    return count;
}

void setJournalled(SEXP record, std::uint32_t count)
{
    std::memcpy(RAW(record) + COUNT_AT, &count, sizeof count);
}

// Starts the record afresh from the stream's state, with an empty journal.
void saveRecord(const Stream& stream, SEXP record)
{
    const std::vector<std::uint8_t> saved = stream.save();
    std::memcpy(RAW(record), saved.data(), saved.size());
    setJournalled(record, 0);
}

// Notes the values just committed in the record: in the journal while it has room, else by
// saving the record afresh.
void journal(const Stream& stream, SEXP record, const std::vector<float>& committed)
{
    const std::uint32_t count = journalled(record);
    if (count + committed.size() > JOURNAL_BARS) {
        saveRecord(stream, record);
        return;
    }
    if (!committed.empty()) {
        std::memcpy(RAW(record) + JOURNAL_AT + count * sizeof(float), committed.data(),
                    committed.size() * sizeof(float));
    }
    setJournalled(record, count + static_cast<std::uint32_t>(committed.size()));
}

void checkRecord(SEXP record)
{
    if (TYPEOF(record) != RAWSXP || static_cast<std::size_t>(XLENGTH(record)) != RECORD_BYTES ||
        journalled(record) > JOURNAL_BARS) {
        Rcpp::stop("not a kestrafin stream's record (%d bytes)", static_cast<int>(RECORD_BYTES));
    }
}

// The stream behind pointer, restored from its record first if the pointer came back from
// serialize().
Stream& live(SEXP pointer, SEXP record)
{
    if (TYPEOF(pointer) != EXTPTRSXP) {
        Rcpp::stop("not a kestrafin stream's pointer");
    }
    if (R_ExternalPtrAddr(pointer) == nullptr) {
        checkRecord(record);
        Stream restored = Stream::restore(RAW(record), Stream::SAVED_BYTES);
        for (std::uint32_t at = 0; at < journalled(record); ++at) {
            float value;
            std::memcpy(&value, RAW(record) + JOURNAL_AT + at * sizeof(float), sizeof value);
            restored.update(value);
        }
        R_SetExternalPtrAddr(pointer, new Stream(restored));
        R_RegisterCFinalizerEx(pointer, deleteStream, TRUE);
    }
    return *static_cast<Stream*>(R_ExternalPtrAddr(pointer));
}

float hostValue(double value)
{
    return std::isnan(value) ? std::numeric_limits<float>::quiet_NaN() : static_cast<float>(value);
}

// R's numbers (double or integer, NA_integer_ a NaN) as doubles.
std::vector<double> numbersOf(SEXP values)
{
    const R_xlen_t count = XLENGTH(values);
    std::vector<double> numbers(static_cast<std::size_t>(count));
    for (R_xlen_t at = 0; at < count; ++at) {
        if (TYPEOF(values) == REALSXP) {
            numbers[at] = REAL(values)[at];
        } else {
            const int value = INTEGER(values)[at];
            numbers[at] = value == NA_INTEGER ? R_NaN : value;
        }
    }
    return numbers;
}

// Whether value is no bar for stream: a missing value, which a skipping stream passes over.
bool passedOver(const Stream& stream, double value)
{
    return stream.missing() == Missing::skip && std::isnan(value);
}

// What R gets for the output of the stream's bar number bar.
double outputOf(std::uint64_t bar, float output)
{
    return bar < KESTRAFIN_FIRST_OUTPUT_BAR ? NA_REAL : static_cast<double>(output);
}

}  // namespace

// A stream of period (checked by R) warmed from history (NULL for none).
// [[Rcpp::export(rng = false)]]
SEXP stream_new(int period, SEXP history, bool skip)
{
    std::vector<float> values;
    if (!Rf_isNull(history)) {
        for (const double value : numbersOf(history)) {
            values.push_back(hostValue(value));
        }
    }
    return pointerTo(Stream::fromHistory(values.data(), values.size(), period, nullptr,
                                         skip ? Missing::skip : Missing::propagate));
}

// [[Rcpp::export(rng = false)]]
Rcpp::NumericVector stream_update(SEXP pointer, SEXP record, SEXP values)
{
    Stream& stream = live(pointer, record);
    checkRecord(record);
    const std::vector<double> numbers = numbersOf(values);
    Rcpp::NumericVector outputs(numbers.size());
    std::vector<float> committed;
    committed.reserve(numbers.size());
    for (std::size_t at = 0; at < numbers.size(); ++at) {
        if (passedOver(stream, numbers[at])) {
            outputs[at] = NA_REAL;
        } else {
            const std::uint64_t bar = stream.bars();
            committed.push_back(hostValue(numbers[at]));
            outputs[at] = outputOf(bar, stream.update(committed.back()));
        }
    }
    journal(stream, record, committed);
    return outputs;
}

// [[Rcpp::export(rng = false)]]
Rcpp::NumericVector stream_peek(SEXP pointer, SEXP record, SEXP values)
{
    const Stream& stream = live(pointer, record);
    const std::vector<double> numbers = numbersOf(values);
    Rcpp::NumericVector outputs(numbers.size());
    for (std::size_t at = 0; at < numbers.size(); ++at) {
        outputs[at] = passedOver(stream, numbers[at])
                          ? NA_REAL
                          : outputOf(stream.bars(), stream.peek(hostValue(numbers[at])));
    }
    return outputs;
}

// [[Rcpp::export(rng = false)]]
double stream_bars(SEXP pointer, SEXP record)
{
    return static_cast<double>(live(pointer, record).bars());
}

// [[Rcpp::export(rng = false)]]
int stream_period(SEXP pointer, SEXP record) { return live(pointer, record).period(); }

// Whether the stream passes over missing values (Missing::skip).
// [[Rcpp::export(rng = false)]]
bool stream_skips(SEXP pointer, SEXP record)
{
    return live(pointer, record).missing() == Missing::skip;
}

// [[Rcpp::export(rng = false)]]
Rcpp::RawVector stream_save(SEXP pointer, SEXP record)
{
    const std::vector<std::uint8_t> saved = live(pointer, record).save();
    return Rcpp::RawVector(saved.begin(), saved.end());
}

// [[Rcpp::export(rng = false)]]
SEXP stream_copy(SEXP pointer, SEXP record) { return pointerTo(live(pointer, record)); }

// A fresh record of the stream behind a live pointer.
// [[Rcpp::export(rng = false)]]
Rcpp::RawVector stream_record(SEXP pointer)
{
    Rcpp::RawVector record(RECORD_BYTES);
    saveRecord(live(pointer, R_NilValue), record);
    return record;
}

// A stream from bytes that save() wrote; an error saying what is wrong for any others.
// [[Rcpp::export(rng = false)]]
SEXP stream_restore(SEXP bytes) { return pointerTo(restoredFrom(bytes)); }
