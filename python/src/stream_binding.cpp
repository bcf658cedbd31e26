// kestrafin.Stream: kestrafin::Stream as a Python object. Values are float32 as in a whole call;
// outputs come back as Python floats holding exactly the float32 bits.

#include <cstdint>
#include <string>
#include <vector>

#include <pybind11/numpy.h>

#include "arguments.h"
#include "bindings.h"
#include "kestrafin/stream.hpp"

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

bool overlapping(const float* a, const float* b, py::ssize_t count)
{
    return count > 0 && a < b + count && b < a + count;
}

Stream fromHistory(py::handle valuesArgument, py::handle periodArgumentValue, py::handle out)
{
    const py::array_t<float> values = valuesSeries(valuesArgument);
    const std::int32_t period = periodArgument(periodArgumentValue);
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
    py::gil_scoped_release unlocked;
    return Stream::fromHistory(from, static_cast<std::size_t>(bars), period, results);
}

py::array_t<float> updateMany(Stream& stream, py::handle valuesArgument)
{
    const py::array_t<float> values = valuesSeries(valuesArgument);
    const py::ssize_t bars = values.shape(0);
    py::array_t<float> results(bars);
    const float* const from = values.data();
    float* const to = results.mutable_data();
    // Run on a fork without Python's lock and commit it with the lock held: another Python thread
    // using the same stream meanwhile cannot see it half-updated.
    Stream fork = stream;
    {
        py::gil_scoped_release unlocked;
        for (py::ssize_t bar = 0; bar < bars; ++bar) {
            to[bar] = fork.update(from[bar]);
        }
    }
    stream = fork;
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
process or another on the same platform. A stream is not for use from several threads at once.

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

constexpr const char* UPDATE_MANY_DOC =
    R"(update_many(self, values: numpy.typing.ArrayLike) -> numpy.ndarray[numpy.float32]

Commits the bars of values in order and returns their outputs as a new float32 numpy array (for
a pandas Series too): what update would return for each. values is 1-D and real, converted to
float32 as numpy's astype(float32) converts it; a Series or a masked array is read as
kestrafin.oscillator reads it, its missing values and masked slots NaN.)";

constexpr const char* FROM_HISTORY_DOC =
    "from_history(values: numpy.typing.ArrayLike, period: int, *, "
    R"(out: numpy.ndarray[numpy.float32] | None = None) -> Stream

The stream after the bars of values, computed a block at a time at the speed of a whole call.
values is read as by update_many. With out (a writable C-contiguous float32 array of the same
length, not sharing memory with values) it also receives what oscillator(values, period,
out=out) writes: slots FIRST_OUTPUT_BAR on, the warm-up slots left as they were.)";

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
    py::class_<Stream>(module, "Stream", STREAM_DOC)
        .def(py::init([](py::handle period) { return Stream(periodArgument(period)); }),
             py::arg("period"), INIT_DOC)
        .def_readonly_static("SAVED_BYTES", &Stream::SAVED_BYTES,
                             "Bytes of a saved state (save(), pickle).")
        .def(
            "update",
            [](Stream& stream, py::handle value) {
                return stream.update(realScalar(value, "value"));
            },
            py::arg("value"), UPDATE_DOC)
        .def(
            "peek",
            [](const Stream& stream, py::handle value) {
                return stream.peek(realScalar(value, "value"));
            },
            py::arg("value"), PEEK_DOC)
        .def("update_many", &updateMany, py::arg("values"), UPDATE_MANY_DOC)
        .def_property_readonly("bars", &Stream::bars, "The number of bars committed so far.")
        .def_property_readonly("period", &Stream::period, "The period the stream was made with.")
        .def_static("from_history", &fromHistory, py::arg("values"), py::arg("period"),
                    py::kw_only(), py::arg("out") = py::none(), FROM_HISTORY_DOC)
        .def(
            "copy", [](const Stream& stream) { return Stream(stream); },
            "copy(self) -> Stream\n\nAn independent fork of the stream at the same bar.")
        .def(
            "__copy__", [](const Stream& stream) { return Stream(stream); },
            "__copy__(self) -> Stream\n\nAn independent fork, as copy().")
        .def(
            "__deepcopy__", [](const Stream& stream, py::handle) { return Stream(stream); },
            py::arg("memo"),
            "__deepcopy__(self, memo: dict) -> Stream\n\nAn independent fork, as copy().")
        .def("save", &savedBytes, SAVE_DOC)
        .def_static("restore", &restoredFrom, py::arg("data"), RESTORE_DOC)
        .def(
            "__repr__",
            [](const Stream& stream) {
                return "kestrafin.Stream(period=" + std::to_string(stream.period()) +
                       ", bars=" + std::to_string(stream.bars()) + ")";
            },
            "__repr__(self) -> str");
}

}  // namespace kestrafin::python
