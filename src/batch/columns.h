#pragma once

// Many series at once: the columns of a bars x series array, each an independent call of the
// routine, spread over threads; strided columns gathered into the threads' buffers and their
// outputs scattered back.

#include <cstddef>
#include <cstdint>

#include "kestrafin/batch.hpp"

namespace kestrafin::batch {

// A bars x columns array: element (bar, column) at data + bar * barStride + column * columnStride
// (strides in bytes, of either sign).
struct InputColumns {
    const char* data;
    Element element;
    std::ptrdiff_t barStride;
    std::ptrdiff_t columnStride;
};

struct OutputColumns {
    char* data;
    ResultElement element;
    std::ptrdiff_t barStride;
    std::ptrdiff_t columnStride;
};

struct ColumnsCall {
    InputColumns values;
    OutputColumns results;
    std::int32_t bars;
    std::size_t columns;
    std::int32_t period;
    // values and results are the very same float32 array: every column is computed in place, as
    // the export computes when values == results, outputs read back as inputs two bars later.
    bool inPlace;
    // Give the warm-up slots 0 to FIRST_OUTPUT_BAR - 1 noValue (a fresh array); otherwise they
    // are left as they were, as the export leaves them.
    bool fillWarmUp;
    // Missing::skip: each column's NaN values are not bars (skip.h), and every slot of the
    // results is written. inPlace and fillWarmUp then do not apply: a column is read whole
    // before its results are written.
    bool skipMissing;
    // results is a fresh array, all of whose bytes are slots of it (no gaps between its rows or
    // columns), none written yet: its pages are first written by the threads (touch_pages.h).
    bool freshResults = false;
    // The value of a slot without an oscillator.
    double noValue = __builtin_nan("");
};

// How a call of many series ended.
struct Outcome {
    bool obtained = true;  // false: some call's scratch block was refused (its series as before)
    bool stopped = false;  // the stop check said to stop: some series may not have been computed
};

// Computes every column on up to threads threads (the caller's among them), asking stop between
// columns. Throws std::bad_alloc if the threads' own buffers (or the columns' flags of who
// computes each) cannot be had, before anything is written.
Outcome runColumns(const ColumnsCall& call, unsigned threads, const StopCheck& stop);

}  // namespace kestrafin::batch
