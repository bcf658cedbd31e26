/*
 * Hands out blocks aligned to huge pages and keeps at most one released block for reuse. Obtaining
 * takes that block out of the shared slot under the lock, so no two callers get it; releasing puts
 * a block in and frees the one it displaces. Allocating, advising the kernel and freeing happen
 * outside the lock, so they hold up no other thread.
 */
#include "batch/result_memory.h"

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include <cstdlib>
#include <mutex>

namespace kestrafin::batch {

namespace {

std::mutex keptLock;
ResultBlock kept;  // guarded by keptLock; data nullptr when none is kept

}  // namespace

void* obtainOnHugePages(std::size_t bytes, std::size_t* rounded)
{
    *rounded = (bytes + HUGE_PAGE_BYTES - 1) / HUGE_PAGE_BYTES * HUGE_PAGE_BYTES;
    // The size must be a multiple of the alignment, hence the rounding: 3 MiB becomes 4 MiB.
    void* const block = std::aligned_alloc(HUGE_PAGE_BYTES, *rounded);
#if defined(MADV_HUGEPAGE)
    if (block != nullptr) {
        madvise(block, *rounded, MADV_HUGEPAGE);  // a hint: refused, the pages are small ones
    }
#endif
    return block;
}

ResultBlock obtainResultBlock(std::size_t bytes)
{
    {
        const std::lock_guard<std::mutex> hold(keptLock);
        // A kept block of 4 MiB serves requests from 2 to 4 MiB; a smaller one leaves it kept.
        if (kept.data != nullptr && kept.bytes >= bytes && kept.bytes / 2 <= bytes) {
            ResultBlock block = kept;
            kept = ResultBlock{};
            block.faulted = true;
            return block;
        }
    }
    std::size_t rounded = 0;
    ResultBlock block;
    block.data = obtainOnHugePages(bytes, &rounded);
    block.bytes = block.data != nullptr ? rounded : 0;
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
    std::free(older.data);
}

}  // namespace kestrafin::batch
