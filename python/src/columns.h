#pragma once

// Many series at once: the columns of a bars x series array, each an independent call of the
// routine, spread over threads. Plain C++ over raw memory; it runs without Python's lock.

#include <cstddef>
#include <cstdint>

namespace kestrafin::python {

// What an input column's elements are. float64 is rounded to the nearest float as it is read,
// exactly as numpy's astype(float32) rounds it.
enum class Element { Float32, Float64 };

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
};

// Computes every column on up to threads threads (the caller's among them); false if the
// scratch block of some column's call was refused, that column then being left as it was.
// Throws std::bad_alloc if the threads' own buffers cannot be had, before anything is written.
bool runColumns(const ColumnsCall& call, unsigned threads);

}  // namespace kestrafin::python
