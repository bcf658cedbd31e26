#include "arguments.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "kestrafin/batch.hpp"

namespace kestrafin::python {

namespace {

std::string reprOf(py::handle value) { return py::repr(value).cast<std::string>(); }

std::string typeNameOf(py::handle value)
{
    return py::type::handle_of(value).attr("__name__").cast<std::string>();
}

std::string shapeOf(const py::array& values)
{
    return py::str(values.attr("shape")).cast<std::string>();
}

py::module_ numpy() { return py::module_::import("numpy"); }

// Whether value is a bool: Python's or numpy's (numpy.bool_ has __index__ in some versions).
bool boolean(py::handle value)
{
    return PyBool_Check(value.ptr()) || py::isinstance(value, numpy().attr("bool_"));
}

// An integer given as an int or anything with __index__, within [least, 2^31 - 1]; a bool is
// refused, since True for a period or a thread count is a mistake, not a 1.
bool int32Within(py::handle value, long long least, std::int32_t& result)
{
    if (boolean(value) || PyIndex_Check(value.ptr()) == 0) {
        return false;
    }
    const py::object index = py::reinterpret_steal<py::object>(PyNumber_Index(value.ptr()));
    if (!index) {
        PyErr_Clear();
        return false;
    }
    int overflow = 0;
    const long long number = PyLong_AsLongLongAndOverflow(index.ptr(), &overflow);
    if (overflow != 0 || number < least || number > std::numeric_limits<std::int32_t>::max()) {
        return false;
    }
    result = static_cast<std::int32_t>(number);
    return true;
}

}  // namespace

namespace {

// A module already imported, or None; nothing is imported for this (an object of a module's
// types exists only once something has imported it).
py::object importedModule(const char* name)
{
    PyObject* const module = PyDict_GetItemString(PyImport_GetModuleDict(), name);
    return module != nullptr ? py::reinterpret_borrow<py::object>(module) : py::none();
}

// Whether value is pandas' missing-value scalar pandas.NA.
bool pandasMissing(py::handle value)
{
    const py::object pandas = importedModule("pandas");
    return !pandas.is_none() && value.is(pandas.attr("NA"));
}

// realArray, whose message calls what it wants what: "real numbers" for values, "a real number"
// for one value.
py::array realArrayOf(py::handle values, const char* name, const char* what)
{
    py::array array = numpy().attr("asarray")(values);
    const char kind = array.dtype().kind();
    if (kind != 'f' && kind != 'i' && kind != 'u') {
        throw py::type_error(std::string(name) + " must be " + what + "; got dtype " +
                             py::str(array.dtype()).cast<std::string>());
    }
    const py::module_ numbers = numpy();
    if (py::isinstance(values, numbers.attr("ma").attr("MaskedArray"))) {
        // A masked slot is a missing value: NaN, as pandas' missing values become. Integers go
        // to float32 first, rounded once as astype(float32) rounds them, so that NaN fits.
        const py::object floating = kind == 'f' ? py::reinterpret_borrow<py::object>(values)
                                                : values.attr("astype")(py::dtype::of<float>());
        return numbers.attr("asarray")(
            floating.attr("filled")(std::numeric_limits<double>::quiet_NaN()));
    }
    return array;
}

}  // namespace

py::array realArray(py::handle values, const char* name)
{
    return realArrayOf(values, name, "real numbers (integers or floating point)");
}

py::array seriesArray(py::handle values, const char* name)
{
    py::array array = realArray(values, name);
    if (array.ndim() != 1 && array.ndim() != 2) {
        throw py::value_error(std::string(name) +
                              " must be 1-D (one series) or 2-D (bars x series); got " +
                              std::to_string(array.ndim()) + "-D, shape " + shapeOf(array));
    }
    if (array.shape(0) > MOST_BARS) {
        throw py::value_error(std::string(name) + " has " + std::to_string(array.shape(0)) +
                              " bars; one call takes at most " + std::to_string(MOST_BARS));
    }
    return array;
}

namespace {

bool aligned(const py::array& array)
{
    return (array.flags() & py::detail::npy_api::NPY_ARRAY_ALIGNED_) != 0;
}

}  // namespace

py::array_t<float> float32Contiguous(const py::array& values)
{
    if (py::isinstance<py::array_t<float, py::array::c_style>>(values) && aligned(values)) {
        return py::reinterpret_borrow<py::array_t<float>>(values);
    }
    if (values.ndim() == 1 && py::isinstance<py::array_t<double>>(values)) {
        // The common case, as the 2-D path converts it: without numpy's temporary or its
        // overflow warning (a double beyond float32's range becomes infinite, as in astype).
        py::array_t<float> converted(values.shape(0));
        const auto* from = static_cast<const char*>(values.data());
        float* const to = converted.mutable_data();
        for (py::ssize_t at = 0; at < values.shape(0); ++at) {
            double value;
            std::memcpy(&value, from + at * values.strides(0), sizeof value);
            to[at] = static_cast<float>(value);
        }
        return converted;
    }
    return values.attr("astype")(py::dtype::of<float>(), py::arg("order") = "C");
}

namespace {

// A Python int rounded once to the nearest float32 (infinite beyond float32's range): as numpy's
// cast from int64 or uint64 rounds an integer that fits them, and by the same rule one that
// does not, which numpy would hold only as an object.
float integerFloat32(py::handle value)
{
    int overflow = 0;
    const long long small = PyLong_AsLongLongAndOverflow(value.ptr(), &overflow);
    if (overflow == 0) {
        if (small == -1 && PyErr_Occurred() != nullptr) {
            throw py::error_already_set();
        }
        return static_cast<float>(small);
    }
    // |value| is 2^63 or more: its 64 leading bits, the lowest of them set too when any bit
    // below them is (so that a tie and a value just past one stay apart), round to the same
    // float as the whole number; scaling by a power of two is then exact, or infinite.
    const auto magnitude = py::reinterpret_steal<py::object>(PyNumber_Absolute(value.ptr()));
    if (!magnitude) {
        throw py::error_already_set();
    }
    const auto bits = magnitude.attr("bit_length")().cast<long long>();
    const long long dropped = bits > 64 ? bits - 64 : 0;
    const py::object leading = magnitude.attr("__rshift__")(dropped);
    const bool sticky = !leading.attr("__lshift__")(dropped).equal(magnitude);
    const unsigned long long top = leading.cast<unsigned long long>() | (sticky ? 1U : 0U);
    const long long most = std::numeric_limits<int>::max();
    const float rounded =
        std::ldexp(static_cast<float>(top), static_cast<int>(std::min(dropped, most)));
    return overflow < 0 ? -rounded : rounded;
}

}  // namespace

float realScalar(py::handle value, const char* name)
{
    if (PyFloat_Check(value.ptr())) {
        // A double rounded to the nearest float, as numpy's float64 to float32 cast rounds.
        return static_cast<float>(PyFloat_AS_DOUBLE(value.ptr()));
    }
    if (PyLong_Check(value.ptr()) && !PyBool_Check(value.ptr())) {
        return integerFloat32(value);
    }
    if (pandasMissing(value)) {
        return std::numeric_limits<float>::quiet_NaN();
    }
    const py::array array =
        realArrayOf(value, name, "a real number (an integer or floating point)");
    if (array.ndim() != 0) {
        throw py::type_error(std::string(name) +
                             " must be one real number; got an array of shape " + shapeOf(array));
    }
    return array.attr("astype")(py::dtype::of<float>()).attr("item")().cast<float>();
}

std::int32_t periodArgument(py::handle period)
{
    std::int32_t result = 0;
    if (!int32Within(period, 1, result)) {
        throw py::value_error("period must be an integer from 1 to 2147483647; got " +
                              reprOf(period) + " (" + typeNameOf(period) + ")");
    }
    return result;
}

unsigned threadsArgument(py::handle threads)
{
    if (threads.is_none()) {
        return batchThreads(0);
    }
    std::int32_t result = 0;
    if (!int32Within(threads, -1, result) || result == 0) {
        throw py::value_error("threads must be None, -1 or an integer from 1 to 2147483647; got " +
                              reprOf(threads) + " (" + typeNameOf(threads) + ")");
    }
    return batchThreads(result == -1 ? 0 : static_cast<unsigned>(result));
}

bool skipArgument(py::handle missing)
{
    if (py::isinstance<py::str>(missing)) {
        const auto text = missing.cast<std::string>();
        if (text == "propagate" || text == "skip") {
            return text == "skip";
        }
    }
    throw py::value_error("missing must be 'propagate' or 'skip'; got " + reprOf(missing) + " (" +
                          typeNameOf(missing) + ")");
}

Missing missingArgument(py::handle missing)
{
    return skipArgument(missing) ? Missing::skip : Missing::propagate;
}

const char* missingName(Missing missing) { return missing == Missing::skip ? "skip" : "propagate"; }

py::array_t<float> writableFloat32(py::handle out)
{
    if (!py::isinstance<py::array>(out)) {
        throw py::type_error("out must be a numpy array of float32; got " + typeNameOf(out));
    }
    const auto array = py::reinterpret_borrow<py::array>(out);
    if (!py::isinstance<py::array_t<float>>(array)) {
        throw py::type_error("out must be a float32 array; got dtype " +
                             py::str(array.dtype()).cast<std::string>());
    }
    if (!array.writeable()) {
        throw py::value_error("out is read-only");
    }
    return py::reinterpret_borrow<py::array_t<float>>(array);
}

py::array_t<float> seriesOut(py::handle out, py::ssize_t bars)
{
    py::array_t<float> array = writableFloat32(out);
    if (array.ndim() != 1 || array.shape(0) != bars) {
        throw py::value_error("out must have the shape of values, (" + std::to_string(bars) +
                              ",); got " + shapeOf(array));
    }
    if (!py::isinstance<py::array_t<float, py::array::c_style>>(array)) {
        throw py::value_error("out must be C-contiguous; got strides " +
                              py::str(array.attr("strides")).cast<std::string>());
    }
    if (!aligned(array)) {
        throw py::value_error("out must be aligned to its 4-byte floats");
    }
    return array;
}

py::array_t<float> shapedOut(py::handle out, const py::array& values)
{
    py::array_t<float> array = writableFloat32(out);
    const bool sameShape = array.ndim() == values.ndim() && array.shape(0) == values.shape(0) &&
                           array.shape(1) == values.shape(1);
    if (!sameShape) {
        throw py::value_error("out must have the shape of values, " + shapeOf(values) + "; got " +
                              shapeOf(array));
    }
    return array;
}

}  // namespace kestrafin::python
