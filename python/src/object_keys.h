#pragma once

// What numbering a panel's keys held as Python objects takes: a table of the objects' addresses,
// the numbering of their values as pandas.factorize numbers them, and codes in the narrowest
// signed integers that hold the numbers (a panel's later passes read them once or twice each).

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <pybind11/numpy.h>

#include "codes_array.h"

namespace kestrafin::python {

namespace py = pybind11;

// Open addressing over object addresses, doubled when half full.
class AddressCodes {
public:
    AddressCodes() : slots_(LEAST_SLOTS) {}

    // The code of address, or nullptr if absent.
    std::int64_t* find(PyObject* address)
    {
        for (std::size_t at = spread(address);; at = (at + 1) & (slots_.size() - 1)) {
            Slot& slot = slots_[at];
            if (slot.address == address) {
                return &slot.code;
            }
            if (slot.address == nullptr) {
                return nullptr;
            }
        }
    }

    void insert(PyObject* address, std::int64_t code)
    {
        if (2 * (used_ + 1) > slots_.size()) {
            std::vector<Slot> old(slots_.size() * 2);
            old.swap(slots_);
            used_ = 0;
            for (const Slot& slot : old) {
                if (slot.address != nullptr) {
                    place(slot.address, slot.code);
                }
            }
        }
        place(address, code);
    }

private:
    struct Slot {
        PyObject* address = nullptr;
        std::int64_t code = 0;
    };

    // A power of two, so that a probe wraps by masking.
    static constexpr std::size_t LEAST_SLOTS = 1024;
    // Fibonacci hashing: multiplying by 2^64 / golden ratio spreads aligned addresses.
    static constexpr std::uint64_t SPREADER = 0x9E3779B97F4A7C15ULL;

    std::size_t spread(PyObject* address) const
    {
        const auto bits = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(address));
        return static_cast<std::size_t>((bits * SPREADER) >> 32) & (slots_.size() - 1);
    }

    void place(PyObject* address, std::int64_t code)
    {
        std::size_t at = spread(address);
        while (slots_[at].address != nullptr) {
            at = (at + 1) & (slots_.size() - 1);
        }
        slots_[at] = {address, code};
        ++used_;
    }

    std::vector<Slot> slots_;
    std::size_t used_ = 0;
};

// A missing key, as pandas.factorize takes it: None, a float NaN, pandas.NA or pandas.NaT.
inline bool missingKey(PyObject* key, PyObject* na, PyObject* nat)
{
    return key == Py_None || key == na || key == nat ||
           (PyFloat_Check(key) && std::isnan(PyFloat_AS_DOUBLE(key)));
}

// Keys numbered by value (a dict's equality, as pandas.factorize's) in the order they are given,
// each with its first row; a missing key (missingKey) is -1.
class ByValue {
public:
    ByValue(PyObject* na, PyObject* nat) : na_(na), nat_(nat) {}

    // key's number, numbering it where it is new; first is the row it first appears at.
    std::int64_t number(PyObject* key, std::int64_t first)
    {
        if (missingKey(key, na_, nat_)) {
            missing = true;
            return -1;
        }
        PyObject* const known = PyDict_GetItemWithError(numbers_.ptr(), key);
        if (known != nullptr) {
            return PyLong_AsLongLong(known);
        }
        if (PyErr_Occurred() != nullptr) {
            PyErr_Clear();
            throw py::type_error("by has a key that is not hashable at row " +
                                 std::to_string(first) + ": " +
                                 py::repr(py::handle(key)).cast<std::string>());
        }
        const auto number = static_cast<std::int64_t>(firsts.size());
        firsts.push_back(first);
        numbers_[py::handle(key)] = number;
        return number;
    }

    std::vector<std::int64_t> firsts;  // each number's first row
    bool missing = false;              // whether a key was missing

private:
    PyObject* na_;
    PyObject* nat_;
    py::dict numbers_;
};

// The codes of numbers in the narrowest signed integers that hold keys of them, from write(to).
template <typename Write>
py::object narrowestCodes(std::size_t rows, std::size_t keys, const Write& write)
{
    const auto coded = [&](auto code) -> py::object {
        using Code = decltype(code);
        py::array_t<Code> codes = codesArray<Code>(rows);
        if (!write(codes.mutable_data())) {
            return py::none();
        }
        return std::move(codes);
    };
    return keys <= std::numeric_limits<std::int8_t>::max()    ? coded(std::int8_t{})
           : keys <= std::numeric_limits<std::int16_t>::max() ? coded(std::int16_t{})
           : keys <= std::numeric_limits<std::int32_t>::max() ? coded(std::int32_t{})
                                                              : coded(std::int64_t{});
}

}  // namespace kestrafin::python
