/*
 * Counts the processors open to the caller and caps a requested thread count there: on 8
 * processors, 0 and 64 both give 8.
 */
#include "batch/processors.h"

#if defined(__linux__)
#include <sched.h>
#endif

#include <thread>

namespace kestrafin::batch {

unsigned usableProcessors()
{
#if defined(__linux__)
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) {
        return static_cast<unsigned>(CPU_COUNT(&set));
    }
#endif
    // Reached on Linux too if the affinity call fails; the library may report 0 for unknown.
    const unsigned reported = std::thread::hardware_concurrency();
    return reported > 0 ? reported : 1;
}

unsigned threadsFor(unsigned threads)
{
    const unsigned usable = usableProcessors();
    return threads == 0 || threads > usable ? usable : threads;
}

}  // namespace kestrafin::batch
