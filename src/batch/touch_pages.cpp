#include "batch/touch_pages.h"

#include <algorithm>
#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "batch/task_pool.h"

namespace kestrafin::batch {

namespace {

// The block of a fresh result that one thread first writes: a huge page (where the kernel gives
// them), each faulted in by one thread, aligned to where they lie.
constexpr std::size_t TOUCH_BYTES = std::size_t{2} << 20;
// The smallest pages there are: one byte written in each faults it in.
constexpr std::size_t PAGE_BYTES = 4096;

// The bytes of block index of those from low, within them.
struct Block {
    std::uintptr_t from;
    std::uintptr_t to;
};

Block blockOf(const char* low, std::size_t bytes, std::size_t index)
{
    const auto start = reinterpret_cast<std::uintptr_t>(low);
    const std::uintptr_t firstBlock = start / TOUCH_BYTES * TOUCH_BYTES;
    return {std::max(start, firstBlock + index * TOUCH_BYTES),
            std::min(start + bytes, firstBlock + (index + 1) * TOUCH_BYTES)};
}

#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
// The bytes from at: madvise takes whole pages, so the partial page at either end is faulted in
// whole.
bool populated(char* at, std::size_t bytes)
{
    const std::size_t before = reinterpret_cast<std::uintptr_t>(at) % PAGE_BYTES;
    const std::size_t length = (before + bytes + PAGE_BYTES - 1) / PAGE_BYTES * PAGE_BYTES;
    return madvise(at - before, length, MADV_POPULATE_WRITE) == 0;
}
#endif

}  // namespace

std::size_t touchBlocks(const char* low, std::size_t bytes)
{
    const auto start = reinterpret_cast<std::uintptr_t>(low);
    const std::uintptr_t firstBlock = start / TOUCH_BYTES * TOUCH_BYTES;
    return (start + bytes - firstBlock + TOUCH_BYTES - 1) / TOUCH_BYTES;
}

bool canPopulate()
{
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
    static const bool works = [] {
        void* const page =
            mmap(nullptr, PAGE_BYTES, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (page == MAP_FAILED) {
            return false;
        }
        const bool done = populated(static_cast<char*>(page), PAGE_BYTES);
        munmap(page, PAGE_BYTES);
        return done;
    }();
    return works;
#else
    return false;
#endif
}

void populateBlock(char* low, std::size_t bytes, std::size_t index)
{
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
    const Block block = blockOf(low, bytes, index);
    if (block.from < block.to) {
        // A refusal leaves the pages to fault when written.
        populated(low + (block.from - reinterpret_cast<std::uintptr_t>(low)),
                  block.to - block.from);
    }
#else
    (void)low;
    (void)bytes;
    (void)index;
#endif
}

bool touchPages(char* low, std::size_t bytes, std::size_t workers, const StopCheck& stop)
{
    const auto start = reinterpret_cast<std::uintptr_t>(low);
    const std::uintptr_t end = start + bytes;
    const std::uintptr_t firstBlock = start / TOUCH_BYTES * TOUCH_BYTES;
    const std::size_t blocks = (end - firstBlock + TOUCH_BYTES - 1) / TOUCH_BYTES;
    const auto block = [&](std::size_t index, std::size_t) {
        const std::uintptr_t from = std::max(start, firstBlock + index * TOUCH_BYTES);
        const std::uintptr_t to = std::min(end, firstBlock + (index + 1) * TOUCH_BYTES);
        for (std::uintptr_t page = from; page < to; page = (page / PAGE_BYTES + 1) * PAGE_BYTES) {
            *(low + (page - start)) = 0;
        }
    };
    return runTasks(blocks, workers, block, stop);
}

}  // namespace kestrafin::batch
