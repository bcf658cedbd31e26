// The call behind oscillator(x, by = , order = ): a long panel, one value a row, through the
// library's panel call. The keys are read where R holds them: a factor's codes as they are, and
// as identifiers that the library numbers, strings by their address in R's cache of strings (one
// address a text where they all share one encoding; others numbered by R's match()), integers and
// bit64's integer64. Arguments arrive checked by R/panel.R: no NA in order nor (but for factors
// and strings, checked as they are read) in by, order numbers as R stores them (doubles, or
// integers).

#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include <Rcpp.h>

#include "kestrafin/batch.hpp"
#include "library_calls.h"

namespace {

using kestrafin::BatchOutcome;
using kestrafin::BatchStatus;
using kestrafin::Element;
using kestrafin::KeyElement;
using kestrafin::OrderElement;
using kestrafin::PanelResults;
using kestrafin::PanelSweepResults;
using kestrafin::PanelView;
using kestrafin::ResultElement;

// Where the keys are, as the library reads them, and what owns them.
struct Keys {
    const void* data = nullptr;
    KeyElement element = KeyElement::code32;
    std::ptrdiff_t stride = 0;
    std::size_t count = 0;
    Rcpp::IntegerVector matched;  // keys numbered by R's match()
};

// Rows a task of the look for new strings takes.
constexpr std::size_t LOOK_ROWS = std::size_t{1} << 16;

// The rows, in order, whose string is neither the row before's nor the row a date before's
// (rows a date), found on up to threads of the library's threads (reads of the rows' addresses
// only: no R call is made from them); false where some chunk of rows holds more than one in 16,
// which the caller's own pass then looks at as fast.
bool rowsOfNewStrings(const SEXP* strings, std::size_t rows, std::size_t date, int threads,
                      std::vector<std::size_t>& found)
{
    const std::size_t chunks = (rows + LOOK_ROWS - 1) / LOOK_ROWS;
    std::vector<std::vector<std::size_t>> byChunk(chunks);
    std::atomic<bool> many{false};
    kestrafin::runTasks(
        chunks, static_cast<unsigned>(threads), [&](std::size_t chunk, std::size_t) {
            if (many.load(std::memory_order_relaxed)) {
                return;
            }
            std::vector<std::size_t>& mine = byChunk[chunk];
            const std::size_t end = std::min(rows, (chunk + 1) * LOOK_ROWS);
            for (std::size_t row = chunk * LOOK_ROWS; row < end; ++row) {
                const bool known = (row >= 1 && strings[row] == strings[row - 1]) ||
                                   (row >= date && strings[row] == strings[row - date]);
                if (!known) {
                    if (mine.size() == LOOK_ROWS / 16) {
                        many.store(true, std::memory_order_relaxed);
                        return;
                    }
                    mine.push_back(row);
                }
            }
        });
    if (many.load()) {
        return false;
    }
    for (const std::vector<std::size_t>& chunk : byChunk) {
        found.insert(found.end(), chunk.begin(), chunk.end());
    }
    return true;
}

// Strings in the rows (the address of each in R's cache of strings): stops at the first NA;
// whether every string shares the first's encoding mark, so that one text is one address. A row
// whose string is that of the row before, or of the row a date before (where the first row's
// string comes again, a date of rows later), or one seen lately, holds a string already looked
// at: each string is looked at at its first row, the rest compared only (on threads, up to
// threads of them).
bool oneMarkEach(const SEXP* strings, std::size_t rows, int threads)
{
    if (rows == 0) {
        return true;
    }
    // Rows a date: to the first row's string's next row within the first 2^20, or 1.
    const std::size_t most = std::min<std::size_t>(rows, std::size_t{1} << 20);
    std::size_t date = 1;
    while (date < most && strings[date] != strings[0]) {
        ++date;
    }
    date = date == most ? 1 : date;
    // Strings seen lately, by their addresses' bits mixed.
    constexpr unsigned keptBits = 14;
    std::vector<SEXP> seen(std::size_t{1} << keptBits, nullptr);
    const cetype_t first = Rf_getCharCE(strings[0]);
    bool oneMark = true;
    const auto look = [&](std::size_t row) {
        const SEXP string = strings[row];
        const auto address = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(string));
        SEXP& slot = seen[(address * 0x9E3779B97F4A7C15U) >> (64 - keptBits)];
        if (slot == string) {
            return;
        }
        slot = string;
        if (string == NA_STRING) {
            Rcpp::stop("by is missing (NA) at row %.0f", static_cast<double>(row + 1));
        }
        oneMark = oneMark && Rf_getCharCE(string) == first;
    };
    std::vector<std::size_t> rowsToLook;
    if (rowsOfNewStrings(strings, rows, date, threads, rowsToLook)) {
        for (const std::size_t row : rowsToLook) {
            look(row);
        }
        return oneMark;
    }
    for (std::size_t row = 0; row < rows; ++row) {
        if ((row >= 1 && strings[row] == strings[row - 1]) ||
            (row >= date && strings[row] == strings[row - date])) {
            continue;
        }
        look(row);
    }
    return oneMark;
}

