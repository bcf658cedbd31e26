// kestrafin.lanes and kestrafin.lanes_available: the library's one lanes choice
// (kestrafin/lanes.hpp), and the refusal every computing call makes where KESTRAFIN_LANES names
// no kind this machine has.

#include <stdexcept>

#include <pybind11/pybind11.h>

#include "bindings.h"
#include "kestrafin/lanes.hpp"

namespace kestrafin::python {

namespace py = pybind11;

void refuseBadLanes()
{
    const char* const problem = lanesChoice().problem;
    if (problem != nullptr) {
        // pybind11 raises a std::runtime_error as RuntimeError.
        throw std::runtime_error(problem);
    }
}

void bindLanes(py::module_& module)
{
    py::options options;
    options.disable_function_signatures();
    module.def(
        "lanes",
        []() {
            refuseBadLanes();
            return lanesName(lanesChoice().lanes);
        },
        "lanes() -> str\n\n"
        "The kind of vector lanes every call computes in: 'pairs', 'wide' or 'widest' (the\n"
        "widest this machine has, or KESTRAFIN_LANES's). RuntimeError naming KESTRAFIN_LANES\n"
        "where it names a kind that is unknown or that this machine lacks. See docs/python.md.");
    module.def(
        "lanes_available",
        []() {
            py::list kinds;
            for (const Lanes lanes : {Lanes::pairs, Lanes::wide, Lanes::widest}) {
                if (lanesAvailable(lanes)) {
                    kinds.append(lanesName(lanes));
                }
            }
            return py::tuple(kinds);
        },
        "lanes_available() -> tuple[str, ...]\n\n"
        "The kinds of lanes this build and processor can compute in, narrowest first; each\n"
        "gives the same bits. See docs/python.md.");
}

}  // namespace kestrafin::python
