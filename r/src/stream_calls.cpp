// The calls behind kestrafin_stream (R/stream.R): kestrafin::Stream behind an external pointer,
// beside its saved state in a raw vector that R serializes. An external pointer comes back from
// serialize() as a null one; the first call that finds it null restores the stream from the saved
// state, which every committing call keeps current. Values become floats as in a whole call;
// outputs are doubles holding the float bits, NA for the warm-up bars and, under skip, for a
// missing value.

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include <Rcpp.h>

#include "kestrafin/stream.hpp"

namespace {

using kestrafin::Stream;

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

// The stream behind pointer, restored from state first if the pointer came back from serialize().
Stream& live(SEXP pointer, SEXP state)
{
    if (TYPEOF(pointer) != EXTPTRSXP) {
        Rcpp::stop("not a kestrafin stream's pointer");
    }
    if (R_ExternalPtrAddr(pointer) == nullptr) {
        const Stream restored = restoredFrom(state);
        R_SetExternalPtrAddr(pointer, new Stream(restored));
        R_RegisterCFinalizerEx(pointer, deleteStream, TRUE);
    }
    return *static_cast<Stream*>(R_ExternalPtrAddr(pointer));
}

void keepState(const Stream& stream, SEXP state)
{
    const std::vector<std::uint8_t> saved = stream.save();
    if (TYPEOF(state) != RAWSXP || static_cast<std::size_t>(XLENGTH(state)) != saved.size()) {
        Rcpp::stop("a kestrafin stream's saved state is not %d bytes", static_cast<int>(saved.size()));
    }
    std::memcpy(RAW(state), saved.data(), saved.size());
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
            if (!(skip && std::isnan(value))) {
                values.push_back(hostValue(value));
            }
        }
    }
    return pointerTo(Stream::fromHistory(values.data(), values.size(), period));
}

// [[Rcpp::export(rng = false)]]
Rcpp::NumericVector stream_update(SEXP pointer, SEXP state, SEXP values, bool skip)
{
    Stream& stream = live(pointer, state);
    const std::vector<double> numbers = numbersOf(values);
    Rcpp::NumericVector outputs(numbers.size());
    for (std::size_t at = 0; at < numbers.size(); ++at) {
        if (skip && std::isnan(numbers[at])) {
            outputs[at] = NA_REAL;
        } else {
            const std::uint64_t bar = stream.bars();
            outputs[at] = outputOf(bar, stream.update(hostValue(numbers[at])));
        }
    }
    keepState(stream, state);
    return outputs;
}

// [[Rcpp::export(rng = false)]]
Rcpp::NumericVector stream_peek(SEXP pointer, SEXP state, SEXP values, bool skip)
{
    const Stream& stream = live(pointer, state);
    const std::vector<double> numbers = numbersOf(values);
    Rcpp::NumericVector outputs(numbers.size());
    for (std::size_t at = 0; at < numbers.size(); ++at) {
        outputs[at] = skip && std::isnan(numbers[at])
                          ? NA_REAL
                          : outputOf(stream.bars(), stream.peek(hostValue(numbers[at])));
    }
    return outputs;
}

// [[Rcpp::export(rng = false)]]
double stream_bars(SEXP pointer, SEXP state)
{
    return static_cast<double>(live(pointer, state).bars());
}

// [[Rcpp::export(rng = false)]]
int stream_period(SEXP pointer, SEXP state) { return live(pointer, state).period(); }

// [[Rcpp::export(rng = false)]]
Rcpp::RawVector stream_save(SEXP pointer, SEXP state)
{
    const std::vector<std::uint8_t> saved = live(pointer, state).save();
    return Rcpp::RawVector(saved.begin(), saved.end());
}

// [[Rcpp::export(rng = false)]]
SEXP stream_copy(SEXP pointer, SEXP state) { return pointerTo(live(pointer, state)); }

// A stream from bytes that save() wrote; an error saying what is wrong for any others.
// [[Rcpp::export(rng = false)]]
SEXP stream_restore(SEXP bytes) { return pointerTo(restoredFrom(bytes)); }
