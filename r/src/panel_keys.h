#pragma once

// A long panel's keys as R holds them, read for the library's panel call: a factor's codes as they
// are; strings by their address in R's cache of strings where they all share one encoding mark
// (R's match() numbers the others); integers and bit64's integer64 as they are, the library's to
// number. And each key and the first missing row as messages name them.

#include <cstddef>
#include <string>

#include <Rcpp.h>

#include "kestrafin/batch.hpp"

namespace kestrafin::r {

// Where the keys are, as the library reads them, and what owns them.
struct Keys {
    const void* data = nullptr;
    kestrafin::KeyElement element = kestrafin::KeyElement::code32;
    std::ptrdiff_t stride = 0;
    std::size_t count = 0;
    Rcpp::IntegerVector matched;  // keys numbered by R's match()
};

// The keys of by, of kind "factor" (levels levels), "strings", "integer64" or "integer", looked
// through on up to threads of the library's threads (0: every processor). Stops at a missing
// string, naming its row.
Keys keysOf(SEXP by, const std::string& kind, int levels, int threads);

// Row row's key as a message shows it.
std::string keyText(SEXP by, const std::string& kind, R_xlen_t row);

}  // namespace kestrafin::r
