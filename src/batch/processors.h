#pragma once

namespace kestrafin::batch {

// The processors this process may run on: its affinity mask (as taskset sets it), at least 1.
unsigned usableProcessors();

// The threads a call asking for threads uses: all usable processors for 0, else threads capped
// at them.
unsigned threadsFor(unsigned threads);

}  // namespace kestrafin::batch
