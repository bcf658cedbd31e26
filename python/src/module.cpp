// The compiled part of the Python package kestrafin: the same routine and stream as the shared
// library, from the same objects, compiled with the same floating-point rules.

#include <pybind11/pybind11.h>

#include "bindings.h"
#include "kestrafin.h"

PYBIND11_MODULE(_kestrafin, module)
{
    module.doc() = "Kestrafin's routine and stream; use them through the package kestrafin.";
    module.attr("__version__") = KESTRAFIN_VERSION;
    module.attr("FIRST_OUTPUT_BAR") = KESTRAFIN_FIRST_OUTPUT_BAR;
    kestrafin::python::bindOscillator(module);
    kestrafin::python::bindSweep(module);
    kestrafin::python::bindStream(module);
    kestrafin::python::bindStreams(module);
    kestrafin::python::bindFactorize(module);
    kestrafin::python::bindFixedKeys(module);
    kestrafin::python::bindLanes(module);
}
