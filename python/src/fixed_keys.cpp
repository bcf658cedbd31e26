// kestrafin._factorize_fixed: a panel's keys held as numpy's fixed-width strings (dtype <U or S)
// numbered in order of first appearance, as pandas.factorize numbers them, without making a
// Python object of each. A panel stacked from a wide frame repeats its first date's keys on
// every date: that is checked with one comparison of the array's bytes against themselves a date
// later, and only the first date is numbered; a frame sorted by key has its runs of one key's
// rows found on threads, and only each run's first row is numbered. Any other panel is numbered
// row by row through a table of the keys' bytes.

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <pybind11/numpy.h>

#include "arguments.h"
#include "bindings.h"
#include "codes_array.h"
#include "kestrafin/batch.hpp"
#include "key_runs.h"

namespace kestrafin::python {

namespace {

// The most rows of one date looked for: a million keys.
constexpr std::size_t MOST_DATE_ROWS = std::size_t{1} << 20;
// Bytes a task of the comparison takes.
constexpr std::size_t CHECK_BYTES = std::size_t{1} << 20;

// The rows of a date where every row's key is that of the row a date before it; 0 where not.
std::size_t repeatedDate(const char* data, std::size_t rows, std::size_t size, unsigned threads)
{
    if (rows < 2 || size == 0) {
        return 0;
    }
    std::size_t dateRows = 0;
    const std::size_t most = std::min(rows / 2, MOST_DATE_ROWS);
    for (std::size_t row = 1; row <= most; ++row) {
        if (std::memcmp(data + row * size, data, size) == 0) {
            dateRows = row;
            break;
        }
    }
    if (dateRows == 0 || rows % dateRows != 0) {
        return 0;
    }
    // Rows dateRows on hold what the rows from 0 hold, byte for byte.
    const std::size_t bytes = (rows - dateRows) * size;
    const char* const later = data + dateRows * size;
    std::atomic<bool> differs{false};
    runTasks((bytes + CHECK_BYTES - 1) / CHECK_BYTES, threads, [&](std::size_t chunk, std::size_t) {
        const std::size_t begin = chunk * CHECK_BYTES;
        const std::size_t length = std::min(bytes - begin, CHECK_BYTES);
        if (!differs.load(std::memory_order_relaxed) &&
            std::memcmp(later + begin, data + begin, length) != 0) {
            differs.store(true, std::memory_order_relaxed);
        }
    });
    return differs.load() ? 0 : dateRows;
}

// Whether the size bytes at a and at b are the same, compared eight at a time: keys are a few
// tens of bytes, too few for memcmp's set-up to pay.
bool sameBytes(const char* a, const char* b, std::size_t size)
{
    std::size_t at = 0;
    for (; at + sizeof(std::uint64_t) <= size; at += sizeof(std::uint64_t)) {
        std::uint64_t first;
        std::uint64_t second;
        std::memcpy(&first, a + at, sizeof first);
        std::memcpy(&second, b + at, sizeof second);
        if (first != second) {
            return false;
        }
    }
    for (; at < size; ++at) {
        if (a[at] != b[at]) {
            return false;
        }
    }
    return true;
}

// (codes, first rows), as _factorize_objects gives them.
py::tuple factorizeFixed(const py::array& keys, py::handle threads)
{
    const char kind = keys.dtype().kind();
    if ((kind != 'U' && kind != 'S') || keys.ndim() != 1 ||
        (keys.flags() & py::array::c_style) == 0) {
        throw py::type_error("keys must be a C-contiguous 1-D numpy array of strings");
    }
    const unsigned workers = threadsArgument(threads);
    const auto rows = static_cast<std::size_t>(keys.shape(0));
    const auto size = static_cast<std::size_t>(keys.itemsize());
    const auto* const data = static_cast<const char*>(keys.data());
    std::vector<std::int64_t> firsts;
    // The number of each row of the first date, of each row, or (with starts) of each run.
    std::vector<std::int64_t> numbers;
    std::vector<std::size_t> starts;
    {
        const py::gil_scoped_release unlocked;
        const std::size_t dateRows = repeatedDate(data, rows, size, workers);
        if (dateRows == 0) {
            starts = runStarts(
                rows,
                [&](std::size_t row) {
                    return sameBytes(data + row * size, data + (row - 1) * size, size);
                },
                workers);
        }
        const std::size_t numbered = !starts.empty() ? starts.size() - 1
                                     : dateRows > 0  ? dateRows
                                                     : rows;
        numbers.resize(numbered);
        std::unordered_map<std::string_view, std::int64_t> known;
        for (std::size_t at = 0; at < numbered; ++at) {
            const std::size_t row = starts.empty() ? at : starts[at];
            const auto inserted = known.emplace(std::string_view(data + row * size, size),
                                                static_cast<std::int64_t>(firsts.size()));
            if (inserted.second) {
                firsts.push_back(static_cast<std::int64_t>(row));
            }
            numbers[at] = inserted.first->second;
        }
    }
    const auto coded = [&](auto code) -> py::array {
        using Code = decltype(code);
        py::array_t<Code> codes = codesArray<Code>(rows);
        Code* const to = codes.mutable_data();
        const py::gil_scoped_release unlocked;
        if (!starts.empty()) {
            fillRuns(starts, numbers, to, workers);
            return std::move(codes);
        }
        const std::size_t numbered = numbers.size();
        for (std::size_t row = 0; row < numbered; ++row) {
            to[row] = static_cast<Code>(numbers[row]);
        }
        const std::size_t dates = numbered > 0 ? rows / numbered : 0;
        runTasks(dates > 1 ? dates - 1 : 0, workers, [&](std::size_t date, std::size_t) {
            std::memcpy(to + (date + 1) * numbered, to, numbered * sizeof(Code));
        });
        return std::move(codes);
    };
    const std::size_t keyCount = firsts.size();
    const py::array codes =
        keyCount <= std::numeric_limits<std::int8_t>::max()    ? coded(std::int8_t{})
        : keyCount <= std::numeric_limits<std::int16_t>::max() ? coded(std::int16_t{})
        : keyCount <= std::numeric_limits<std::int32_t>::max() ? coded(std::int32_t{})
                                                               : coded(std::int64_t{});
    return py::make_tuple(
        codes, py::array_t<std::int64_t>(static_cast<py::ssize_t>(firsts.size()), firsts.data()));
}

}  // namespace

void bindFixedKeys(py::module_& module)
{
    py::options options;
    options.disable_function_signatures();
    module.def("_factorize_fixed", &factorizeFixed, py::arg("keys"), py::arg("threads"),
               "_factorize_fixed(keys: numpy.ndarray[str], threads: int | None) -> "
               "(codes, first_rows)\n\n"
               "Fixed-width string keys numbered in order of first appearance.");
}

}  // namespace kestrafin::python
