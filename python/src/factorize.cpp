// kestrafin._factorize_objects: the keys of a panel held as Python objects (symbols as strings,
// mostly) numbered in order of first appearance, as pandas.factorize numbers them. A long panel
// repeats each key's object on many rows (pandas' CSV reader gives equal strings one object, and
// so does stacking a frame), so each row is looked up by its object's address first, and only a
// new address is looked up by value, in a dict. The codes come in the narrowest signed integers
// that hold them: a panel's later passes read them once or twice each.

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <type_traits>
#include <vector>

#include <pybind11/numpy.h>

#include "arguments.h"
#include "bindings.h"
#include "codes_array.h"
#include "kestrafin/batch.hpp"
#include "key_runs.h"
#include "object_keys.h"

namespace kestrafin::python {

namespace py = pybind11;

namespace {

// Rows a part of the keys takes at least: fewer are not worth a thread.
constexpr std::size_t LEAST_PART_ROWS = std::size_t{1} << 16;

// One part's distinct addresses, numbered in order of first appearance.
struct PartAddresses {
    AddressCodes numbers;
    std::vector<PyObject*> addresses;
    std::vector<std::int64_t> firstRows;
};

// The most rows of one date that candidateDateRows looks for: a million keys.
constexpr std::size_t MOST_DATE_ROWS = std::size_t{1} << 20;
// Rows a task of the pass over repeated dates takes.
constexpr std::size_t CHECK_ROWS = std::size_t{1} << 16;

// The rows a date may have where the dates repeat the first date's objects (a panel stacked from
// a wide frame): the row where the first row's object is next seen, if the rows are a whole
// number of such dates; else 0. Whether every date repeats it is known only from the pass that
// copies the first date's codes (sameDates).
template <typename AddressAt>
std::size_t candidateDateRows(std::size_t rows, const AddressAt& addressAt)
{
    if (rows < 2) {
        return 0;
    }
    PyObject* const first = addressAt(0);
    const std::size_t most = std::min(rows / 2, MOST_DATE_ROWS);
    for (std::size_t row = 1; row <= most; ++row) {
        if (addressAt(row) == first) {
            return rows % row == 0 ? row : 0;
        }
    }
    return 0;
}

// Copies the first date's codes to every later date's rows while checking that each row holds
// the object of the first date's row in its place, in one pass on threads (the rows' objects are
// read once, the codes written once). False, with the codes of the later dates left unspecified,
// where a row differs.
template <typename Code, typename AddressAt>
bool sameDates(std::size_t rows, std::size_t dateRows, const AddressAt& addressAt, Code* to,
               std::size_t workers)
{
    std::vector<PyObject*> firstDate(dateRows);
    for (std::size_t row = 0; row < dateRows; ++row) {
        firstDate[row] = addressAt(row);
    }
    std::atomic<bool> differs{false};
    runTasks((rows - dateRows + CHECK_ROWS - 1) / CHECK_ROWS, static_cast<unsigned>(workers),
             [&](std::size_t chunk, std::size_t) {
                 if (differs.load(std::memory_order_relaxed)) {
                     return;
                 }
                 const std::size_t begin = dateRows + chunk * CHECK_ROWS;
                 const std::size_t end = std::min(rows, begin + CHECK_ROWS);
                 PyObject* const* const objects = firstDate.data();
                 const Code* const codes = to;
                 bool same = true;  // without branches, so that it runs a vector at a time
                 // A date at a time (or the part of one in the chunk), so that the first date's
                 // row is the loop's index, not a remainder.
                 for (std::size_t row = begin; row < end;) {
                     const std::size_t place = row % dateRows;
                     const std::size_t count = std::min(dateRows - place, end - row);
                     Code* const written = to + row;
                     for (std::size_t at = 0; at < count; ++at) {
                         same &= addressAt(row + at) == objects[place + at];
                         written[at] = codes[place + at];
                     }
                     row += count;
                 }
                 if (!same) {
                     differs.store(true, std::memory_order_relaxed);
                 }
             });
    return !differs.load();
}

// (codes, first rows, whether a row's key is missing): codes[r] the number of row r's key (-1 for
// a missing one), firsts[c] the first row of key c. The parts of the rows find their distinct
// addresses on threads (which touch no Python object, only the addresses in the array, while the
// calling thread holds Python's lock so that nothing changes them); the calling thread then
// numbers each part's distinct addresses by value, part after part in row order, so that keys are
// numbered by first appearance; and the parts write their rows' numbers on threads, looking each
// address up again. Where dateRows is not 0, only the first date's rows are numbered, and the
// others copy its codes if every date repeats its objects (sameDates); None where they do not.
template <typename AddressAt>
py::object numberedObjects(std::size_t rows, const AddressAt& addressAt, std::size_t dateRows,
                           std::size_t workers, PyObject* na, PyObject* nat)
{
    // Only the first date is numbered where the dates repeat it.
    const std::size_t numbered = dateRows > 0 ? dateRows : rows;
    const std::size_t parts = std::clamp<std::size_t>(numbered / LEAST_PART_ROWS, 1, workers);
    const auto partFirst = [numbered, parts](std::size_t part) { return numbered * part / parts; };
    std::vector<PartAddresses> found(parts);
    runTasks(parts, static_cast<unsigned>(parts), [&](std::size_t part, std::size_t) {
        PartAddresses& mine = found[part];
        // The bounds held in locals: the loop's stores might otherwise alias what they are
        // computed from, and a division would run every row.
        const std::size_t begin = partFirst(part);
        const std::size_t end = partFirst(part + 1);
        for (std::size_t row = begin; row < end; ++row) {
            PyObject* const key = addressAt(row);
            // A row whose object is that of the row as many rows back as the part has
            // distinct objects (one date back, in a panel by date) is known without a look-up.
            const std::size_t back = mine.addresses.size();
            if ((back > 0 && row - begin >= back && key == addressAt(row - back)) ||
                mine.numbers.find(key) != nullptr) {
                continue;
            }
            mine.numbers.insert(key, static_cast<std::int64_t>(mine.addresses.size()));
            mine.addresses.push_back(key);
            mine.firstRows.push_back(static_cast<std::int64_t>(row));
        }
    });

    ByValue byValue(na, nat);
    for (std::size_t part = 0; part < parts; ++part) {
        PartAddresses& mine = found[part];
        for (std::size_t local = 0; local < mine.addresses.size(); ++local) {
            PyObject* const key = mine.addresses[local];
            *mine.numbers.find(key) = byValue.number(key, mine.firstRows[local]);
        }
    }
    const std::vector<std::int64_t>& firsts = byValue.firsts;
    const bool missing = byValue.missing;
    const py::object codes = narrowestCodes(rows, firsts.size(), [&](auto* to) {
        using Code = std::remove_pointer_t<decltype(to)>;
        runTasks(parts, static_cast<unsigned>(parts), [&](std::size_t part, std::size_t) {
            AddressCodes& numbers = found[part].numbers;
            const std::size_t begin = partFirst(part);
            const std::size_t end = partFirst(part + 1);
            const std::size_t back = found[part].addresses.size();
            for (std::size_t row = begin; row < end; ++row) {
                PyObject* const key = addressAt(row);
                to[row] = back > 0 && row - begin >= back && key == addressAt(row - back)
                              ? to[row - back]
                              : static_cast<Code>(*numbers.find(key));
            }
        });
        return dateRows == 0 || sameDates(rows, dateRows, addressAt, to, workers);
    });
    if (codes.is_none()) {
        return py::none();
    }
    return py::make_tuple(
        codes, py::array_t<std::int64_t>(static_cast<py::ssize_t>(firsts.size()), firsts.data()),
        missing);
}

// numberedObjects for a frame sorted by key: the runs of one object's rows found on threads,
// each run's object numbered once, and its number written to its rows on threads. None where
// the rows do not come in such runs (runStarts).
template <typename AddressAt>
py::object numberedRuns(std::size_t rows, const AddressAt& addressAt, std::size_t workers,
                        PyObject* na, PyObject* nat)
{
    const auto threads = static_cast<unsigned>(workers);
    const std::vector<std::size_t> starts = runStarts(
        rows, [&](std::size_t row) { return addressAt(row) == addressAt(row - 1); }, threads);
    if (starts.empty()) {
        return py::none();
    }
    ByValue byValue(na, nat);
    std::vector<std::int64_t> numbers(starts.size() - 1);
    for (std::size_t run = 0; run < numbers.size(); ++run) {
        numbers[run] =
            byValue.number(addressAt(starts[run]), static_cast<std::int64_t>(starts[run]));
    }
    const py::object codes = narrowestCodes(rows, byValue.firsts.size(), [&](auto* to) {
        fillRuns(starts, numbers, to, threads);
        return true;
    });
    return py::make_tuple(codes,
                          py::array_t<std::int64_t>(static_cast<py::ssize_t>(byValue.firsts.size()),
                                                    byValue.firsts.data()),
                          byValue.missing);
}

template <typename AddressAt>
py::tuple factorizeAddresses(std::size_t rows, const AddressAt& addressAt, std::size_t workers,
                             PyObject* na, PyObject* nat)
{
    const std::size_t dateRows = candidateDateRows(rows, addressAt);
    // A date of one row is a run of one object's rows, as a frame sorted by key begins.
    if (dateRows <= 1) {
        py::object runs = numberedRuns(rows, addressAt, workers, na, nat);
        if (!runs.is_none()) {
            return runs;
        }
    }
    py::object numbered = numberedObjects(rows, addressAt, dateRows, workers, na, nat);
    if (numbered.is_none()) {
        numbered = numberedObjects(rows, addressAt, 0, workers, na, nat);
    }
    return numbered;
}

py::tuple factorizeObjects(const py::array& keys, py::handle threads)
{
    if (keys.dtype().kind() != 'O' || keys.ndim() != 1) {
        throw py::type_error("keys must be a 1-D numpy array of objects");
    }
    const py::object pandas = py::module_::import("pandas");
    PyObject* const na = pandas.attr("NA").ptr();
    PyObject* const nat = pandas.attr("NaT").ptr();
    const auto rows = static_cast<std::size_t>(keys.shape(0));
    const auto* const data = static_cast<const char*>(keys.data());
    const py::ssize_t stride = keys.strides(0);
    const std::size_t workers = threadsArgument(threads);
    if (stride == static_cast<py::ssize_t>(sizeof(PyObject*))) {
        // Contiguous rows, read as an array: the copying pass then runs a vector at a time.
        const auto addressAt = [data](std::size_t row) {
            PyObject* key;
            // The object's address is what the row holds.
            std::memcpy(&key, data + row * sizeof key,  // NOLINT(bugprone-sizeof-expression)
                        sizeof key);                    // NOLINT(bugprone-sizeof-expression)
            return key;
        };
        return factorizeAddresses(rows, addressAt, workers, na, nat);
    }
    const auto addressAt = [data, stride](std::size_t row) {
        PyObject* key;
        // The object's address is what the row holds.
        std::memcpy(&key, data + static_cast<py::ssize_t>(row) * stride,
                    sizeof key);  // NOLINT(bugprone-sizeof-expression)
        return key;
    };
    return factorizeAddresses(rows, addressAt, workers, na, nat);
}

// Rows a task of firstLeast takes.
constexpr std::size_t LEAST_TASK_ROWS = std::size_t{1} << 16;

// The first row of values holding the least int64 (NaT, in times as their ticks), or -1; the rows
// read on threads, a pass as fast as the memory gives them.
std::int64_t firstLeast(
    const py::array_t<std::int64_t, py::array::c_style | py::array::forcecast>& values)
{
    constexpr std::int64_t LEAST = std::numeric_limits<std::int64_t>::min();
    const std::int64_t* const from = values.data();
    const auto rows = static_cast<std::size_t>(values.size());
    const std::size_t tasks = (rows + LEAST_TASK_ROWS - 1) / LEAST_TASK_ROWS;
    std::atomic<std::size_t> first{rows};
    {
        const py::gil_scoped_release unlocked;
        runTasks(tasks, 0, [&](std::size_t task, std::size_t) {
            const std::size_t begin = task * LEAST_TASK_ROWS;
            const std::size_t end = std::min(rows, begin + LEAST_TASK_ROWS);
            bool found = false;  // without branches, so that it runs a vector at a time
            for (std::size_t row = begin; row < end; ++row) {
                found |= from[row] == LEAST;
            }
            if (!found) {
                return;
            }
            const std::size_t at =
                static_cast<std::size_t>(std::find(from + begin, from + end, LEAST) - from);
            std::size_t seen = first.load();
            while (at < seen && !first.compare_exchange_weak(seen, at)) {
            }
        });
    }
    return first.load() < rows ? static_cast<std::int64_t>(first.load()) : -1;
}

}  // namespace

void bindFactorize(py::module_& module)
{
    py::options options;
    options.disable_function_signatures();
    module.def("_factorize_objects", &factorizeObjects, py::arg("keys"), py::arg("threads"),
               "_factorize_objects(keys: numpy.ndarray[object], threads: int | None) -> "
               "(codes, first_rows, missing)\n\n"
               "Keys numbered in order of first appearance, -1 for a missing one.");
    module.def("_first_least", &firstLeast, py::arg("values"),
               "_first_least(values: numpy.ndarray[int64]) -> int\n\n"
               "The first row holding the least int64 (NaT among times), or -1.");
}

}  // namespace kestrafin::python
