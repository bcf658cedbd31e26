#pragma once

// What every call of the batch library from Python shares: its fresh results and its outcome
// told as Python's exceptions.

#include <cstddef>
#include <vector>

#include <pybind11/numpy.h>

#include "kestrafin/batch.hpp"

namespace kestrafin::python {

namespace py = pybind11;

// The element the library reads values as, where it reads them as they are (native byte order):
// float32, float64, int32 or int64; anything else is made float32 first (values replaced), as
// numpy's astype converts it.
Element elementOf(py::array& values);

// After a batch call, with Python's lock held again: the exception it stopped for, MemoryError
// for memory refused, ValueError for anything else that is not done.
void raiseFor(const BatchOutcome& outcome);

// A new float32 array of the shape and strides (in bytes) given, of slots floats, its memory the
// library's result memory; written says whether its pages were written before.
py::array_t<float> resultArray(std::vector<py::ssize_t> shape, std::vector<py::ssize_t> strides,
                               std::size_t slots, bool& written);

// out for results of the given shape: a writable float32 array of exactly that shape
// (ValueError naming both shapes).
py::array_t<float> sweepOut(py::handle out, const std::vector<py::ssize_t>& shape);

}  // namespace kestrafin::python
