#include "batch/touch_pages.h"

#include <algorithm>
#include <cstdint>

#include "batch/task_pool.h"

namespace kestrafin::batch {

namespace {

// The block of a fresh result that one thread first writes: a huge page (where the kernel gives
// them), each faulted in by one thread, aligned to where they lie.
constexpr std::size_t TOUCH_BYTES = std::size_t{2} << 20;
// The smallest pages there are: one byte written in each faults it in.
constexpr std::size_t PAGE_BYTES = 4096;

}  // namespace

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
