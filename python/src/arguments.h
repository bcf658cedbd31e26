#pragma once

// What the module accepts as arguments, one rule for every function: how values become the
// routine's 32-bit floats, what a period or a thread count may be, and the error, naming the
// argument and saying what was given, for anything else. Errors are raised as Python exceptions
// (pybind11::value_error, pybind11::type_error).

#include <cstdint>
#include <limits>

#include <pybind11/numpy.h>

#include "kestrafin/stream.hpp"

namespace kestrafin::python {

namespace py = pybind11;

// The most bars one call of the routine takes: its count is a 32-bit signed integer.
constexpr py::ssize_t MOST_BARS = std::numeric_limits<std::int32_t>::max();

// numpy.asarray(values), which must hold real numbers: integers or floating point of any width
// (not bool, complex, object, strings or dates). TypeError otherwise. A numpy masked array's
// masked slots become NaN. pandas' types are the package's to convert (kestrafin._values)
// before they come here.
py::array realArray(py::handle values, const char* name);

// A 1-D or 2-D real array of at most MOST_BARS rows (bars); ValueError otherwise.
py::array seriesArray(py::handle values, const char* name);

// The same values as a C-contiguous float32 array, converted as values.astype(numpy.float32)
// converts them (each rounded to the nearest float); values itself when it already is one.
py::array_t<float> float32Contiguous(const py::array& values);

// One real number as a float32, converted as numpy converts it: a Python float (a double) is
// rounded to the nearest float; pandas.NA and numpy.ma.masked are NaN. TypeError for anything
// that is not one real number.
float realScalar(py::handle value, const char* name);

// An integer from 1 to 2^31 - 1 (a Python int or anything with __index__, not a bool of
// Python's or numpy's); ValueError otherwise.
std::int32_t periodArgument(py::handle period);

// The threads a call may use: None or -1 every processor this process may run on (its affinity
// mask), an integer from 1 to 2^31 - 1 that many but no more than those processors; ValueError
// otherwise.
unsigned threadsArgument(py::handle threads);

// missing: "propagate" (false) or "skip" (true); ValueError otherwise.
bool skipArgument(py::handle missing);

// missing as the stream's policy, and its name.
Missing missingArgument(py::handle missing);
const char* missingName(Missing missing);

// out, before its shape is known: a writable float32 numpy array. TypeError for another type or
// dtype, ValueError for a read-only one.
py::array_t<float> writableFloat32(py::handle out);

// out for a 1-D series of bars values: a writable, C-contiguous float32 array of that length.
// TypeError for another type or dtype, ValueError for another shape, layout or a read-only one.
py::array_t<float> seriesOut(py::handle out, py::ssize_t bars);

// out for values of the given shape: a writable float32 array of that shape, in any layout.
py::array_t<float> shapedOut(py::handle out, const py::array& values);

}  // namespace kestrafin::python
