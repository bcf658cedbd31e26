// The calls behind kestrafin_stream (R/stream.R): kestrafin::Stream behind an external pointer,
// beside a record in a raw vector that R serializes. An external pointer comes back from
// serialize() as a null one; the first call that finds it null restores the stream from the
// record. The record is a saved state (Stream::save's bytes) and a journal of the bars committed
// since, each value's float bits: a bar costs an append, and a full journal one save(), so that
// updates do not pay a save each. Replaying the journal gives the very stream, since update is a
// function of the state and the value. One checksum covers the whole record, the journal's count
// and values with the state, so that no changed byte restores another stream. Values become
// floats as in a whole call; outputs are doubles holding the float bits, NA for the warm-up bars
// and, for a stream made with Missing::skip, for a missing value. The policy is the stream's
// own, so that it travels with the saved state.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include <Rcpp.h>

#include "kestrafin/stream.hpp"
#include "library_calls.h"
#include "record_checksum.h"

namespace {

using kestrafin::Missing;
using kestrafin::Stream;
using kestrafin::r::CHECKSUM_START;
using kestrafin::r::extendChecksum;
using kestrafin::r::finishedChecksum;

// The bars a record's journal holds before the record is saved afresh.
constexpr std::size_t JOURNAL_BARS = 64;
// The record, each field little-endian: the saved state; the journal's count (4 bytes) and its
// values (4 bytes each, zero past the count); the checksum's register after the state and the
// journalled values (4 bytes, so that an append extends it); the CRC-32 of the state, the
// journalled values and then the count (4 bytes). A restore checks every byte.
constexpr std::size_t COUNT_AT = Stream::SAVED_BYTES;
constexpr std::size_t JOURNAL_AT = COUNT_AT + 4;
constexpr std::size_t RUNNING_AT = JOURNAL_AT + JOURNAL_BARS * 4;
constexpr std::size_t CHECKSUM_AT = RUNNING_AT + 4;
constexpr std::size_t RECORD_BYTES = CHECKSUM_AT + 4;

// Values converted and run a chunk at a time, so that a long vector needs no float copy of its
// own: 64 KiB of floats.
constexpr std::size_t CHUNK_BARS = 16384;

std::uint32_t wordAt(SEXP record, std::size_t at)
{
    const Rbyte* const bytes = RAW(record) + at;
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

void setWordAt(SEXP record, std::size_t at, std::uint32_t word)
{
    Rbyte* const bytes = RAW(record) + at;
    for (int byte = 0; byte < 4; ++byte) {
        bytes[byte] = static_cast<Rbyte>(word >> (8 * byte));
    }
}

std::uint32_t bitsOf(float value)
{
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

float floatOf(std::uint32_t bits)
{
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// The checksum of a record whose register after the state and the journal is running.
std::uint32_t checksumOf(std::uint32_t running, std::uint32_t count)
{
    std::uint8_t countBytes[4];
    for (int byte = 0; byte < 4; ++byte) {
        countBytes[byte] = static_cast<std::uint8_t>(count >> (8 * byte));
    }
    return finishedChecksum(extendChecksum(running, countBytes, sizeof countBytes));
}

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

// Sets the journal's count and the checksum for a register running over the state and the
// journal.
void sealRecord(SEXP record, std::uint32_t running, std::uint32_t count)
{
    setWordAt(record, COUNT_AT, count);
    setWordAt(record, RUNNING_AT, running);
    setWordAt(record, CHECKSUM_AT, checksumOf(running, count));
}

// Starts the record afresh from the stream's state, with an empty journal.
void saveRecord(const Stream& stream, SEXP record)
{
    const std::vector<std::uint8_t> saved = stream.save();
    std::memcpy(RAW(record), saved.data(), saved.size());
    std::memset(RAW(record) + JOURNAL_AT, 0, JOURNAL_BARS * 4);
    sealRecord(record, extendChecksum(CHECKSUM_START, saved.data(), saved.size()), 0);
}

// Notes the values just committed in the record: in the journal while it has room, else by
// saving the record afresh.
void journal(const Stream& stream, SEXP record, const float* committed, std::size_t count)
{
    const std::uint32_t journalled = wordAt(record, COUNT_AT);
    if (journalled + count > JOURNAL_BARS) {
        saveRecord(stream, record);
        return;
    }
    for (std::size_t at = 0; at < count; ++at) {
        setWordAt(record, JOURNAL_AT + (journalled + at) * 4, bitsOf(committed[at]));
    }
    const std::uint32_t running =
        extendChecksum(wordAt(record, RUNNING_AT),
                       RAW(record) + JOURNAL_AT + journalled * std::size_t{4}, count * 4);
    sealRecord(record, running, journalled + static_cast<std::uint32_t>(count));
}

[[noreturn]] void notARecord(const char* fault)
{
    Rcpp::stop("not a kestrafin stream's record (%d bytes with a checksum): %s",
               static_cast<int>(RECORD_BYTES), fault);
}

// The stream a record holds, after checking the whole record.
Stream restoredRecord(SEXP record)
{
    if (TYPEOF(record) != RAWSXP || static_cast<std::size_t>(XLENGTH(record)) != RECORD_BYTES) {
        notARecord("the wrong type or size");
    }
    const std::uint32_t count = wordAt(record, COUNT_AT);
    if (count > JOURNAL_BARS) {
        notARecord("the journal's count is out of range");
    }
    for (std::size_t at = JOURNAL_AT + count * std::size_t{4}; at < RUNNING_AT; ++at) {
        if (RAW(record)[at] != 0) {
            notARecord("the journal holds bytes past its count");
        }
    }
    const std::uint32_t running =
        extendChecksum(extendChecksum(CHECKSUM_START, RAW(record), COUNT_AT),
                       RAW(record) + JOURNAL_AT, count * std::size_t{4});
    if (running != wordAt(record, RUNNING_AT) ||
        checksumOf(running, count) != wordAt(record, CHECKSUM_AT)) {
        notARecord("the checksum does not match");
    }
    Stream restored = Stream::restore(RAW(record), Stream::SAVED_BYTES);
    for (std::uint32_t at = 0; at < count; ++at) {
        restored.update(floatOf(wordAt(record, JOURNAL_AT + at * std::size_t{4})));
    }
    return restored;
}

// The stream behind pointer, restored from its record first if the pointer came back from
// serialize().
Stream& live(SEXP pointer, SEXP record)
{
    if (TYPEOF(pointer) != EXTPTRSXP) {
        Rcpp::stop("not a kestrafin stream's pointer");
    }
    if (R_ExternalPtrAddr(pointer) == nullptr) {
        kestrafin::r::refuseBadLanes();
        R_SetExternalPtrAddr(pointer, new Stream(restoredRecord(record)));
        R_RegisterCFinalizerEx(pointer, deleteStream, TRUE);
    }
    return *static_cast<Stream*>(R_ExternalPtrAddr(pointer));
}

// R's numbers (double, or integer with NA_integer_ missing) as the floats a stream takes, from
// values[first] on, count of them: each rounded once to nearest, any missing value the default
// quiet NaN.
void floatsOf(SEXP values, R_xlen_t first, std::size_t count, float* floats)
{
    constexpr float missing = std::numeric_limits<float>::quiet_NaN();
    if (count == 0) {
        return;
    }
    if (TYPEOF(values) == REALSXP) {
        const double* const reals = REAL(values) + first;
        for (std::size_t at = 0; at < count; ++at) {
            const double value = reals[at];
            floats[at] = value != value ? missing : static_cast<float>(value);
        }
    } else {
        const int* const integers = INTEGER(values) + first;
        for (std::size_t at = 0; at < count; ++at) {
            floats[at] = integers[at] == NA_INTEGER ? missing : static_cast<float>(integers[at]);
        }
    }
}

// Whether value is no bar for stream: a missing value, which a skipping stream passes over.
bool passedOver(const Stream& stream, float value)
{
    return stream.missing() == Missing::skip && std::isnan(value);
}

// What R gets for the output of the stream's bar number bar.
double outputOf(std::uint64_t bar, float output)
{
    return bar < KESTRAFIN_FIRST_OUTPUT_BAR ? NA_REAL : static_cast<double>(output);
}

}  // namespace

// A stream of period (checked by R) warmed from history (NULL for none), a chunk at a time.
// [[Rcpp::export(rng = false)]]
SEXP stream_new(int period, SEXP history, bool skip)
{
    kestrafin::r::refuseBadLanes();
    const Missing missing = skip ? Missing::skip : Missing::propagate;
    const auto count = static_cast<std::size_t>(Rf_isNull(history) != FALSE ? 0 : XLENGTH(history));
    std::vector<float> chunk(std::min(count, CHUNK_BARS));
    std::size_t done = std::min(count, CHUNK_BARS);
    floatsOf(history, 0, done, chunk.data());
    Stream stream = Stream::fromHistory(chunk.data(), done, period, nullptr, missing);
    while (done < count) {
        const std::size_t bars = std::min(count - done, CHUNK_BARS);
        floatsOf(history, static_cast<R_xlen_t>(done), bars, chunk.data());
        stream.updateMany(chunk.data(), bars, nullptr);
        done += bars;
    }
    return pointerTo(stream);
}

// [[Rcpp::export(rng = false)]]
Rcpp::NumericVector stream_update(SEXP pointer, SEXP record, SEXP values)
{
    Stream& stream = live(pointer, record);
    const auto count = static_cast<std::size_t>(XLENGTH(values));
    Rcpp::NumericVector outputs(Rcpp::no_init(static_cast<R_xlen_t>(count)));
    std::vector<float> chunk(std::min(count, CHUNK_BARS));
    std::vector<float> results(chunk.size());
    // The committed values, while they may fit the journal.
    const bool journalled = wordAt(record, COUNT_AT) + count <= JOURNAL_BARS;
    std::vector<float> committed;
    for (std::size_t done = 0; done < count; done += chunk.size()) {
        const std::size_t bars = std::min(count - done, chunk.size());
        floatsOf(values, static_cast<R_xlen_t>(done), bars, chunk.data());
        // Each value's bar: the bars committed before it.
        std::uint64_t bar = stream.bars();
        stream.updateMany(chunk.data(), bars, results.data());
        double* const out = REAL(outputs) + done;
        if (stream.missing() == Missing::skip || journalled) {
            for (std::size_t at = 0; at < bars; ++at) {
                if (passedOver(stream, chunk[at])) {
                    out[at] = NA_REAL;
                } else {
                    out[at] = outputOf(bar++, results[at]);
                    if (journalled) {
                        committed.push_back(chunk[at]);
                    }
                }
            }
        } else {
            // Every value a bar: the warm-up's NA, then each output widened.
            const std::size_t warmUp =
                bar >= KESTRAFIN_FIRST_OUTPUT_BAR
                    ? 0
                    : std::min<std::size_t>(bars, KESTRAFIN_FIRST_OUTPUT_BAR - bar);
            std::fill(out, out + warmUp, NA_REAL);
            for (std::size_t at = warmUp; at < bars; ++at) {
                out[at] = static_cast<double>(results[at]);
            }
        }
    }
    if (journalled) {
        journal(stream, record, committed.data(), committed.size());
    } else {
        saveRecord(stream, record);
    }
    return outputs;
}

// [[Rcpp::export(rng = false)]]
Rcpp::NumericVector stream_peek(SEXP pointer, SEXP record, SEXP values)
{
    const Stream& stream = live(pointer, record);
    const auto count = static_cast<std::size_t>(XLENGTH(values));
    std::vector<float> floats(count);
    floatsOf(values, 0, count, floats.data());
    Rcpp::NumericVector outputs(Rcpp::no_init(static_cast<R_xlen_t>(count)));
    for (std::size_t at = 0; at < count; ++at) {
        outputs[at] = passedOver(stream, floats[at])
                          ? NA_REAL
                          : outputOf(stream.bars(), stream.peek(floats[at]));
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
SEXP stream_restore(SEXP bytes)
{
    kestrafin::r::refuseBadLanes();
    return pointerTo(restoredFrom(bytes));
}