// kind: "factor", "strings", "integer64" or "integer".
Keys keysOf(SEXP by, const std::string& kind, int levels, int threads)
{
    Keys keys;
    const auto rows = static_cast<std::size_t>(XLENGTH(by));
    if (kind == "factor") {
        // Codes 1 to levels: key 0 has no rows.
        keys.data = INTEGER(by);
        keys.element = KeyElement::code32;
        keys.stride = sizeof(int);
        keys.count = static_cast<std::size_t>(levels) + 1;
    } else if (kind == "strings") {
        // Where every string shares one encoding mark, each text has one address in R's cache
        // of strings: the addresses are the library's identifiers, read where R holds them. Of
        // several marks the same text may be held twice, which R's match() unites.
        const SEXP* const strings = STRING_PTR_RO(by);
        if (oneMarkEach(strings, rows, threads)) {
            keys.data = strings;
            keys.element = sizeof(SEXP) == sizeof(std::int64_t) ? KeyElement::identifier64
                                                                : KeyElement::identifier32;
            keys.stride = sizeof(SEXP);
        } else {
            const Rcpp::Environment base = Rcpp::Environment::base_env();
            const Rcpp::Function match = base["match"];
            const Rcpp::Function unique = base["unique"];
            keys.matched = match(by, unique(by));
            keys.data = keys.matched.begin();
            keys.element = KeyElement::code32;
            keys.stride = sizeof(int);
            keys.count = static_cast<std::size_t>(Rcpp::max(keys.matched)) + 1;  // key 0: no rows
        }
    } else if (kind == "integer64") {
        keys.data = REAL(by);  // bit64's integer64: int64 bits in a double's storage
        keys.element = KeyElement::identifier64;
        keys.stride = sizeof(double);
    } else {
        // Integers numbered by the library, read where R holds them.
        static_assert(sizeof(int) == sizeof(std::int32_t), "R's integers are 32 bits");
        keys.data = INTEGER(by);
        keys.element = KeyElement::identifier32;
        keys.stride = sizeof(int);
    }
    return keys;
}

// Row row's key as a message shows it.
std::string keyText(SEXP by, const std::string& kind, R_xlen_t row)
{
    if (kind == "strings") {
        return std::string("\"") + Rf_translateCharUTF8(STRING_ELT(by, row)) + "\"";
    }
    if (kind == "integer64") {
        std::int64_t value;
        std::memcpy(&value, REAL(by) + row, sizeof value);
        return std::to_string(value);
    }
    if (kind == "factor") {
        SEXP levels = Rf_getAttrib(by, R_LevelsSymbol);
        return std::string("\"") + Rf_translateCharUTF8(STRING_ELT(levels, INTEGER(by)[row] - 1)) +
               "\"";
    }
    return std::to_string(INTEGER(by)[row]);
}

}  // namespace

// The first row (from 1) of a missing value of a vector of doubles or integers, whatever its
// class, or 0: anyNA() of a classed vector (a Date) calls its is.na() method, which allocates
// a flag a row. The rows are read on up to threads of the library's threads (0: every
// processor), a chunk a task (reads only: no R call is made from them).
// [[Rcpp::export(rng = false)]]
double first_missing(SEXP values, int threads)
{
    constexpr std::size_t chunkRows = std::size_t{1} << 16;
    const auto rows = static_cast<std::size_t>(XLENGTH(values));
    const bool reals = TYPEOF(values) == REALSXP;
    if (!reals && TYPEOF(values) != INTSXP) {
        return 0;
    }
    const double* const doubles = reals ? REAL(values) : nullptr;
    const int* const integers = reals ? nullptr : INTEGER(values);
    const auto missingAt = [&](std::size_t row) {
        return reals ? std::isnan(doubles[row]) : integers[row] == NA_INTEGER;
    };
    std::atomic<std::size_t> first{rows};
    const auto tasks = (rows + chunkRows - 1) / chunkRows;
    kestrafin::runTasks(tasks, static_cast<unsigned>(threads), [&](std::size_t chunk, std::size_t) {
        const std::size_t begin = chunk * chunkRows;
        const std::size_t end = std::min(rows, begin + chunkRows);
        if (begin >= first.load(std::memory_order_relaxed)) {
            return;
        }
        bool found = false;  // without branches, so that it runs a vector at a time
        if (reals) {
            for (std::size_t row = begin; row < end; ++row) {
                found |= std::isnan(doubles[row]);
            }
        } else {
            for (std::size_t row = begin; row < end; ++row) {
                found |= integers[row] == NA_INTEGER;
            }
        }
        if (!found) {
            return;
        }
        std::size_t at = begin;
        while (!missingAt(at)) {
            ++at;
        }
        std::size_t seen = first.load();
        while (at < seen && !first.compare_exchange_weak(seen, at)) {
        }
    });
    return first.load() < rows ? static_cast<double>(first.load() + 1) : 0;
}

