#pragma once

// Many series at once: the columns of a bars x series array, each an independent call of the
// routine, spread over threads. Plain C++ over raw memory; it runs without Python's lock.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "parallel.h"

namespace kestrafin::python {

// What an input column's elements are. float64 is rounded to the nearest float as it is read,
// exactly as numpy's astype(float32) rounds it.
enum class Element { Float32, Float64 };

// The element at at, as the float32 the routine reads.
inline float elementAt(const char* at, Element element)
{
    if (element == Element::Float32) {
        float value;
        std::memcpy(&value, at, sizeof value);
        return value;
    }
    double value;
    std::memcpy(&value, at, sizeof value);
    // Round to nearest, as numpy's float64 to float32 cast.
    return static_cast<float>(value);
}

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
    std::ptrdiff_t barStride;
    std::ptrdiff_t columnStride;
};

struct ColumnsCall {
    InputColumns values;
    OutputColumns results;
    std::int32_t bars;
    std::size_t columns;
    std::int32_t period;
    // values and results are the very same array: every column is computed in place, as the
    // export computes when values == results, outputs read back as inputs two bars later.
    bool inPlace;
    // Give the warm-up slots 0 to KESTRAFIN_FIRST_OUTPUT_BAR - 1 a quiet NaN (a fresh array);
    // otherwise they are left as they were, as the export leaves them.
    bool fillWarmUp;
    // missing="skip": each column's NaN values are not bars (see skipping.h), and every slot of
    // the results is written. inPlace and fillWarmUp then do not apply: a column is read whole
    // before its results are written.
    bool skipMissing;
    // results is a fresh array, all of whose bytes are slots of it (no gaps between its rows or
    // columns), none written yet: its pages are first written by the threads a block each before
    // the columns run, so that the kernel's work of giving them is spread over the threads
    // rather than queued behind the one thread that touches each page first.
    bool freshResults = false;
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

}  // namespace kestrafin::python
