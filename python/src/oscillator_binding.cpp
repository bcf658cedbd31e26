// kestrafin.oscillator over numpy arrays: one series in one call, the columns of a 2-D array
// spread over threads. Python's lock is released while the routine runs.

#include <cstdint>
#include <limits>

#include <pybind11/numpy.h>

#include "arguments.h"
#include "bindings.h"
#include "columns.h"
#include "kestrafin.h"
#include "series_call.h"

namespace kestrafin::python {

namespace {

py::module_ numpy() { return py::module_::import("numpy"); }

// The very same memory seen through the very same shape and strides; both float32.
bool sameView(const py::array& a, const py::array& b)
{
    if (a.data() != b.data() || a.ndim() != b.ndim()) {
        return false;
    }
    for (py::ssize_t dimension = 0; dimension < a.ndim(); ++dimension) {
        if (a.shape(dimension) != b.shape(dimension) ||
            a.strides(dimension) != b.strides(dimension)) {
            return false;
        }
    }
    return true;
}

py::array_t<float> oneSeries(const py::array& values, std::int32_t period, py::handle out)
{
    const py::array_t<float> input = float32Contiguous(values);
    const py::ssize_t bars = input.shape(0);
    py::array_t<float> results;
    if (out.is_none()) {
        results = py::array_t<float>(bars);
        float* const slots = results.mutable_data();
        for (py::ssize_t bar = 0; bar < bars && bar < KESTRAFIN_FIRST_OUTPUT_BAR; ++bar) {
            slots[bar] = std::numeric_limits<float>::quiet_NaN();
        }
    } else {
        results = seriesOut(out, bars);
    }
    const float* const from = input.data();
    float* const to = results.mutable_data();
    bool obtained;
    {
        py::gil_scoped_release unlocked;
        obtained = runSeries(from, period, static_cast<std::int32_t>(bars), to);
    }
    if (!obtained) {
        raiseScratchRefused();
    }
    return results;
}

py::array_t<float> manySeries(py::array values, std::int32_t period, py::handle out,
                              unsigned threads)
{
    Element element = Element::Float32;
    if (py::isinstance<py::array_t<double>>(values)) {
        element = Element::Float64;
    } else if (!py::isinstance<py::array_t<float>>(values)) {
        values = values.attr("astype")(py::dtype::of<float>());
    }
    py::array_t<float> results;
    bool inPlace = false;
    if (out.is_none()) {
        // The layout of values (numpy's order "K"): the columns of a DataFrame's array stay
        // contiguous, and so do the results' columns.
        results = numpy().attr("empty_like")(values, py::dtype::of<float>());
    } else {
        results = shapedOut(out, values);
        inPlace = element == Element::Float32 && sameView(values, results);
        if (!inPlace && numpy().attr("may_share_memory")(values, results).cast<bool>()) {
            // Columns written on one thread may be read on another: read a copy instead.
            values = values.attr("copy")("K");
        }
    }
    const ColumnsCall call = {
        {static_cast<const char*>(values.data()), element, values.strides(0), values.strides(1)},
        {reinterpret_cast<char*>(results.mutable_data()), results.strides(0), results.strides(1)},
        static_cast<std::int32_t>(values.shape(0)),
        static_cast<std::size_t>(values.shape(1)),
        period,
        inPlace,
        out.is_none()};
    bool obtained;
    {
        py::gil_scoped_release unlocked;
        obtained = runColumns(call, threads);
    }
    if (!obtained) {
        raiseScratchRefused();
    }
    return results;
}

py::array_t<float> oscillator(py::handle values, py::handle period, py::handle out,
                              py::handle threads)
{
    const py::array series = seriesArray(values, "values");
    const std::int32_t checkedPeriod = periodArgument(period);
    const unsigned checkedThreads = threadsArgument(threads);
    if (series.ndim() == 1) {
        return oneSeries(series, checkedPeriod, out);
    }
    return manySeries(series, checkedPeriod, out, checkedThreads);
}

}  // namespace

void raiseScratchRefused()
{
    PyErr_SetString(PyExc_MemoryError, "no memory for the routine's scratch (8 bytes a bar)");
    throw py::error_already_set();
}

void bindOscillator(py::module_& module)
{
    // The docstring's first line is the signature with the argument types, which pybind11
    // would give as "handle" for the arguments the module checks itself.
    py::options options;
    options.disable_function_signatures();
    module.def("_oscillator", &oscillator, py::arg("values"), py::arg("period"), py::arg("out"),
               py::arg("threads"),
               "_oscillator(values: numpy.typing.ArrayLike, period: int, "
               "out: numpy.ndarray[numpy.float32] | None, threads: int | None) "
               "-> numpy.ndarray[numpy.float32]\n\n"
               "The oscillator of numpy arrays, sequences and pandas objects (as numpy arrays); "
               "see kestrafin.oscillator.");
}

}  // namespace kestrafin::python
