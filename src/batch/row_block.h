#pragma once

// The one block of a panel's row buffers (the rows' slots, their values and outputs): on huge
// pages where the system gives them, and kept by the calling thread between calls.

#include <cstddef>
#include <cstdlib>
#include <memory>

namespace kestrafin::batch {

// Frees a row block.
struct FreeBlock {
    void operator()(unsigned char* block) const { std::free(block); }
};
using RowBlock = std::unique_ptr<unsigned char[], FreeBlock>;

// A block of at least bytes bytes (aligned for any of the row buffers), valid until the next call
// on this thread; held by owner when it is not kept. Throws std::bad_alloc if refused.
unsigned char* rowBlock(std::size_t bytes, RowBlock& owner);

}  // namespace kestrafin::batch
