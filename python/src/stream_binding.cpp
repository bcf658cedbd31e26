// kestrafin.Stream: kestrafin::Stream as a Python object. Values are float32 as in a whole call;
// outputs come back as Python floats holding exactly the float32 bits.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <pybind11/numpy.h>

#include "arguments.h"
#include "bindings.h"
#include "kestrafin/stream.hpp"
#include "locked.h"
#include "overlap.h"

namespace kestrafin::python {

namespace {

// Turns a state into Python bytes. It takes a plain Stream, not a LockedStream: save() hands it a
// copy, so the state being written cannot be changed meanwhile by another thread's update.
py::bytes savedBytes(const Stream& stream)
{
    const std::vector<std::uint8_t> bytes = stream.save();
    // The bytes object gets its own copy of the data, which it needs because the vector ends with
    // this function.
    return py::bytes(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// The reverse of savedBytes. The checks here only settle that data is one plain run of bytes;
// whether those bytes are a saved state is left to Stream::restore.
Stream restoredFrom(py::handle data)
{
    refuseBadLanes();
    // Checked before the buffer is requested, so that a str or a list gets a TypeError naming its
    // type.
    if (PyObject_CheckBuffer(data.ptr()) == 0) {
        throw py::type_error("data must be bytes (or another bytes-like buffer); got " +
                             py::type::handle_of(data).attr("__name__").cast<std::string>());
    }
    // info keeps the buffer exported until the function returns, so the memory behind info.ptr
    // stays valid while Stream::restore reads it.
    const py::buffer_info info = py::reinterpret_borrow<py::buffer>(data).request();
    // Stream::restore reads info.size consecutive bytes from info.ptr. An item size of 1 makes the
    // number of items the number of bytes, and a stride of 1 rules out views with gaps, such as
    // memoryview(data)[::2] with its stride of 2. ndim is tested before strides[0] is read, since
    // a 0-D buffer has no stride.
    if (info.itemsize != 1 || info.ndim != 1 || info.strides[0] != 1) {
        throw py::type_error("data must be bytes (a contiguous buffer of bytes)");
    }
    return Stream::restore(static_cast<const std::uint8_t*>(info.ptr),
                           static_cast<std::size_t>(info.size));
}

// A 1-D series of values as C-contiguous float32; ValueError for any other number of dimensions.
py::array_t<float> valuesSeries(py::handle values)
{
    const py::array array = realArray(values, "values");
    if (array.ndim() != 1) {
        throw py::value_error("values must be 1-D; got " + std::to_string(array.ndim()) +
                              "-D, shape " + py::str(array.attr("shape")).cast<std::string>());
    }
    return float32Contiguous(array);
}

// Makes a stream that has already taken all of values as its bars, writing their outputs to out
// unless it is None. All checks that can raise a Python error for the arguments come first, with
// Python's lock held; only the run itself goes without it.
LockedStream fromHistory(py::handle valuesArgument, py::handle periodArgumentValue, py::handle out,
                         py::handle missingArgumentValue)
{
    refuseBadLanes();
    const std::int32_t period = periodArgument(periodArgumentValue);
    const Missing missing = missingArgument(missingArgumentValue);
    // out is looked at in two steps: here for what can be told without the values, before they are
    // converted, and in seriesOut below once the number of bars is known.
    if (!out.is_none()) {
        writableFloat32(out);
    }
    const py::array_t<float> values = valuesSeries(valuesArgument);
    const py::ssize_t bars = values.shape(0);
    // Stays null when out is None; the history then only builds the state.
    float* results = nullptr;
    // Declared outside the block below so that the array is still held while results points into
    // its memory during the run.
    py::array_t<float> outArray;
    if (!out.is_none()) {
        outArray = seriesOut(out, bars);
        results = outArray.mutable_data();
        // Compares the memory that is really read and written: values is here the float32 array
        // after conversion, not the argument as passed.
        if (seriesOverlap(values.data(), results, static_cast<std::size_t>(bars))) {
            throw py::value_error("out must not share memory with values");
        }
    }
    const float* const from = values.data();
    // Declared last, so destroyed first: Python's lock is taken again before outArray and values
    // drop their references, on return as well as when an exception passes through. Nothing after
    // this line may touch a Python object. The new stream needs no lock of its own yet, as no
    // other thread can reach it.
    const py::gil_scoped_release unlocked;
    return LockedStream(
        Stream::fromHistory(from, static_cast<std::size_t>(bars), period, results, missing));
}

// Commits a whole series to an existing stream and returns one output per bar in a new array. The
// values are converted before the stream is locked, so a series that is refused leaves the stream
// as it was.
py::array_t<float> updateMany(const LockedStream& locked, py::handle valuesArgument)
{
    const py::array_t<float> values = valuesSeries(valuesArgument);
    const py::ssize_t bars = values.shape(0);
    py::array_t<float> results(bars);
    // Both pointers are taken here so that the body below handles raw memory only and no Python
    // object.
    const float* const from = values.data();
    float* const to = results.mutable_data();
    locked.unlockedWith([&](Stream& stream) {
        stream.updateMany(from, static_cast<std::size_t>(bars), to);
        return 0;
    });
    return results;
}

constexpr const char* STREAM_DOC = R"(The oscillator of a live series, one bar at a time.

Stream(period, missing='propagate'). Bar i returns exactly the bits of oscillator(values, period,
missing=missing) at slot i of the whole series. Copies are independent forks; pickling and save()
keep the whole state; calls from several threads take turns. See docs/python.md.)";

// Each docstring's first line is the function's signature with its argument types, which
// pybind11 would give as "handle" for the arguments the module checks itself.
constexpr const char* INIT_DOC = R"(__init__(self, period: int, missing: str = 'propagate') -> None

A stream before its first bar. period: an integer from 1 to 2^31 - 1. missing: 'propagate' or
'skip' (a NaN value is then no bar), as in oscillator. See docs/python.md.)";

constexpr const char* UPDATE_DOC = R"(update(self, value: float) -> float

Commits one closed bar and returns its output (NaN during the warm-up). value is one real number
(a float, an int or a numpy scalar), rounded to float32; TypeError for anything else.)";

constexpr const char* PEEK_DOC = R"(peek(self, value: float) -> float

What update(value) would return, for a bar still forming; changes nothing.)";

