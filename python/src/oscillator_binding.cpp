// kestrafin.oscillator over numpy arrays: one series in one call, the columns of a 2-D array or
// the keys of a long panel spread over threads. Python's lock is released while the routine
// runs; the calling thread looks for signals (Ctrl-C) between columns and keys.

#include <cstdint>
#include <cstdlib>
#include <limits>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include <pybind11/numpy.h>

#include "arguments.h"
#include "bindings.h"
#include "columns.h"
#include "exp_floor.h"
#include "kestrafin.h"
#include "panel.h"
#include "result_memory.h"
#include "series_call.h"

namespace kestrafin::python {

namespace {

py::module_ numpy() { return py::module_::import("numpy"); }

// After a call of many series, with Python's lock held again: the exception it stopped for, or
// MemoryError for a refused scratch block.
void raiseFor(const Outcome& outcome)
{
    if (outcome.stopped) {
        throw py::error_already_set();
    }
    if (!outcome.obtained) {
        raiseScratchRefused();
    }
}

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

// A new float32 array of the shape and strides (in bytes) given, of slots floats, its memory a
// result block; faulted says whether its pages are already faulted in.
py::array_t<float> resultArray(std::vector<py::ssize_t> shape, std::vector<py::ssize_t> strides,
                               std::size_t slots, bool& faulted)
{
    const ResultBlock block = obtainResultBlock((slots > 0 ? slots : 1) * sizeof(float));
    if (block.data == nullptr) {
        throw std::bad_alloc();
    }
    faulted = block.faulted;
    const py::capsule owner(new ResultBlock(block), [](void* held) {
        const auto* const owned = static_cast<ResultBlock*>(held);
        releaseResultBlock(*owned);
        delete owned;
    });
    return py::array_t<float>(std::move(shape), std::move(strides), static_cast<float*>(block.data),
                              owner);
}

constexpr auto FLOAT = static_cast<py::ssize_t>(sizeof(float));

// A new float32 array of the shape of values, laid out as values are (numpy's order "K": the
// columns of a DataFrame's array stay contiguous, and so do the results' columns), its memory a
// result block; faulted says whether its pages are already faulted in.
py::array_t<float> freshResults(const py::array& values, bool& faulted)
{
    const py::ssize_t bars = values.shape(0);
    const py::ssize_t columns = values.shape(1);
    const auto slots = static_cast<std::size_t>(bars) * static_cast<std::size_t>(columns);
    const bool byColumn = std::abs(values.strides(0)) <= std::abs(values.strides(1));
    std::vector<py::ssize_t> strides = byColumn ? std::vector<py::ssize_t>{FLOAT, bars * FLOAT}
                                                : std::vector<py::ssize_t>{columns * FLOAT, FLOAT};
    return resultArray({bars, columns}, std::move(strides), slots, faulted);
}

py::array_t<float> manySeries(py::array values, std::int32_t period, py::handle out,
                              unsigned threads, bool skip)
{
    Element element = Element::Float32;
    if (py::isinstance<py::array_t<double>>(values)) {
        element = Element::Float64;
    } else if (!py::isinstance<py::array_t<float>>(values)) {
        values = values.attr("astype")(py::dtype::of<float>());
    }
    py::array_t<float> results;
    bool inPlace = false;
    bool faulted = true;
    if (out.is_none()) {
        results = freshResults(values, faulted);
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
        out.is_none(),
        skip,
        out.is_none() && !faulted && results.size() > 0};
    Outcome outcome;
    {
        py::gil_scoped_release unlocked;
        outcome = runColumns(call, threads, signalled);
    }
    raiseFor(outcome);
    return results;
}

// The arguments other than values, checked before values are converted (which may take long and
// much memory): period, threads, missing, and out as far as it can be without values.
struct Checked {
    std::int32_t period;
    unsigned threads;
    bool skip;
};

Checked checkedArguments(py::handle period, py::handle threads, py::handle missing, py::handle out)
{
    const Checked checked{periodArgument(period), threadsArgument(threads), skipArgument(missing)};
    if (!out.is_none()) {
        writableFloat32(out);
    }
    return checked;
}

py::array_t<float> oscillator(py::handle values, py::handle period, py::handle out,
                              py::handle threads, py::handle missing)
{
    const Checked checked = checkedArguments(period, threads, missing, out);
    const py::array series = seriesArray(values, "values");
    if (series.ndim() == 2) {
        return manySeries(series, checked.period, out, checked.threads, checked.skip);
    }
    if (!checked.skip) {
        return oneSeries(series, checked.period, out);
    }
    // One column of bars x 1, its results seen as 1-D again.
    const py::ssize_t bars = series.shape(0);
    py::object column = py::reinterpret_borrow<py::object>(out);
    if (!out.is_none()) {
        column = seriesOut(out, bars).attr("reshape")(bars, 1);
    }
    const py::array_t<float> results =
        manySeries(series.attr("reshape")(bars, 1), checked.period, column, 1, true);
    return out.is_none() ? py::array_t<float>(results.attr("reshape")(bars))
                         : py::reinterpret_borrow<py::array_t<float>>(out);
}

// The order of a panel's rows, as the package gives it: None, or a C-contiguous int64 or float64
// array of one sort key a row (never NaN).
OrderKind orderKindOf(const py::handle order)
{
    if (order.is_none()) {
        return OrderKind::Rows;
    }
    if (py::isinstance<py::array_t<std::int64_t, py::array::c_style>>(order)) {
        return OrderKind::Int64;
    }
    if (py::isinstance<py::array_t<double, py::array::c_style>>(order)) {
        return OrderKind::Float64;
    }
    throw py::type_error("order must come as a contiguous int64 or float64 array");
}

// kestrafin._panel: the package has turned by into codes from 0 to keys - 1 (a C-contiguous int64
// array) and order into sort keys; it names the key and the value of a duplicate.
py::object panel(py::handle values, py::handle codes, std::size_t keys, py::handle order,
                 py::handle period, py::handle out, py::handle threads, py::handle missing)
{
    const Checked checked = checkedArguments(period, threads, missing, out);
    py::array series = seriesArray(values, "values");
    if (series.ndim() != 1) {
        throw py::value_error("values must be 1-D with by (one value a row); got " +
                              std::to_string(series.ndim()) + "-D, shape " +
                              py::str(series.attr("shape")).cast<std::string>());
    }
    const auto keyCodes = py::reinterpret_borrow<py::array>(codes);
    const bool signedCodes =
        keyCodes.dtype().kind() == 'i' && (keyCodes.flags() & py::array::c_style) != 0;
    if (!signedCodes) {
        throw py::type_error("codes must come as a C-contiguous array of signed integers");
    }
    const py::ssize_t rows = series.shape(0);
    if (keyCodes.ndim() != 1 || keyCodes.shape(0) != rows) {
        throw py::value_error("by must have one key a row: " + std::to_string(rows) +
                              " rows of values, " + std::to_string(keyCodes.shape(0)) + " keys");
    }
    const OrderKind orderKind = orderKindOf(order);
    const py::array sortKeys = orderKind == OrderKind::Rows
                                   ? py::array_t<std::int64_t>(0)
                                   : py::reinterpret_borrow<py::array>(order);
    if (orderKind != OrderKind::Rows && sortKeys.shape(0) != rows) {
        throw py::value_error("order must have one value a row: " + std::to_string(rows) +
                              " rows of values, " + std::to_string(sortKeys.shape(0)) +
                              " in order");
    }
    Element element = Element::Float32;
    if (py::isinstance<py::array_t<double>>(series)) {
        element = Element::Float64;
    } else if (!py::isinstance<py::array_t<float>>(series)) {
        series = series.attr("astype")(py::dtype::of<float>());
    }
    bool faulted = true;
    py::array_t<float> results =
        out.is_none() ? resultArray({rows}, {FLOAT}, static_cast<std::size_t>(rows), faulted)
                      : seriesOut(out, rows);
    const PanelCall call = {
        static_cast<const char*>(series.data()),
        element,
        series.strides(0),
        reinterpret_cast<char*>(results.mutable_data()),
        results.strides(0),
        keyCodes.data(),
        static_cast<std::size_t>(keyCodes.itemsize()),
        static_cast<std::size_t>(rows),
        keys,
        orderKind,
        orderKind == OrderKind::Rows ? nullptr : sortKeys.data(),
        checked.period,
        checked.skip,
        out.is_none() && !faulted && rows > 0,
        !out.is_none() && numpy().attr("may_share_memory")(series, results).cast<bool>()};
    PanelOutcome outcome;
    {
        py::gil_scoped_release unlocked;
        outcome = runPanel(call, checked.threads, signalled);
    }
    raiseFor(outcome);
    if (outcome.duplicate) {
        return py::make_tuple("duplicate", outcome.firstRow, outcome.secondRow);
    }
    if (outcome.unkeyed) {
        throw py::value_error("by has a missing value at row " +
                              std::to_string(outcome.unkeyedRow));
    }
    if (outcome.tooLong) {
        return py::make_tuple("too long", outcome.longKey);
    }
    return results;
}

// kestrafin._arguments: the arguments checked as oscillator checks them, for the package to check
// them before it converts by and order.
void arguments(py::handle period, py::handle threads, py::handle missing, py::handle out)
{
    checkedArguments(period, threads, missing, out);
}

// kestrafin._time_exp_floor: the benchmark's floor of a call of columns series, whose output bars
// take arguments (a C-contiguous float64 array) as exp's arguments.
double timeFloor(const py::array_t<double, py::array::c_style>& arguments, std::size_t columns,
                 unsigned threads)
{
    const double* const from = arguments.data();
    const auto count = static_cast<std::size_t>(arguments.size());
    const py::gil_scoped_release unlocked;
    return timeExpFloor(from, count, columns, threads);
}

}  // namespace

bool signalled()
{
    const py::gil_scoped_acquire locked;
    return PyErr_CheckSignals() != 0;
}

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
               py::arg("threads"), py::arg("missing"),
               "_oscillator(values: numpy.typing.ArrayLike, period: int, "
               "out: numpy.ndarray[numpy.float32] | None, threads: int | None, missing: str) "
               "-> numpy.ndarray[numpy.float32]\n\n"
               "The oscillator of numpy arrays and sequences; see kestrafin.oscillator.");
    module.def("_panel", &panel, py::arg("values"), py::arg("codes"), py::arg("keys"),
               py::arg("order"), py::arg("period"), py::arg("out"), py::arg("threads"),
               py::arg("missing"),
               "_panel(values, codes, keys, order, period, out, threads, missing) -> "
               "numpy.ndarray[numpy.float32] | tuple\n\n"
               "The oscillator of a long panel, by keys already coded; see "
               "kestrafin.oscillator.");
    module.def("_arguments", &arguments, py::arg("period"), py::arg("threads"), py::arg("missing"),
               py::arg("out"),
               "_arguments(period, threads, missing, out) -> None\n\n"
               "Checks the arguments as kestrafin.oscillator does, before values.");
    module.def("_time_exp_floor", &timeFloor, py::arg("arguments"), py::arg("columns"),
               py::arg("threads"),
               "_time_exp_floor(arguments: numpy.ndarray[numpy.float64], columns: int, "
               "threads: int) -> float\n\n"
               "Seconds of one platform exp a bar over arguments, columns times on threads "
               "(the benchmark's floor).");
    module.def("_threads", &threadsArgument, py::arg("threads"),
               "_threads(threads: int | None) -> int\n\nThe threads a call would use.");
}

}  // namespace kestrafin::python
