#pragma once

// The buffers the threads of a call of many series gather into, kept between calls with their
// pages already faulted in: a call after a call would otherwise have the kernel give and clear
// each page again.

#include <cstddef>
#include <memory>
#include <vector>

namespace kestrafin::batch {

// A thread's buffer of floats, given back to be kept when the call ends.
struct GiveBack {
    std::size_t floats = 0;
    void operator()(float* block) const;
};
using ThreadBuffer = std::unique_ptr<float[], GiveBack>;

// Every thread's buffer of floats elements before any thread starts, so that a refusal throws
// std::bad_alloc here. They are not zeroed: nothing is read from them that was not written first.
std::vector<ThreadBuffer> threadBuffers(std::size_t workers, std::size_t floats);

}  // namespace kestrafin::batch
