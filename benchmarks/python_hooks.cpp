// kestrafin_bench_hooks: what benchmarks/python_bench.py times beside the package, built with the
// benchmarks only and never installed. time_exp_floor is the floor of a call of many series (one
// platform exp an output bar, the columns spread over the library's threads as the batch calls
// spread them); time_update the C++ Streams::update alone under a kestrafin.Streams.

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <memory>
#include <stdexcept>
#include <vector>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include "kestrafin/batch.hpp"
#include "locked.h"
#include "platform/maths.h"

namespace {

namespace py = pybind11;

// The loop is aligned to a cache line, as the floor of kestrafin_bench.cpp is: left where the
// linker puts it, its speed changes from one build to the next.
__attribute__((noinline, optimize("align-loops=64"))) void expRound(const double* arguments,
                                                                    std::size_t count, double* exps)
{
    for (std::size_t bar = 0; bar < count; ++bar) {
        exps[bar] = kestrafin::platformExp(arguments[bar]);
    }
    // The exps count as read, so that the calls are made.
    asm volatile("" : : "r"(exps) : "memory");
}

// Seconds taken by columns rounds of exp over arguments (each a column's output bars) on up to
// threads threads, each writing into a buffer of its own.
double timeExpFloor(const py::array_t<double, py::array::c_style>& arguments, std::size_t columns,
                    unsigned threads)
{
    const double* const from = arguments.data();
    const auto count = static_cast<std::size_t>(arguments.size());
    const py::gil_scoped_release unlocked;
    const std::size_t workers = std::clamp<std::size_t>(kestrafin::batchThreads(threads), 1,
                                                        std::max<std::size_t>(columns, 1));
    std::vector<std::unique_ptr<double[]>> exps(workers);
    for (std::unique_ptr<double[]>& buffer : exps) {
        buffer.reset(new double[std::max<std::size_t>(count, 1)]);
    }
    const auto start = std::chrono::steady_clock::now();
    kestrafin::runTasks(
        columns, static_cast<unsigned>(workers),
        [&](std::size_t, std::size_t worker) { expRound(from, count, exps[worker].get()); });
    const std::chrono::duration<double> taken = std::chrono::steady_clock::now() - start;
    return taken.count();
}

// Seconds a call of repeats updates of every stream of streams (the package's Streams._native)
// from bar, one float32 value a stream, timed in C++.
double timeUpdate(const kestrafin::python::LockedStreams& locked,
                  const py::array_t<float, py::array::c_style | py::array::forcecast>& bar,
                  std::size_t repeats)
{
    const std::size_t count =
        locked.with([](const kestrafin::Streams& streams) { return streams.size(); });
    if (static_cast<std::size_t>(bar.size()) != count) {
        throw std::invalid_argument("bar must have one value a stream");
    }
    std::vector<float> results(count);
    return locked.unlockedWith([&](kestrafin::Streams& streams) {
        const auto start = std::chrono::steady_clock::now();
        for (std::size_t repeat = 0; repeat < repeats; ++repeat) {
            streams.update(bar.data(), results.data());
        }
        const std::chrono::duration<double> taken = std::chrono::steady_clock::now() - start;
        return taken.count() / static_cast<double>(repeats > 0 ? repeats : 1);
    });
}

}  // namespace

PYBIND11_MODULE(kestrafin_bench_hooks, module)
{
    module.doc() = "The Python benchmark's timing hooks; not part of the package kestrafin.";
    module.def("time_exp_floor", &timeExpFloor, py::arg("arguments"), py::arg("columns"),
               py::arg("threads"));
    module.def("time_update", &timeUpdate, py::arg("streams"), py::arg("bar"), py::arg("repeats"));
}
