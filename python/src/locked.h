#pragma once

// The objects of kestrafin.Stream and kestrafin.Streams: a kestrafin::Stream or kestrafin::Streams
// and its lock, which keeps calls from several threads from losing bars.

#include <mutex>

#include <pybind11/pybind11.h>

#include "kestrafin/stream.hpp"
#include "kestrafin/streams.hpp"

namespace kestrafin::python {

namespace py = pybind11;

// A thread never waits for the lock while it holds Python's lock, so that the thread holding the
// lock can always take Python's (to check for signals) and finish.
template <typename Value>
class Locked {
public:
    explicit Locked(Value value) : value_(std::move(value)) {}
    Locked(const Locked& other) : value_(other.copy()) {}
    Locked& operator=(const Locked&) = delete;

    // work(value) with the lock held, and Python's too if the lock was free at once.
    template <typename Work>
    auto with(Work work) const
    {
        std::unique_lock<std::mutex> hold(lock_, std::try_to_lock);
        if (!hold.owns_lock()) {
            const py::gil_scoped_release unlocked;
            hold.lock();
        }
        return work(value_);
    }

    // work(value) with the lock held and without Python's: for long work.
    template <typename Work>
    auto unlockedWith(Work work) const
    {
        const py::gil_scoped_release unlocked;
        const std::lock_guard<std::mutex> hold(lock_);
        return work(value_);
    }

    Value copy() const
    {
        return with([](const Value& value) { return value; });
    }

private:
    mutable Value value_;
    mutable std::mutex lock_;
};

using LockedStream = Locked<Stream>;
using LockedStreams = Locked<Streams>;

}  // namespace kestrafin::python
