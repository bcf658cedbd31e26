#pragma once

// The codes a door's numbering of keys writes: one signed integer a row, in memory the caller
// writes first.

#include <cstddef>

#include <pybind11/numpy.h>

#include "kestrafin/batch.hpp"

namespace kestrafin::python {

namespace py = pybind11;

// The codes of a long panel take at least this: fresh pages of 4 KiB are faulted in one by one
// as they are first written, a cost as large as the numbering's.
constexpr std::size_t LIBRARY_MEMORY_BYTES = std::size_t{2} << 20;

// A 1-D array of count integers of type Code whose memory is the caller's to write: the library's
// result memory (on huge pages) when it takes at least LIBRARY_MEMORY_BYTES, else numpy's own.
template <typename Code>
py::array_t<Code> codesArray(std::size_t count)
{
    const std::size_t bytes = count * sizeof(Code);
    if (bytes >= LIBRARY_MEMORY_BYTES) {
        const ResultMemory memory = obtainResultMemory(bytes);
        if (memory.data != nullptr) {
            const py::capsule owner(new ResultMemory(memory), [](void* held) {
                const auto* const owned = static_cast<ResultMemory*>(held);
                releaseResultMemory(*owned);
                delete owned;
            });
            return py::array_t<Code>({static_cast<py::ssize_t>(count)}, {sizeof(Code)},
                                     static_cast<Code*>(memory.data), owner);
        }
    }
    return py::array_t<Code>(static_cast<py::ssize_t>(count));
}

}  // namespace kestrafin::python