constexpr const char* SAVE_DOC = R"(save(self) -> bytes

The whole state as Stream.SAVED_BYTES bytes: a fixed little-endian layout with a tag, a format
version and a CRC-32.)";

constexpr const char* RESTORE_DOC = R"(restore(data: bytes) -> Stream

The stream saved in data. TypeError for data that is not bytes (or another bytes-like buffer);
ValueError, saying what is wrong, for bytes that are not a state this library saved.)";

}  // namespace

void bindStream(py::module_& module)
{
    py::options options;
    // Lasts only as long as options does: pybind11 restores the earlier setting at the end of this
    // function.
    options.disable_function_signatures();
    const auto copied = [](const LockedStream& locked) { return LockedStream(locked.copy()); };
    py::class_<LockedStream>(module, "Stream", STREAM_DOC)
        .def(py::init([](py::handle period, py::handle missing) {
                 refuseBadLanes();
                 // A separate statement, so that period is checked before missing: C++ leaves the
                 // order of evaluating a call's arguments open, and with both wrong the error
                 // raised could otherwise be either.
                 const std::int32_t checked = periodArgument(period);
                 return LockedStream(Stream(checked, missingArgument(missing)));
             }),
             py::arg("period"), py::arg("missing") = "propagate", INIT_DOC)
        .def_readonly_static("SAVED_BYTES", &Stream::SAVED_BYTES,
                             "Bytes of a saved state (save(), pickle).")
        .def(
            "update",
            [](const LockedStream& locked, py::handle value) {
                // Converted before the stream is locked: a value that is refused raises here, with
                // no bar committed.
                const float bar = realScalar(value, "value");
                return locked.with([bar](Stream& stream) { return stream.update(bar); });
            },
            py::arg("value"), UPDATE_DOC)
        .def(
            "peek",
            [](const LockedStream& locked, py::handle value) {
                const float bar = realScalar(value, "value");
                // The stream is taken as const, so a peek cannot commit the bar.
                return locked.with([bar](const Stream& stream) { return stream.peek(bar); });
            },
            py::arg("value"), PEEK_DOC)
        .def("_update_many", &updateMany, py::arg("values"),
             "_update_many(self, values: numpy.ndarray) -> numpy.ndarray[numpy.float32]")
        .def_property_readonly(
            "bars",
            [](const LockedStream& locked) {
                return locked.with([](const Stream& stream) { return stream.bars(); });
            },
            "The number of bars committed so far.")
        .def_property_readonly(
            "period",
            [](const LockedStream& locked) {
                return locked.with([](const Stream& stream) { return stream.period(); });
            },
            "The period the stream was made with.")
        .def_property_readonly(
            "missing",
            [](const LockedStream& locked) {
                return missingName(
                    locked.with([](const Stream& stream) { return stream.missing(); }));
            },
            "What a NaN value is: 'propagate' (a value) or 'skip' (no bar).")
        .def_static("_from_history", &fromHistory, py::arg("values"), py::arg("period"),
                    py::arg("out"), py::arg("missing"),
                    "_from_history(values: numpy.ndarray, period: int, out, missing) -> Stream")
        .def(
            "__eq__",
            [](const LockedStream& a, py::handle other) -> py::object {
                // NotImplemented rather than an error lets Python try the other operand and then
                // fall back to identity, so comparing a stream with 3 gives False.
                if (!py::isinstance<LockedStream>(other)) {
                    return py::reinterpret_borrow<py::object>(Py_NotImplemented);
                }
                // Each side is copied in turn and the copies compared, so the comparison itself
                // holds neither stream's lock. Comparing a with b on one thread and b with a on
                // another cannot leave each waiting for the other, and a stream can be compared
                // with itself.
                const Stream mine = a.copy();
                const Stream theirs = other.cast<const LockedStream&>().copy();
                return py::bool_(mine == theirs);
            },
            py::arg("other"),
            "__eq__(self, other: object) -> bool\n\nThe same state: the same outputs for every "
            "future bar.")
        .def("copy", copied,
             "copy(self) -> Stream\n\nAn independent fork of the stream at the same bar.")
        .def("__copy__", copied, "__copy__(self) -> Stream\n\nAn independent fork, as copy().")
        .def(
            "__deepcopy__",
            [](const LockedStream& locked, py::handle) { return LockedStream(locked.copy()); },
            py::arg("memo"),
            "__deepcopy__(self, memo: dict) -> Stream\n\nAn independent fork, as copy().")
        .def(
            "save", [](const LockedStream& locked) { return savedBytes(locked.copy()); }, SAVE_DOC)
        .def_static(
            "restore", [](py::handle data) { return LockedStream(restoredFrom(data)); },
            py::arg("data"), RESTORE_DOC)
        .def(
            "__repr__",
            [](const LockedStream& locked) {
                // One copy serves all three fields, so that they describe the same moment even
                // while another thread is updating. A stream of period 14 after 3 bars gives
                // kestrafin.Stream(period=14, missing='propagate', bars=3).
                const Stream stream = locked.copy();
                return "kestrafin.Stream(period=" + std::to_string(stream.period()) +
                       ", missing='" + missingName(stream.missing()) +
                       "', bars=" + std::to_string(stream.bars()) + ")";
            },
            "__repr__(self) -> str");
}

}  // namespace kestrafin::python
