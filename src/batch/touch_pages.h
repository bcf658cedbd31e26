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

}  // namespace kestrafin::batch
