#pragma once

// A long panel: one value a row, each row's key naming its series. The rows of each key, in row
// order or in ascending order of a sort key, form one series; the series are gathered into one
// buffer (each key's bars at its own offset), each run as one call of the routine on threads, and
// the outputs scattered back to their rows.

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "batch/columns.h"
#include "kestrafin/batch.hpp"

namespace kestrafin::batch {

// What the order of the rows within a key is taken from.
enum class OrderKind { Rows, Int64, Float64, Int32 };

// The type of the sort keys that withSortKeys hands a null pointer to: void for the rows' own
// order.
template <typename Pointer>
using SortKeyOf = std::remove_const_t<std::remove_pointer_t<Pointer>>;

// pick(a null const SortKey*) for the sort keys of kind: the one choice of their type.
template <typename Pick>
decltype(auto) withSortKeys(OrderKind kind, const Pick& pick)
{
    switch (kind) {
    case OrderKind::Int64: return pick(static_cast<const std::int64_t*>(nullptr));
    case OrderKind::Float64: return pick(static_cast<const double*>(nullptr));
    case OrderKind::Int32: return pick(static_cast<const std::int32_t*>(nullptr));
    case OrderKind::Rows: break;
    }
    return pick(static_cast<const void*>(nullptr));
}

struct PanelCall {
    const char* values;  // row r's value at values + r * valueStride
    Element element;
    std::ptrdiff_t valueStride;
    char* results;  // row r's output at results + r * resultStride
    ResultElement resultElement;
    std::ptrdiff_t resultStride;
    // Row r's key, from 0 to keys - 1, or -1 for a missing key: signed integers of codeBytes
    // bytes (1, 2, 4 or 8) each.
    const void* codes;
    std::size_t codeBytes;
    std::size_t rows;
    std::size_t keys;
    // Rows: each key's rows in row order. Otherwise order[r] (int64_t, double (never NaN) or
    // int32_t) is
    // row r's sort key, its key's rows taken by ascending sort key.
    OrderKind orderKind;
    const void* order;
    std::int32_t period;
    // Missing::skip: a NaN value is not a bar of its key's series (skip.h).
    bool skipMissing;
    // results is a fresh array of contiguous floats, none written yet (see ColumnsCall).
    bool freshResults = false;
    // results and values may share memory (any byte of one is a byte of the other).
    bool mayOverlap = false;
    // The value of a row without an oscillator.
    double noValue = __builtin_nan("");
};

struct PanelOutcome : Outcome {
    // Two rows of one key with the same sort key (firstRow < secondRow): nothing was written.
    bool duplicate = false;
    std::size_t firstRow = 0;
    std::size_t secondRow = 0;
    // A row without a key (its code is not from 0 to keys - 1), the first one: nothing was
    // written.
    bool unkeyed = false;
    std::size_t unkeyedRow = 0;
    // A key with more rows than one call of the routine takes: nothing was written.
    bool tooLong = false;
    std::size_t longKey = 0;
};

// A panel that is a row-major dates x keys array runs as its columns (panel_columns.h). Any
// other panel gathers each key's bars into one buffer and scatters the outputs back.
//
// Every row's output: NaN for each key's first FIRST_OUTPUT_BAR bars (all of a key of
// fewer bars) and, under skip, for NaN values; every row is written. results may be values
// itself or overlap it: every value is read before any output is written. Throws std::bad_alloc
// if the buffers (about 12 bytes a row, 16 with an order) cannot be had, before anything is
// written.
PanelOutcome runPanel(const PanelCall& call, unsigned threads, const StopCheck& stop);

}  // namespace kestrafin::batch
