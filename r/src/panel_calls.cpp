// The call behind oscillator(x, by = , order = ): a long panel, one value a row, through the
// library's panel call. The keys are numbered where R holds them: a factor's codes as they are,
// strings by their address in R's cache of strings (one address a text where they all share one
// encoding; others numbered by R's match()), integers by the library. Arguments arrive checked
// by R/panel.R: no NA in by or order, order already numbers.

#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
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
    std::vector<std::int64_t> identifiers;  // integers widened, where they were not int64
    std::vector<std::int32_t> codes;        // strings numbered here
};

// Whether the strings are each their text's one address: all of one encoding mark. A run of
// rows of one address is looked at once.
bool oneEncoding(SEXP by)
{
    const R_xlen_t rows = XLENGTH(by);
    if (rows == 0) {
        return true;
    }
    const SEXP* const strings = STRING_PTR_RO(by);
    const cetype_t first = Rf_getCharCE(strings[0]);
    SEXP previous = strings[0];
    for (R_xlen_t row = 1; row < rows; ++row) {
        if (strings[row] != previous) {
            previous = strings[row];
            if (Rf_getCharCE(previous) != first) {
                return false;
            }
        }
    }
    return true;
}

// The strings numbered 0 to K - 1 by address, in order of first appearance: a table of
// addresses open to probing, a run of rows of one address numbered once.
std::vector<std::int32_t> stringCodes(SEXP by, std::size_t* keys)
{
    const auto rows = static_cast<std::size_t>(XLENGTH(by));
    const SEXP* const strings = STRING_PTR_RO(by);
    std::vector<std::int32_t> codes(rows);
    std::size_t slots = 1024;
    std::vector<SEXP> addresses(slots, nullptr);
    std::vector<std::int32_t> slotCodes(slots, 0);
    std::size_t numbered = 0;
    const auto slotOf = [&](SEXP string) {
        std::size_t slot =
            (reinterpret_cast<std::uintptr_t>(string) >> 4) * 0x9E3779B97F4A7C15u >> 20 &
            (slots - 1);
        while (addresses[slot] != nullptr && addresses[slot] != string) {
            slot = (slot + 1) & (slots - 1);
        }
        return slot;
    };
    SEXP previous = nullptr;
    std::int32_t code = 0;
    for (std::size_t row = 0; row < rows; ++row) {
        if (strings[row] != previous) {
            previous = strings[row];
            std::size_t slot = slotOf(previous);
            if (addresses[slot] == nullptr) {
                if (2 * (numbered + 1) > slots) {
                    // Twice the slots, each address placed again.
                    std::vector<SEXP> oldAddresses(slots * 2, nullptr);
                    std::vector<std::int32_t> oldCodes(slots * 2, 0);
                    oldAddresses.swap(addresses);
                    oldCodes.swap(slotCodes);
                    slots *= 2;
                    for (std::size_t at = 0; at < oldAddresses.size(); ++at) {
                        if (oldAddresses[at] != nullptr) {
                            const std::size_t moved = slotOf(oldAddresses[at]);
                            addresses[moved] = oldAddresses[at];
                            slotCodes[moved] = oldCodes[at];
                        }
                    }
                    slot = slotOf(previous);
                }
                addresses[slot] = previous;
                slotCodes[slot] = static_cast<std::int32_t>(numbered++);
            }
            code = slotCodes[slot];
        }
        codes[row] = code;
    }
    *keys = numbered;
    return codes;
}

// kind: "factor", "codes" (1 to levels, from R's match()), "strings", "integer64" or "integer".
Keys keysOf(SEXP by, const std::string& kind, int levels)
{
    Keys keys;
    const R_xlen_t rows = XLENGTH(by);
    if (kind == "factor" || kind == "codes") {
        // Codes 1 to levels: key 0 has no rows.
        keys.data = INTEGER(by);
        keys.element = KeyElement::code32;
        keys.stride = sizeof(int);
        keys.count = static_cast<std::size_t>(levels) + 1;
    } else if (kind == "strings") {
        keys.codes = stringCodes(by, &keys.count);
        keys.data = keys.codes.data();
        keys.element = KeyElement::code32;
        keys.stride = sizeof(std::int32_t);
    } else if (kind == "integer64") {
        keys.data = REAL(by);  // bit64's integer64: int64 bits in a double's storage
        keys.element = KeyElement::identifier64;
        keys.stride = sizeof(double);
    } else {
        const int* const integers = INTEGER(by);
        keys.identifiers.assign(integers, integers + rows);
        keys.data = keys.identifiers.data();
        keys.element = KeyElement::identifier64;
        keys.stride = sizeof(std::int64_t);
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

// Whether a character by may be numbered by its strings' addresses.
// [[Rcpp::export(rng = false)]]
bool strings_by_address(SEXP by) { return oneEncoding(by); }

// x's rows as a panel keyed by by (kind as keysOf takes it; keyText shows original's keys in
// messages), ordered by order (NULL, or doubles) within each key. One period: a result with x's
// attributes; several (checked by R/oscillator.R: whole, from 1 up, none twice): a rows x periods
// matrix of doubles, column j for periods[j], through the library's panel sweep.
// [[Rcpp::export(rng = false)]]
SEXP run_panel(SEXP x, SEXP by, std::string kind, int levels, SEXP original, SEXP order,
               Rcpp::IntegerVector periods, bool skip, int threads)
{
    kestrafin::r::refuseBadLanes();
    const R_xlen_t rows = XLENGTH(x);
    const bool swept = periods.size() > 1;
    Rcpp::Shield<SEXP> values(kestrafin::r::readable(x));
    Keys keys;
    std::int8_t oneKey = 0;
    if (Rf_isNull(by)) {
        keys.data = &oneKey;  // every row the one key's: a stride of none
        keys.element = KeyElement::code8;
        keys.count = 1;
    } else {
        keys = keysOf(by, kind, levels);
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
    if (!Rf_isNull(order)) {
        panel.order = REAL(order);
        panel.orderElement = OrderElement::float64;
        panel.orderStride = sizeof(double);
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
            Rf_isNull(by) ? std::string() : " of key " + keyText(original, kind, first);
        Rcpp::stop("order: rows %.0f and %.0f%s have the same order value (two bars at one time)",
                   static_cast<double>(first + 1), static_cast<double>(outcome.secondRow + 1), key);
    }
    if (outcome.status == BatchStatus::invalidArgument && !Rf_isNull(by)) {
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
