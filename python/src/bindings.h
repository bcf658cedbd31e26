#pragma once

// The parts of the module kestrafin._kestrafin, each adding its names.

#include <pybind11/pybind11.h>

namespace kestrafin::python {

// _oscillator(values, period, out, threads): the computation behind kestrafin.oscillator for
// numpy arrays and sequences; the package's Python layer adds the pandas types around it.
void bindOscillator(pybind11::module_& module);

// _sweep(values, periods, out, threads, missing, frame): kestrafin.oscillator for a
// sequence of periods.
void bindSweep(pybind11::module_& module);

// Stream: kestrafin::Stream.
void bindStream(pybind11::module_& module);

// _Streams: kestrafin::Streams by position, for the package's Streams.
void bindStreams(pybind11::module_& module);

// lanes, lanes_available: the library's lanes choice.
void bindLanes(pybind11::module_& module);

// _factorize_objects: a panel's keys held as Python objects, numbered.
void bindFactorize(pybind11::module_& module);

// _factorize_fixed: a panel's keys held as numpy's fixed-width strings, numbered.
void bindFixedKeys(pybind11::module_& module);

// RuntimeError, naming KESTRAFIN_LANES, where the library's lanes choice has a problem: asked
// by every call that starts a computation (a stream, once made, computes in the lanes chosen).
void refuseBadLanes();

// The stop check of a long call made from Python, asked by the calling thread without Python's
// lock: whether a signal handler raised (KeyboardInterrupt for Ctrl-C), the exception then
// being left set for that thread to raise once it holds the lock again.
bool signalled();

}  // namespace kestrafin::python
