#pragma once

// Memory for the fresh results of many series, kept by the library for the doors (ResultMemory): a
// block the size of a result, aligned to a huge page and asked to be backed by huge pages, and
// given back to be kept for the next call once the array holding it is freed. A kept block's pages
// are already faulted in, so a call after a call (the previous results dropped) writes its results
// without the kernel having to give and clear each page again. Plain C++; safe to call from any
// thread.

#include <cstddef>

namespace kestrafin::batch {

// The largest block kept between calls: 1 GiB, the float32 results of 2,000 series of 134,000
// bars. A larger one is given back to the C library when its array is freed. A kept block larger
// than HELD_RESULT_BYTES is marked free for the kernel to take back (MADV_FREE, where there is
// one) should memory run short; pages not taken back are reused as they are.
constexpr std::size_t KEPT_RESULT_BYTES = std::size_t{1} << 30;

// The largest kept block that stays held as it is, not marked free: 64 MiB, the float32 results
// of 5,000 series of 3,300 bars. Marking a block free makes the kernel flush it from the address
// caches of every processor that wrote it, a cost such a small block is not worth (measured in
// docs/design-log.md).
constexpr std::size_t HELD_RESULT_BYTES = std::size_t{64} << 20;

// A huge page on x86-64: the alignment and rounding of a block meant to be backed by them.
constexpr std::size_t HUGE_PAGE_BYTES = std::size_t{2} << 20;

// A block of bytes rounded up to whole huge pages, aligned to one and asked to be backed by huge
// pages (a hint, where the system takes it); nullptr if refused. *rounded gets its size. Freed
// with std::free.
void* obtainOnHugePages(std::size_t bytes, std::size_t* rounded);

struct ResultBlock {
    void* data = nullptr;  // nullptr: refused
    std::size_t bytes = 0;
    bool faulted = false;  // the kept block: its pages written once (unless taken back since)
};

// A block of at least bytes bytes (bytes > 0): the kept one if it is large enough (and not more
// than twice as large), else a new one.
ResultBlock obtainResultBlock(std::size_t bytes);

// Gives a block back: it is kept, in place of the one kept before (freed), if it is at most
// KEPT_RESULT_BYTES, else freed.
void releaseResultBlock(const ResultBlock& block);

}  // namespace kestrafin::batch
