#include "result_memory.h"

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include <cstdlib>
#include <mutex>

namespace kestrafin::python {

namespace {

// A huge page on x86-64: the alignment and rounding of a block, so that all of it can be backed
// by huge pages.
constexpr std::size_t HUGE_PAGE_BYTES = std::size_t{2} << 20;

std::mutex keptLock;
ResultBlock kept;  // guarded by keptLock; data nullptr when none is kept

}  // namespace

ResultBlock obtainResultBlock(std::size_t bytes)
{
    {
        const std::lock_guard<std::mutex> hold(keptLock);
        if (kept.data != nullptr && kept.bytes >= bytes && kept.bytes / 2 <= bytes) {
            ResultBlock block = kept;
            kept = ResultBlock{};
            block.faulted = true;
            return block;
        }
    }
    const std::size_t rounded = (bytes + HUGE_PAGE_BYTES - 1) / HUGE_PAGE_BYTES * HUGE_PAGE_BYTES;
    ResultBlock block;
    block.data = std::aligned_alloc(HUGE_PAGE_BYTES, rounded);
    block.bytes = block.data != nullptr ? rounded : 0;
#if defined(MADV_HUGEPAGE)
    if (block.data != nullptr) {
        madvise(block.data, rounded, MADV_HUGEPAGE);  // a hint: refused, the pages are small ones
    }
#endif
    return block;
}

void releaseResultBlock(const ResultBlock& block)
{
    if (block.data == nullptr) {
        return;
    }
    if (block.bytes > KEPT_RESULT_BYTES) {
        std::free(block.data);
        return;
    }
#if defined(MADV_FREE)
    if (block.bytes > HELD_RESULT_BYTES) {
        // The kernel may drop these pages until they are written again, so old contents may
        // vanish.
        madvise(block.data, block.bytes, MADV_FREE);  // a hint: refused, the pages stay
    }
#endif
    ResultBlock older;
    {
        const std::lock_guard<std::mutex> hold(keptLock);
        older = kept;
        kept = block;
        kept.faulted = false;
    }
    // Freed outside the lock, so no other thread waits on it; null if the slot was empty.
    std::free(older.data);
}

}  // namespace kestrafin::python
