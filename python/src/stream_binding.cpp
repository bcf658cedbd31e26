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
#include "locked_stream.h"

namespace kestrafin::python {

namespace {

py::bytes savedBytes(const Stream& stream)
{
    const std::vector<std::uint8_t> bytes = stream.save();
    return py::bytes(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

Stream restoredFrom(py::handle data)
{
    if (!PyObject_CheckBuffer(data.ptr())) {
        throw py::type_error("data must be bytes (or another bytes-like buffer); got " +
                             py::type::handle_of(data).attr("__name__").cast<std::string>());
    }
    const py::buffer_info info = py::reinterpret_borrow<py::buffer>(data).request();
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

// Whether count floats from a and count floats from b share a byte, their addresses compared as
// integers (pointers into different arrays cannot be compared with <).
bool overlapping(const float* a, const float* b, py::ssize_t count)
{
    const auto first = reinterpret_cast<std::uintptr_t>(a);
    const auto second = reinterpret_cast<std::uintptr_t>(b);
    const auto bytes = static_cast<std::uintptr_t>(count) * sizeof(float);
    return count > 0 && first < second + bytes && second < first + bytes;
}

LockedStream fromHistory(py::handle valuesArgument, py::handle periodArgumentValue, py::handle out)
{
    const std::int32_t period = periodArgument(periodArgumentValue);
    if (!out.is_none()) {
        writableFloat32(out);
    }
    const py::array_t<float> values = valuesSeries(valuesArgument);
    const py::ssize_t bars = values.shape(0);
    float* results = nullptr;
    py::array_t<float> outArray;
    if (!out.is_none()) {
        outArray = seriesOut(out, bars);
        results = outArray.mutable_data();
        if (overlapping(values.data(), results, bars)) {
            throw py::value_error("out must not share memory with values");
        }
    }
    const float* const from = values.data();
    const py::gil_scoped_release unlocked;
    return LockedStream(Stream::fromHistory(from, static_cast<std::size_t>(bars), period, results));
}

py::array_t<float> updateMany(const LockedStream& locked, py::handle valuesArgument)
{
    const py::array_t<float> values = valuesSeries(valuesArgument);
    const py::ssize_t bars = values.shape(0);
    py::array_t<float> results(bars);
    const float* const from = values.data();
    float* const to = results.mutable_data();
    locked.unlockedWith([&](Stream& stream) {
        for (py::ssize_t bar = 0; bar < bars; ++bar) {
            to[bar] = stream.update(from[bar]);
        }
        return 0;
    });
    return results;
}

constexpr const char* STREAM_DOC = R"(The oscillator of a live series, one bar at a time.

Bar i of a stream (counting from 0, the first value given) returns exactly the bits that
kestrafin.oscillator(values, period) gives at slot i for the whole series: NaN for the warm-up
bars 0 to FIRST_OUTPUT_BAR - 1, then the oscillator. Values are float32, as in a whole call: a
Python float is rounded to the nearest float32; a masked value (numpy.ma.masked) is NaN.

update and peek take constant time. A copy (copy(), copy.copy, copy.deepcopy) is an independent
fork at the same bar. A stream pickles (and save() gives) its whole state in
Stream.SAVED_BYTES bytes with a checksum; the restored stream continues bit for bit, in this
process or another on the same platform. Calls from several threads at once take turns: no bar
is lost.

Stream(period): a stream before its first bar; period an integer from 1 to 2^31 - 1, else
ValueError.)";

// Each docstring's first line is the function's signature with its argument types, which
// pybind11 would give as "handle" for the arguments the module checks itself.
constexpr const char* INIT_DOC = R"(__init__(self, period: int) -> None

A stream before its first bar; period an integer from 1 to 2^31 - 1, else ValueError.)";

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
    options.disable_function_signatures();
    const auto copied = [](const LockedStream& locked) { return LockedStream(locked.copy()); };
    py::class_<LockedStream>(module, "Stream", STREAM_DOC)
        .def(py::init([](py::handle period) { return LockedStream(Stream(periodArgument(period))); }),
             py::arg("period"), INIT_DOC)
        .def_readonly_static("SAVED_BYTES", &Stream::SAVED_BYTES,
                             "Bytes of a saved state (save(), pickle).")
        .def(
            "update",
            [](const LockedStream& locked, py::handle value) {
                const float bar = realScalar(value, "value");
                return locked.with([bar](Stream& stream) { return stream.update(bar); });
            },
            py::arg("value"), UPDATE_DOC)
        .def(
            "peek",
            [](const LockedStream& locked, py::handle value) {
                const float bar = realScalar(value, "value");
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
        .def_static("_from_history", &fromHistory, py::arg("values"), py::arg("period"),
                    py::arg("out"),
                    "_from_history(values: numpy.ndarray, period: int, out) -> Stream")
        .def("copy", copied,
             "copy(self) -> Stream\n\nAn independent fork of the stream at the same bar.")
        .def("__copy__", copied, "__copy__(self) -> Stream\n\nAn independent fork, as copy().")
        .def(
            "__deepcopy__",
            [](const LockedStream& locked, py::handle) { return LockedStream(locked.copy()); },
            py::arg("memo"),
            "__deepcopy__(self, memo: dict) -> Stream\n\nAn independent fork, as copy().")
        .def(
            "save", [](const LockedStream& locked) { return savedBytes(locked.copy()); },
            SAVE_DOC)
        .def_static(
            "restore", [](py::handle data) { return LockedStream(restoredFrom(data)); },
            py::arg("data"), RESTORE_DOC)
        .def(
            "__repr__",
            [](const LockedStream& locked) {
                const Stream stream = locked.copy();
                return "kestrafin.Stream(period=" + std::to_string(stream.period()) +
                       ", bars=" + std::to_string(stream.bars()) + ")";
            },
            "__repr__(self) -> str");
}

}  // namespace kestrafin::python
