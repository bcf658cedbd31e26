// kestrafin.oscillator over numpy arrays: one series, the columns of a 2-D array or the keys of a
// long panel, each a call of the library's batch calls (kestrafin/batch.hpp) over the arrays'
// own memory. Python's lock is released while they run; their stop check looks for signals
// (Ctrl-C) between columns and keys.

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
#include "kestrafin.h"
#include "kestrafin/batch.hpp"
#include "results.h"

namespace kestrafin::python {

// After a batch call, with Python's lock held again: the exception it stopped for, MemoryError
// for memory refused, ValueError for anything else that is not done.
void raiseFor(const BatchOutcome& outcome)
{
    switch (outcome.status) {
    case BatchStatus::done: return;
    case BatchStatus::stopped: throw py::error_already_set();
    case BatchStatus::outOfMemory:
        PyErr_SetString(PyExc_MemoryError, outcome.reason);
        throw py::error_already_set();
    default: throw py::value_error(describe(outcome));
    }
}

// A new float32 array of the shape and strides (in bytes) given, of slots floats, its memory the
// library's result memory; written says whether its pages were written before.
py::array_t<float> resultArray(std::vector<py::ssize_t> shape, std::vector<py::ssize_t> strides,
                               std::size_t slots, bool& written)
{
    const ResultMemory memory = obtainResultMemory((slots > 0 ? slots : 1) * sizeof(float));
    if (memory.data == nullptr) {
        throw std::bad_alloc();
    }
    written = memory.written;
    const py::capsule owner(new ResultMemory(memory), [](void* held) {
        const auto* const owned = static_cast<ResultMemory*>(held);
        releaseResultMemory(*owned);
        delete owned;
    });
    return py::array_t<float>(std::move(shape), std::move(strides),
                              static_cast<float*>(memory.data), owner);
}

Element elementOf(py::array& values)
{
    if (py::isinstance<py::array_t<double>>(values)) {
        return Element::float64;
    }
    if (py::isinstance<py::array_t<std::int32_t>>(values)) {
        return Element::int32;
    }
    if (py::isinstance<py::array_t<std::int64_t>>(values)) {
        return Element::int64;
    }
    if (!py::isinstance<py::array_t<float>>(values)) {
        values = values.attr("astype")(py::dtype::of<float>());
    }
    return Element::float32;
}

namespace {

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
    BatchOutcome outcome;
    {
        const py::gil_scoped_release unlocked;
        outcome = oscillatorSeries(from, period, static_cast<std::size_t>(bars), to);
    }
    raiseFor(outcome);
    return results;
}

constexpr auto FLOAT = static_cast<py::ssize_t>(sizeof(float));

// A new float32 array of the shape of values, laid out as values are (numpy's order "K": the
// columns of a DataFrame's array stay contiguous, and so do the results' columns); written as
// for resultArray.
py::array_t<float> freshResults(const py::array& values, bool& written)
{
    const py::ssize_t bars = values.shape(0);
    const py::ssize_t columns = values.shape(1);
    const auto slots = static_cast<std::size_t>(bars) * static_cast<std::size_t>(columns);
    const bool byColumn = std::abs(values.strides(0)) <= std::abs(values.strides(1));
    std::vector<py::ssize_t> strides = byColumn ? std::vector<py::ssize_t>{FLOAT, bars * FLOAT}
                                                : std::vector<py::ssize_t>{columns * FLOAT, FLOAT};
    return resultArray({bars, columns}, std::move(strides), slots, written);
}

BatchOptions optionsOf(unsigned threads, bool skip, bool fresh)
{
    BatchOptions options;
    options.missing = skip ? Missing::skip : Missing::propagate;
    options.threads = threads;
    options.noValueSlots = fresh ? NoValue::fill : NoValue::leave;
    options.stop = signalled;
    return options;
}

py::array_t<float> manySeries(py::array values, std::int32_t period, py::handle out,
                              unsigned threads, bool skip)
{
    const Element element = elementOf(values);
    py::array_t<float> results;
    bool written = true;
    if (out.is_none()) {
        results = freshResults(values, written);
    } else {
        results = shapedOut(out, values);
    }
    const SeriesView view = {values.data(),
                             element,
                             static_cast<std::size_t>(values.shape(0)),
                             static_cast<std::size_t>(values.shape(1)),
                             values.strides(0),
                             values.strides(1)};
    const ResultsView into = {results.mutable_data(), ResultElement::float32, results.strides(0),
                              results.strides(1)};
    BatchOptions options = optionsOf(threads, skip, out.is_none());
    options.freshResults = out.is_none() && !written && results.size() > 0;
    BatchOutcome outcome;
    {
        const py::gil_scoped_release unlocked;
        outcome = oscillatorColumns(view, period, into, options);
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
    refuseBadLanes();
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

// The order of a panel's rows, as the package gives it: None, or an int64 or float64 array of
// one sort key a row (never NaN).
OrderElement orderElementOf(const py::handle order)
{
    if (order.is_none()) {
        return OrderElement::none;
    }
    if (py::isinstance<py::array_t<std::int64_t>>(order)) {
        return OrderElement::int64;
    }
    if (py::isinstance<py::array_t<double>>(order)) {
        return OrderElement::float64;
    }
    throw py::type_error("order must come as an int64 or float64 array");
}

// The codes of a panel's keys: signed integers of 1, 2, 4 or 8 bytes.
KeyElement codeElementOf(const py::array& codes)
{
    const bool native = py::isinstance<py::array_t<std::int64_t>>(codes) ||
                        py::isinstance<py::array_t<std::int32_t>>(codes) ||
                        py::isinstance<py::array_t<std::int16_t>>(codes) ||
                        py::isinstance<py::array_t<std::int8_t>>(codes);
    if (codes.dtype().kind() != 'i' || !native) {
        throw py::type_error("codes must come as an array of signed integers");
    }
    switch (codes.itemsize()) {
    case 1: return KeyElement::code8;
    case 2: return KeyElement::code16;
    case 4: return KeyElement::code32;
    default: return KeyElement::code64;
    }
}

// kestrafin._panel: the package has turned by into codes from 0 to keys - 1, or, with keys None,
// left int64 keys for the library to number (codes then holds them); and order into sort keys.
// It names the key and the value of a duplicate. period is one period, or a 1-D int32 array of
// the periods the package has checked (which the library checks again) for the panel's sweep:
// rows x periods results, each period's a contiguous column.
py::object panel(py::handle values, py::handle codes, py::handle keys, py::handle order,
                 py::handle period, py::handle out, py::handle threads, py::handle missing)
{
    const bool swept = py::isinstance<py::array>(period);
    py::array_t<std::int32_t, py::array::c_style | py::array::forcecast> periods;
    Checked checked{0, 0, false};
    if (swept) {
        refuseBadLanes();
        periods =
            py::array_t<std::int32_t, py::array::c_style | py::array::forcecast>::ensure(period);
        if (!periods || periods.ndim() != 1) {
            throw py::type_error("periods must come as a 1-D int32 array");
        }
        checked = {0, threadsArgument(threads), skipArgument(missing)};
        if (!out.is_none()) {
            writableFloat32(out);
        }
    } else {
        checked = checkedArguments(period, threads, missing, out);
    }
    py::array series = seriesArray(values, "values");
    if (series.ndim() != 1) {
        throw py::value_error("values must be 1-D with by (one value a row); got " +
                              std::to_string(series.ndim()) + "-D, shape " +
                              py::str(series.attr("shape")).cast<std::string>());
    }
    const auto keyCodes = py::reinterpret_borrow<py::array>(codes);
    const KeyElement keyElement =
        keys.is_none() ? KeyElement::identifier64 : codeElementOf(keyCodes);
    if (keyElement == KeyElement::identifier64 &&
        !py::isinstance<py::array_t<std::int64_t>>(keyCodes)) {
        throw py::type_error("keys to be numbered must come as an int64 array");
    }
    const py::ssize_t rows = series.shape(0);
    if (keyCodes.ndim() != 1 || keyCodes.shape(0) != rows) {
        throw py::value_error("by must have one key a row: " + std::to_string(rows) +
                              " rows of values, " + std::to_string(keyCodes.shape(0)) + " keys");
    }
    const OrderElement orderElement = orderElementOf(order);
    const py::array sortKeys = orderElement == OrderElement::none
                                   ? py::array_t<std::int64_t>(0)
                                   : py::reinterpret_borrow<py::array>(order);
    if (orderElement != OrderElement::none && (sortKeys.ndim() != 1 || sortKeys.shape(0) != rows)) {
        throw py::value_error("order must have one value a row: " + std::to_string(rows) +
                              " rows of values, " + std::to_string(sortKeys.shape(0)) +
                              " in order");
    }
    const Element element = elementOf(series);
    bool written = true;
    const py::ssize_t count = swept ? periods.shape(0) : 1;
    py::array_t<float> results;
    if (!swept) {
        results = out.is_none()
                      ? resultArray({rows}, {FLOAT}, static_cast<std::size_t>(rows), written)
                      : seriesOut(out, rows);
    } else if (out.is_none()) {
        results =
            resultArray({rows, count}, {FLOAT, rows * FLOAT},
                        static_cast<std::size_t>(rows) * static_cast<std::size_t>(count), written);
    } else {
        results = sweepOut(out, {rows, count});
    }
    PanelView view;
    view.values = series.data();
    view.element = element;
    view.valueStride = series.strides(0);
    view.rows = static_cast<std::size_t>(rows);
    view.keys = keyCodes.data();
    view.keyElement = keyElement;
    view.keyStride = keyCodes.strides(0);
    view.keyCount = keys.is_none() ? 0 : keys.cast<std::size_t>();
    if (orderElement != OrderElement::none) {
        view.order = sortKeys.data();
        view.orderElement = orderElement;
        view.orderStride = sortKeys.strides(0);
    }
    BatchOptions options = optionsOf(checked.threads, checked.skip, true);
    options.freshResults = out.is_none() && !written && rows > 0;
    BatchOutcome outcome;
    if (swept) {
        const PanelSweepResults into = {results.mutable_data(), ResultElement::float32,
                                        results.strides(0), results.strides(1)};
        const std::int32_t* const first = periods.data();
        const py::gil_scoped_release unlocked;
        outcome = oscillatorPanelSweep(view, first, static_cast<std::size_t>(count), into, options);
    } else {
        const PanelResults into = {results.mutable_data(), ResultElement::float32,
                                   results.strides(0)};
        const py::gil_scoped_release unlocked;
        outcome = oscillatorPanel(view, checked.period, into, options);
    }
    if (outcome.status == BatchStatus::duplicateOrder) {
        return py::make_tuple("duplicate", outcome.firstRow, outcome.secondRow);
    }
    if (outcome.status == BatchStatus::invalidArgument &&
        std::string(outcome.reason).find("key code") != std::string::npos) {
        throw py::value_error("by has a missing value at row " + std::to_string(outcome.firstRow));
    }
    if (outcome.status == BatchStatus::invalidArgument &&
        std::string(outcome.reason).find("rows for one panel key") != std::string::npos) {
        return py::make_tuple("too long", outcome.key);
    }
    raiseFor(outcome);
    return results;
}

// kestrafin._arguments: the arguments checked as oscillator checks them, for the package to check
// them before it converts by and order.
void arguments(py::handle period, py::handle threads, py::handle missing, py::handle out)
{
    checkedArguments(period, threads, missing, out);
}

}  // namespace

bool signalled()
{
    const py::gil_scoped_acquire locked;
    return PyErr_CheckSignals() != 0;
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
    module.def("_threads", &threadsArgument, py::arg("threads"),
               "_threads(threads: int | None) -> int\n\nThe threads a call would use.");
}

}  // namespace kestrafin::python
