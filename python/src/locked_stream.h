#pragma once

// kestrafin.Stream's object: a kestrafin::Stream and its lock.

#include <mutex>

#include <pybind11/pybind11.h>

#include "kestrafin/stream.hpp"

namespace kestrafin::python {

namespace py = pybind11;

// A stream as Python holds it: with the lock that keeps calls from several threads from losing
// bars. A thread waits for the lock only after giving up Python's lock, so that the thread holding
// it can finish.
class LockedStream {
public:
    explicit LockedStream(const Stream& stream) : stream_(stream) {}
    LockedStream(const LockedStream& other) : stream_(other.copy()) {}
    LockedStream& operator=(const LockedStream&) = delete;

    // work(stream) with the stream's lock held; Python's lock is held again when it runs only if
    // the stream's lock was free at once.
    template <typename Work>
    auto with(Work work) const
    {
        std::unique_lock<std::mutex> hold(lock_, std::try_to_lock);
        if (!hold.owns_lock()) {
            const py::gil_scoped_release unlocked;
            hold.lock();
        }
        return work(stream_);
    }

    // work(stream) without Python's lock, the stream's lock held: for long work.
    template <typename Work>
    auto unlockedWith(Work work) const
    {
        const py::gil_scoped_release unlocked;
        const std::lock_guard<std::mutex> hold(lock_);
        return work(stream_);
    }

    Stream copy() const
    {
        return with([](const Stream& stream) { return stream; });
    }

private:
    mutable Stream stream_;
    mutable std::mutex lock_;
};

}  // namespace kestrafin::python
