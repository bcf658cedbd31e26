#include "batch/row_block.h"

#include <algorithm>
#include <new>

#include "batch/result_memory.h"

namespace kestrafin::batch {

namespace {

// The most bytes of row buffers a calling thread keeps between calls: 256 MiB, the 12 bytes a row
// of a panel of 22 million rows. A panel's buffers are faulted in page by page when first
// written, which costs as much as the routine's whole work on a panel of daily bars; calls one
// after another reuse the kept block instead. A larger panel takes its buffers for one call.
constexpr std::size_t KEPT_ROW_BYTES = std::size_t{256} << 20;

// A thread's kept block, given back when the thread ends.
thread_local RowBlock keptBlock;
thread_local std::size_t keptBytes = 0;

// A block of bytes on huge pages where the system gives them: the rows are placed and scattered
// all over it, which on small pages misses the address caches on most rows.
RowBlock hugePageBlock(std::size_t bytes)
{
    std::size_t rounded = 0;
    auto* const block =
        static_cast<unsigned char*>(obtainOnHugePages(std::max<std::size_t>(bytes, 1), &rounded));
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    return RowBlock(block);
}

}  // namespace

unsigned char* rowBlock(std::size_t bytes, RowBlock& owner)
{
    if (bytes > KEPT_ROW_BYTES) {
        owner = hugePageBlock(bytes);
        return owner.get();
    }
    if (bytes > keptBytes || keptBlock == nullptr) {
        keptBlock.reset();
        keptBytes = 0;
        keptBlock = hugePageBlock(bytes);
        keptBytes = bytes;
    }
    return keptBlock.get();
}

}  // namespace kestrafin::batch
