#include "exp_floor.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include "parallel.h"
#include "platform/maths.h"

namespace kestrafin::python {

namespace {

// The loop is aligned to a cache line, as the floor of benchmarks/kestrafin_bench.cpp is: left
// where the linker puts it, its speed changes from one build to the next.
__attribute__((noinline, optimize("align-loops=64"))) void expRound(const double* arguments,
                                                                    std::size_t count, double* exps)
{
    for (std::size_t bar = 0; bar < count; ++bar) {
        exps[bar] = platformExp(arguments[bar]);
    }
    // The exps count as read, so that the calls are made.
    asm volatile("" : : "r"(exps) : "memory");
}

}  // namespace

double timeExpFloor(const double* arguments, std::size_t count, std::size_t columns,
                    unsigned threads)
{
    const std::size_t workers =
        std::clamp<std::size_t>(threads, 1, std::max<std::size_t>(columns, 1));
    std::vector<std::unique_ptr<double[]>> exps(workers);
    for (std::unique_ptr<double[]>& buffer : exps) {
        buffer.reset(new double[std::max<std::size_t>(count, 1)]);
    }
    const auto start = std::chrono::steady_clock::now();
    runTasks(
        columns, workers,
        [&](std::size_t, std::size_t worker) { expRound(arguments, count, exps[worker].get()); },
        nullptr);
    const std::chrono::duration<double> taken = std::chrono::steady_clock::now() - start;
    return taken.count();
}

}  // namespace kestrafin::python
