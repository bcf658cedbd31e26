// kestrafin.oscillator with a sequence of periods over numpy arrays: one series or the columns of
// a 2-D array, every period in one sweep of the library (oscillatorSweep), Python's lock
// released while it runs.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <pybind11/numpy.h>

#include "arguments.h"
#include "bindings.h"
#include "kestrafin/batch.hpp"
#include "results.h"

namespace kestrafin::python {

namespace {

constexpr auto FLOAT = static_cast<py::ssize_t>(sizeof(float));

// _sweep(values, periods, out, threads, missing, frame): values 1-D (results bars x periods) or
// 2-D (bars x series x periods); periods an int32 array the package has checked, which the
// library checks again. A new 2-D result is laid out as values are: each (series, period) a
// contiguous column where the series are (a DataFrame's, and always where frame is, so that
// the package can see it as bars x (period, series) columns without a copy), else a bar's
// outputs contiguous.
py::array_t<float> sweep(py::handle values, py::handle periods, py::handle out, py::handle threads,
                         py::handle missing, bool frame)
{
    refuseBadLanes();
    const unsigned threadCount = threadsArgument(threads);
    const bool skip = skipArgument(missing);
    if (!out.is_none()) {
        writableFloat32(out);
    }
    const auto list =
        py::array_t<std::int32_t, py::array::c_style | py::array::forcecast>::ensure(periods);
    if (!list || list.ndim() != 1) {
        throw py::type_error("periods must come as a 1-D int32 array");
    }
    py::array series = seriesArray(values, "values");
    const Element element = elementOf(series);
    const py::ssize_t bars = series.shape(0);
    const bool many = series.ndim() == 2;
    const py::ssize_t columns = many ? series.shape(1) : 1;
    const py::ssize_t count = list.shape(0);

    std::vector<py::ssize_t> shape = {bars, count};
    std::vector<py::ssize_t> strides = {count * FLOAT, FLOAT};
    if (many) {
        shape = {bars, columns, count};
        const bool byColumn = frame || std::abs(series.strides(0)) <= std::abs(series.strides(1));
        strides = byColumn
                      ? std::vector<py::ssize_t>{FLOAT, bars * FLOAT, bars * columns * FLOAT}
                      : std::vector<py::ssize_t>{columns * count * FLOAT, count * FLOAT, FLOAT};
    }
    bool written = true;
    const auto slots = static_cast<std::size_t>(bars) * static_cast<std::size_t>(columns) *
                       static_cast<std::size_t>(count);
    // Many series' results in the library's result memory, whose pages their threads fault in
    // and which a later call reuses; one series' in numpy's own, on huge pages, which one thread
    // fills faster than the result memory's (docs/design-log.md has both measured).
    py::array_t<float> results;
    if (!out.is_none()) {
        results = sweepOut(out, shape);
    } else if (many) {
        results = resultArray(shape, strides, slots, written);
    } else {
        results = py::array_t<float>(shape, strides);
    }

    SeriesView view;
    view.data = series.data();
    view.element = element;
    view.bars = static_cast<std::size_t>(bars);
    view.series = static_cast<std::size_t>(columns);
    view.barStride = series.strides(0);
    view.seriesStride = many ? series.strides(1) : 0;
    SweepResultsView into;
    into.data = results.mutable_data();
    into.element = ResultElement::float32;
    into.barStride = results.strides(0);
    if (many) {
        into.seriesStride = results.strides(1);
        into.periodStride = results.strides(2);
    } else {
        into.periodStride = results.strides(1);
    }
    BatchOptions options;
    options.missing = skip ? Missing::skip : Missing::propagate;
    options.threads = threadCount;
    options.noValueSlots = out.is_none() ? NoValue::fill : NoValue::leave;
    options.freshResults = !written && slots > 0;
    options.stop = signalled;
    const std::int32_t* const first = list.data();
    BatchOutcome outcome;
    {
        const py::gil_scoped_release unlocked;
        outcome = oscillatorSweep(view, first, static_cast<std::size_t>(count), into, options);
    }
    raiseFor(outcome);
    return results;
}

}  // namespace

py::array_t<float> sweepOut(py::handle out, const std::vector<py::ssize_t>& shape)
{
    py::array_t<float> array = writableFloat32(out);
    bool same = array.ndim() == static_cast<py::ssize_t>(shape.size());
    for (std::size_t axis = 0; same && axis < shape.size(); ++axis) {
        same = array.shape(static_cast<py::ssize_t>(axis)) == shape[axis];
    }
    if (!same) {
        std::string wanted = "(";
        for (std::size_t axis = 0; axis < shape.size(); ++axis) {
            wanted += (axis > 0 ? ", " : "") + std::to_string(shape[axis]);
        }
        wanted += shape.size() == 1 ? ",)" : ")";
        throw py::value_error("out must have the results' shape " + wanted + "; got shape " +
                              py::str(array.attr("shape")).cast<std::string>());
    }
    return array;
}

void bindSweep(py::module_& module)
{
    py::options options;
    options.disable_function_signatures();
    module.def("_sweep", &sweep, py::arg("values"), py::arg("periods"), py::arg("out"),
               py::arg("threads"), py::arg("missing"), py::arg("frame"),
               "_sweep(values, periods, out, threads, missing, frame) -> "
               "numpy.ndarray[numpy.float32]\n\n"
               "The oscillator for every period of a list; see kestrafin.oscillator.");
}

}  // namespace kestrafin::python
