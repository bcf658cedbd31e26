// kestrafin._Streams: kestrafin::Streams by position, for the package's kestrafin.Streams, which
// keys the positions by symbol. Values are float32 as in a whole call; a long call (many bars)
// runs without Python's lock, one stream's bars on one thread, many streams on threads.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <pybind11/numpy.h>

#include "arguments.h"
#include "bindings.h"
#include "kestrafin/batch.hpp"
#include "locked.h"

namespace kestrafin::python {

namespace {

// The shape as Python prints it, such as (250, 3), for the error messages.
std::string shapeOf(const py::array& values)
{
    return py::str(values.attr("shape")).cast<std::string>();
}

// One value for each of count streams: a 1-D real array of that length, as float32.
py::array_t<float> barValues(py::handle values, std::size_t count)
{
    const py::array array = realArray(values, "values");
    // ndim is tested first, because shape(0) itself throws on a 0-dimensional array, which would
    // hide the message below.
    if (array.ndim() != 1 || static_cast<std::size_t>(array.shape(0)) != count) {
        throw py::value_error("values must be 1-D, one value for each of the " +
                              std::to_string(count) + " symbols; got shape " + shapeOf(array));
    }
    return float32Contiguous(array);
}

// Update (commit true) and peek share this path: read the size, prepare arrays of that length,
// then run the bar in a second locked step.
py::array_t<float> oneBar(const LockedStreams& locked, py::handle values, bool commit)
{
    const std::size_t count = locked.with([](const Streams& streams) { return streams.size(); });
    const py::array_t<float> bar = barValues(values, count);
    py::array_t<float> results(static_cast<py::ssize_t>(count));
    const float* const from = bar.data();
    float* const to = results.mutable_data();
    locked.with([&](Streams& streams) {
        // The set is not held while values is converted, so another thread may have added streams
        // since count was read. update and peek get bare pointers without a length: with 3 values
        // and a set grown to 4, they would run past both arrays. Thrown before any stream has
        // moved.
        if (streams.size() != count) {
            throw py::value_error("the streams changed while values were read");
        }
        if (commit) {
            streams.update(from, to);
        } else {
            streams.peek(from, to);
        }
        return 0;
    });
    return results;
}

// Positions of streams as the package gives them: a C-contiguous int64 array, each below count
// (the streams there, and the new streams that a call adds at the end when it commits).
py::array_t<std::int64_t> positionsOf(py::handle positions, std::size_t count)
{
    auto array = py::reinterpret_borrow<py::array_t<std::int64_t>>(positions);
    const std::int64_t* const at = array.data();
    for (py::ssize_t i = 0; i < array.shape(0); ++i) {
        if (at[i] < 0 || static_cast<std::size_t>(at[i]) >= count) {
            throw py::index_error("no stream at position " + std::to_string(at[i]));
        }
    }
    return array;
}

// One bar for the streams at positions (each once): values[i] for stream positions[i].
py::array_t<float> someBars(const LockedStreams& locked, py::handle positions, py::handle values,
                            std::size_t added, bool commit)
{
    const std::size_t count = locked.with([](const Streams& streams) { return streams.size(); });
    const py::array_t<std::int64_t> at = positionsOf(positions, count + added);
    const py::array_t<float> bar = barValues(values, static_cast<std::size_t>(at.shape(0)));
    py::array_t<float> results(at.shape(0));
    const float* const from = bar.data();
    float* const to = results.mutable_data();
    const std::int64_t* const where = at.data();
    locked.with([&](Streams& streams) {
        if (streams.size() != count) {
            throw py::value_error("the streams changed while values were read");
        }
        streams.add(added);
        for (py::ssize_t i = 0; i < at.shape(0); ++i) {
            Stream& stream = streams[static_cast<std::size_t>(where[i])];
            to[i] = commit ? stream.update(from[i]) : stream.peek(from[i]);
        }
        return 0;
    });
    return results;
}

// count bars for one stream: values[0 .. count - 1] into results[0 .. count - 1]. A stream
// before its first bar takes them as history, a block at a time (the same state and outputs as
// bar by bar).
void runBars(Stream& stream, const float* values, std::size_t count, float* results)
{
    // Only a stream without bars can be replaced by one built from history, as nothing is lost;
    // any other has to be carried on from its state.
    if (stream.bars() == 0) {
        // The callers pass a fresh array whose contents are undefined, so that any slot the
        // history run does not write, such as one in the warm-up, must hold NaN beforehand.
        std::fill(results, results + count, std::numeric_limits<float>::quiet_NaN());
        // The replacement takes its period and missing mode from the stream it replaces, so the
        // assignment changes only how far it has come.
        stream = Stream::fromHistory(values, count, stream.period(), results, stream.missing());
    } else {
        stream.updateMany(values, count, results);
    }
}

// The stream at position of streams, or a new one for a position at or past their end.
Stream startOf(const Streams& streams, std::int64_t position)
{
    const auto at = static_cast<std::size_t>(position);
    return at < streams.size() ? streams[at] : Stream(streams.period(), streams.missing());
}

// The advanced streams into streams at positions, the added ones appended first.
void commitAt(Streams& streams, std::size_t added, const std::vector<Stream>& advanced,
              const std::vector<std::int64_t>& positions)
{
    streams.add(added);
    for (std::size_t i = 0; i < advanced.size(); ++i) {
        streams[static_cast<std::size_t>(positions[i])] = advanced[i];
    }
}

// How a long call ended: done (and committed), stopped by a signal whose Python error is set, or
// refused because another call changed the set between its reading and its running.
enum class Outcome { done, interrupted, changed };

void raiseFor(Outcome outcome)
{
    if (outcome == Outcome::interrupted) {
        throw py::error_already_set();
    }
    if (outcome == Outcome::changed) {
        throw py::value_error("the streams changed while values were read");
    }
}

// Many bars for the streams at positions (each once): column j of values (bars x columns, any
// layout, float32 or float64) is stream positions[j]'s; results bars x columns, column-major.
// Positions from the set's size on are added streams, appended only when the call commits.
py::array_t<float> columnBars(const LockedStreams& locked, py::handle positions, py::handle values,
                              py::handle threads, std::size_t added)
{
    const unsigned checkedThreads = threadsArgument(threads);
    const std::size_t count = locked.with([](const Streams& streams) { return streams.size(); });
    const py::array_t<std::int64_t> at = positionsOf(positions, count + added);
    py::array array = realArray(values, "values");
    if (array.ndim() != 2 || array.shape(1) != at.shape(0)) {
        throw py::value_error("values must be 2-D, bars x " + std::to_string(at.shape(0)) +
                              " symbols; got shape " + shapeOf(array));
    }
    // Each column contiguous float32, read where it is.
    array = py::module_::import("numpy").attr("asfortranarray")(array, py::dtype::of<float>());
    const auto bars = static_cast<std::size_t>(array.shape(0));
    const auto columns = static_cast<std::size_t>(array.shape(1));
    py::array_t<float, py::array::f_style> results({array.shape(0), array.shape(1)});
    const auto* const from = static_cast<const float*>(array.data());
    float* const to = results.mutable_data();
    const std::int64_t* const where = at.data();
    const Outcome outcome = locked.unlockedWith([&](Streams& streams) {
        if (streams.size() != count) {
            return Outcome::changed;
        }
        // The streams advance as copies, committed (and the added ones appended) only once
        // every column is done: a call stopped by Ctrl-C leaves the set as it was.
        std::vector<Stream> advanced;
        std::vector<std::int64_t> targets(where, where + columns);
        advanced.reserve(columns);
        for (std::size_t column = 0; column < columns; ++column) {
            advanced.push_back(startOf(streams, where[column]));
        }
        const bool done = runTasks(
            columns, checkedThreads,
            [&](std::size_t column, std::size_t) {
                runBars(advanced[column], from + column * bars, bars, to + column * bars);
            },
            signalled);
        if (!done) {
            return Outcome::interrupted;
        }
        commitAt(streams, added, advanced, targets);
        return Outcome::done;
    });
    raiseFor(outcome);
    return results;
}

// Many bars of a long panel, its rows grouped by stream: positions[r] (int64) is row r's stream,
// the rows of one stream next to each other and in time order, values[r] its value. Added
// streams as for columns.
py::array_t<float> runBarsOf(const LockedStreams& locked, py::handle positions, py::handle values,
                             py::handle threads, std::size_t added)
{
    const unsigned checkedThreads = threadsArgument(threads);
    const std::size_t count = locked.with([](const Streams& streams) { return streams.size(); });
    const py::array_t<std::int64_t> at = positionsOf(positions, count + added);
    const py::array_t<float> bars = barValues(values, static_cast<std::size_t>(at.shape(0)));
    const auto rows = static_cast<std::size_t>(at.shape(0));
    const std::int64_t* const where = at.data();
    std::vector<std::size_t> starts;  // the first row of each run of one stream, then rows
    for (std::size_t row = 0; row < rows; ++row) {
        if (row == 0 || where[row] != where[row - 1]) {
            starts.push_back(row);
        }
    }
    starts.push_back(rows);
    py::array_t<float> results(at.shape(0));
    const float* const from = bars.data();
    float* const to = results.mutable_data();
    const std::size_t runs = starts.size() - 1;
    const Outcome outcome = locked.unlockedWith([&](Streams& streams) {
        if (streams.size() != count) {
            return Outcome::changed;
        }
        // As for columns: copies, committed only once every run is done.
        std::vector<Stream> advanced;
        std::vector<std::int64_t> targets;
        advanced.reserve(runs);
        targets.reserve(runs);
        for (std::size_t run = 0; run < runs; ++run) {
            targets.push_back(where[starts[run]]);
            advanced.push_back(startOf(streams, targets.back()));
        }
        const bool done = runTasks(
            runs, checkedThreads,
            [&](std::size_t run, std::size_t) {
                const std::size_t first = starts[run];
                runBars(advanced[run], from + first, starts[run + 1] - first, to + first);
            },
            signalled);
        if (!done) {
            return Outcome::interrupted;
        }
        commitAt(streams, added, advanced, targets);
        return Outcome::done;
    });
    raiseFor(outcome);
    return results;
}

py::bytes savedBytes(const LockedStreams& locked)
{
    // The whole set is saved in one step, so every stream in the bytes is of the same moment; the
    // Python object is made afterwards.
    const std::vector<std::uint8_t> bytes =
        locked.with([](const Streams& streams) { return streams.save(); });
    return py::bytes(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

LockedStreams restoredFrom(py::handle data)
{
    refuseBadLanes();
    if (PyObject_CheckBuffer(data.ptr()) == 0) {
        throw py::type_error("data must be bytes");
    }
    const py::buffer_info info = py::reinterpret_borrow<py::buffer>(data).request();
    if (info.itemsize != 1 || info.ndim != 1 || info.strides[0] != 1) {
        throw py::type_error("data must be bytes (a contiguous buffer of bytes)");
    }
    return LockedStreams(Streams::restore(static_cast<const std::uint8_t*>(info.ptr),
                                          static_cast<std::size_t>(info.size)));
}

}  // namespace

void bindStreams(py::module_& module)
{
    py::options options;
    options.disable_function_signatures();
    module.def(
        "_float32",
        [](py::handle values) {
            const py::array array = realArray(values, "values");
            if (array.ndim() != 1) {
                throw py::value_error("values must be 1-D; got shape " + shapeOf(array));
            }
            return float32Contiguous(array);
        },
        py::arg("values"),
        "_float32(values) -> numpy.ndarray[numpy.float32]\n\n1-D real values as float32, "
        "as every function converts them.");
    module.def(
        "_float32_items",
        [](const py::dict& values) {
            // Each value rounded once to float32 as Stream.update rounds it (an integer
            // straight from its digits, never through a double).
            py::array_t<float> results(static_cast<py::ssize_t>(values.size()));
            float* to = results.mutable_data();
            for (const auto item : values) {
                try {
                    *to++ = realScalar(item.second, "value");
                } catch (const py::type_error&) {
                    const std::string name =
                        "the value of symbol " + py::repr(item.first).cast<std::string>();
                    *to++ = realScalar(item.second, name.c_str());
                }
            }
            return results;
        },
        py::arg("values"),
        "_float32_items(values: dict) -> numpy.ndarray[numpy.float32]\n\nThe values of a dict "
        "as float32, each rounded as Stream.update rounds one value.");
    py::class_<LockedStreams>(module, "_Streams",
                              "kestrafin::Streams by position; use kestrafin.Streams.")
        .def(py::init([](std::size_t count, py::handle period, py::handle missing) {
                 refuseBadLanes();
                 const std::int32_t checked = periodArgument(period);
                 return LockedStreams(Streams(count, checked, missingArgument(missing)));
             }),
             py::arg("count"), py::arg("period"), py::arg("missing"))
        .def("__len__",
             [](const LockedStreams& locked) {
                 return locked.with([](const Streams& streams) { return streams.size(); });
             })
        .def_property_readonly(
            "period",
            [](const LockedStreams& locked) {
                return locked.with([](const Streams& streams) { return streams.period(); });
            })
        .def_property_readonly("missing",
                               [](const LockedStreams& locked) {
                                   return missingName(locked.with(
                                       [](const Streams& streams) { return streams.missing(); }));
                               })
        .def(
            "update",
            [](const LockedStreams& locked, py::handle values) {
                return oneBar(locked, values, true);
            },
            py::arg("values"))
        .def(
            "peek",
            [](const LockedStreams& locked, py::handle values) {
                return oneBar(locked, values, false);
            },
            py::arg("values"))
        .def(
            "update_at",
            [](const LockedStreams& locked, py::handle positions, py::handle values,
               std::size_t added) { return someBars(locked, positions, values, added, true); },
            py::arg("positions"), py::arg("values"), py::arg("added"))
        .def(
            "peek_at",
            [](const LockedStreams& locked, py::handle positions, py::handle values) {
                return someBars(locked, positions, values, 0, false);
            },
            py::arg("positions"), py::arg("values"))
        .def("update_columns", &columnBars, py::arg("positions"), py::arg("values"),
             py::arg("threads"), py::arg("added"))
        .def("update_runs", &runBarsOf, py::arg("positions"), py::arg("values"), py::arg("threads"),
             py::arg("added"))
        .def(
            "add",
            [](const LockedStreams& locked, std::size_t count) {
                locked.with([count](Streams& streams) {
                    streams.add(count);
                    return 0;
                });
            },
            py::arg("count"))
        .def(
            "add_stream",
            [](const LockedStreams& locked, const LockedStream& stream) {
                const Stream copy = stream.copy();
                locked.with([&copy](Streams& streams) {
                    streams.add(copy);
                    return 0;
                });
            },
            py::arg("stream"))
        .def(
            "stream",
            [](const LockedStreams& locked, std::size_t position) {
                return LockedStream(locked.with([position](const Streams& streams) {
                    if (position >= streams.size()) {
                        throw py::index_error("no stream at position " + std::to_string(position));
                    }
                    return streams[position];
                }));
            },
            py::arg("position"))
        .def("copy", [](const LockedStreams& locked) { return LockedStreams(locked.copy()); })
        .def("save", &savedBytes)
        .def_static("restore", &restoredFrom, py::arg("data"))
        .def(
            "__eq__",
            [](const LockedStreams& a, const LockedStreams& b) { return a.copy() == b.copy(); },
            py::arg("other"));
}

}  // namespace kestrafin::python