// x's rows as a panel keyed by by (kind as keysOf takes it; keyText shows original's keys in
// messages), ordered by order (NULL, doubles or integers) within each key. One period: a result
// with x's attributes; several (checked by R/oscillator.R: whole, from 1 up, none twice): a rows x
// periods matrix of doubles, column j for periods[j], through the library's panel sweep.
// [[Rcpp::export(rng = false)]]
SEXP run_panel(SEXP x, SEXP by, const std::string& kind, int levels, SEXP original, SEXP order,
               const Rcpp::IntegerVector& periods, bool skip, int threads)
{
    kestrafin::r::refuseBadLanes();
    const R_xlen_t rows = XLENGTH(x);
    const bool swept = periods.size() > 1;
    Rcpp::Shield<SEXP> values(kestrafin::r::readable(x));
    Keys keys;
    std::int8_t oneKey = 0;
    if (by == R_NilValue) {
        keys.data = &oneKey;  // every row the one key's: a stride of none
        keys.element = KeyElement::code8;
        keys.count = 1;
    } else {
        keys = keysOf(by, kind, levels, threads);
    }
    if (swept && rows > static_cast<R_xlen_t>(std::numeric_limits<std::int32_t>::max())) {
        Rcpp::stop("x has %.0f rows; a panel of several periods takes at most 2147483647",
                   static_cast<double>(rows));
    }
    Rcpp::Shield<SEXP> result(
        swept ? Rf_allocMatrix(REALSXP, static_cast<int>(rows), static_cast<int>(periods.size()))
              : Rf_allocVector(REALSXP, rows));
    PanelView panel;
    const bool reals = TYPEOF(values) == REALSXP;
    panel.values = reals ? static_cast<const void*>(REAL(values)) : INTEGER(values);
    panel.element = reals ? Element::float64 : Element::int32;
    panel.valueStride = reals ? sizeof(double) : sizeof(int);
    panel.rows = static_cast<std::size_t>(rows);
    panel.keys = keys.data;
    panel.keyElement = keys.element;
    panel.keyStride = keys.stride;
    panel.keyCount = keys.count;
    if (TYPEOF(order) == REALSXP) {
        panel.order = REAL(order);
        panel.orderElement = OrderElement::float64;
        panel.orderStride = sizeof(double);
    } else if (TYPEOF(order) == INTSXP) {
        panel.order = INTEGER(order);
        panel.orderElement = OrderElement::int32;
        panel.orderStride = sizeof(int);
    }
    BatchOutcome outcome;
    if (swept) {
        PanelSweepResults results;
        results.data = REAL(result);
        results.element = ResultElement::float64;
        results.rowStride = sizeof(double);
        results.periodStride = static_cast<std::ptrdiff_t>(rows) * results.rowStride;
        outcome = kestrafin::oscillatorPanelSweep(panel, periods.begin(),
                                                  static_cast<std::size_t>(periods.size()), results,
                                                  kestrafin::r::optionsFor(skip, threads));
    } else {
        PanelResults results;
        results.data = REAL(result);
        results.element = ResultElement::float64;
        results.stride = sizeof(double);
        outcome = kestrafin::oscillatorPanel(panel, periods[0], results,
                                             kestrafin::r::optionsFor(skip, threads));
    }
    if (outcome.status == BatchStatus::duplicateOrder) {
        const auto first = static_cast<R_xlen_t>(outcome.firstRow);
        const std::string key =
            by == R_NilValue ? std::string() : " of key " + keyText(original, kind, first);
        Rcpp::stop("order: rows %.0f and %.0f%s have the same order value (two bars at one time)",
                   static_cast<double>(first + 1), static_cast<double>(outcome.secondRow + 1), key);
    }
    if (outcome.status == BatchStatus::invalidArgument && by != R_NilValue) {
        const auto row = static_cast<R_xlen_t>(outcome.firstRow);
        if (kind == "factor" && row < rows && INTEGER(by)[row] == NA_INTEGER) {
            Rcpp::stop("by is missing (NA) at row %.0f", static_cast<double>(row + 1));
        }
        Rcpp::stop("by: %s", kestrafin::describe(outcome));
    }
    kestrafin::r::finish(outcome, "the panel (" + std::to_string(rows) + " rows)");
    if (!swept) {
        DUPLICATE_ATTRIB(result, x);
    }
    return result;
}
