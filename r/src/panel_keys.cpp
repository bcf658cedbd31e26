#include "panel_keys.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace kestrafin::r {

namespace {

using kestrafin::KeyElement;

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

}  // namespace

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

}  // namespace kestrafin::r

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
