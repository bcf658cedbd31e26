#include "batch/kept_scratch.h"

#include <cstdlib>

#include "export/call.h"

namespace kestrafin::batch {

namespace {

// A thread's kept block, given back when the thread ends.
struct KeptBlock {
    void* block = nullptr;
    std::size_t bytes = 0;

    KeptBlock() = default;
    KeptBlock(const KeptBlock&) = delete;
    KeptBlock& operator=(const KeptBlock&) = delete;
    ~KeptBlock() { std::free(block); }
};

thread_local KeptBlock kept;
thread_local std::size_t keptLimit = KEPT_SCRATCH_BYTES;
// Whether the last block asked for on this thread was refused.
thread_local bool refused = false;

// The smallest block kept, so that a call that asks for nothing still gets a block.
constexpr std::size_t LEAST_KEPT_BYTES = 64;

void* obtainScratch(std::size_t bytes)
{
    if (bytes > keptLimit) {
        void* const block = std::malloc(bytes);
        refused = block == nullptr;
        return block;
    }
    if (bytes > kept.bytes || kept.block == nullptr) {
        const std::size_t wanted = bytes > LEAST_KEPT_BYTES ? bytes : LEAST_KEPT_BYTES;
        std::free(kept.block);
        kept.block = std::malloc(wanted);
        kept.bytes = kept.block != nullptr ? wanted : 0;
    }
    refused = kept.block == nullptr;
    return kept.block;
}

void releaseScratch(void* block)
{
    if (block != kept.block) {
        std::free(block);
    }
}

}  // namespace

void limitKeptScratch(std::size_t bytes)
{
    keptLimit = bytes < KEPT_SCRATCH_BYTES ? bytes : KEPT_SCRATCH_BYTES;
}

bool runSeries(const float* values, std::int32_t period, std::int32_t count, float* results)
{
    const Heap keptHeap = {obtainScratch, releaseScratch};
    refused = false;
    runCall(values, period, count, results, keptHeap);
    return !refused;
}

}  // namespace kestrafin::batch
