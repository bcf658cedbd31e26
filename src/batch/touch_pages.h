#pragma once

// Fresh result memory first written by the threads, a block each, before a call fills it: the
// kernel's work of giving each page is then spread over the threads rather than queued behind
// the one thread that touches each page first.

#include <cstddef>

#include "kestrafin/batch.hpp"

namespace kestrafin::batch {

// One zero byte written to each page of the bytes from low, a block of TOUCH_BYTES a task on up
// to workers threads; false if stop said to stop.
bool touchPages(char* low, std::size_t bytes, std::size_t workers, const StopCheck& stop);

// The blocks of TOUCH_BYTES that the bytes from low lie in.
std::size_t touchBlocks(const char* low, std::size_t bytes);

// Whether populateBlock works here (a Linux of 5.14 or later).
bool canPopulate();

// Has the system fault in block index of those pages for writing without writing to them
// (MADV_POPULATE_WRITE), so that it may run while other threads write their results there.
void populateBlock(char* low, std::size_t bytes, std::size_t index);

}  // namespace kestrafin::batch
