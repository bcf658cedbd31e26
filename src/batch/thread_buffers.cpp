#include "batch/thread_buffers.h"

#include <cstdlib>
#include <mutex>
#include <new>

#include "batch/result_memory.h"

namespace kestrafin::batch {

namespace {

// A cache line of x86-64 (and of most processors that run the batch calls).
constexpr std::size_t LINE_BYTES = 64;

// Each kept buffer is at most KEPT_BUFFER_BYTES, the floats of one series of 2 million bars (a
// long series alone is gathered whole: without them kept, each call of one would fault in its
// two buffers afresh, more than half the routine's own time), and KEPT_BUFFERS_BYTES in all;
// a larger or further one is given back to the C library.
constexpr std::size_t KEPT_BUFFER_BYTES = std::size_t{8} << 20;
constexpr std::size_t KEPT_BUFFERS_BYTES = std::size_t{32} << 20;

struct KeptBuffer {
    float* data;
    std::size_t floats;
};

class KeptBuffers {
public:
    // The smallest kept buffer of at least floats floats, taken out; data nullptr when none is.
    KeptBuffer take(std::size_t floats)
    {
        const std::lock_guard<std::mutex> hold(lock_);
        auto best = kept_.end();
        for (auto at = kept_.begin(); at != kept_.end(); ++at) {
            if (at->floats >= floats && (best == kept_.end() || at->floats < best->floats)) {
                best = at;
            }
        }
        if (best == kept_.end()) {
            return {nullptr, 0};
        }
        const KeptBuffer taken = *best;
        *best = kept_.back();
        kept_.pop_back();
        bytes_ -= taken.floats * sizeof(float);
        return taken;
    }

    // Keeps buffer if it fits the bounds, else frees it.
    void give(const KeptBuffer& buffer) noexcept
    {
        const std::size_t bytes = buffer.floats * sizeof(float);
        if (bytes <= KEPT_BUFFER_BYTES) {
            const std::lock_guard<std::mutex> hold(lock_);
            if (bytes_ + bytes <= KEPT_BUFFERS_BYTES) {
                try {
                    kept_.push_back(buffer);
                    bytes_ += bytes;
                    return;
                } catch (const std::bad_alloc&) {
                    // Not kept: freed below.
                }
            }
        }
        std::free(buffer.data);
    }

    // The buffers of the process, never destroyed: a pool thread may give one back at its end.
    static KeptBuffers& instance()
    {
        static KeptBuffers* const buffers = new KeptBuffers;
        return *buffers;
    }

private:
    std::mutex lock_;
    std::vector<KeptBuffer> kept_;  // guarded by lock_
    std::size_t bytes_ = 0;         // of kept_, guarded by lock_
};

}  // namespace

void GiveBack::operator()(float* block) const { KeptBuffers::instance().give({block, floats}); }

namespace {

// Smaller buffers are aligned to a cache line: the routine's loads and stores of a column that
// starts on one never straddle two lines (a third off the daily-bars call where they did).
// Buffers of a huge page (HUGE_PAGE_BYTES) or more are on huge pages: a thread's buffer of long
// columns is written once a call, and faulting it in page by page (4 KiB each) cost a sixth of
// the call.

float* obtainFloats(std::size_t floats)
{
    const std::size_t bytes = floats * sizeof(float);
    if (bytes < HUGE_PAGE_BYTES) {
        constexpr auto LINE = static_cast<std::size_t>(LINE_BYTES);
        return static_cast<float*>(std::aligned_alloc(LINE, (bytes + LINE - 1) / LINE * LINE));
    }
    std::size_t rounded = 0;
    return static_cast<float*>(obtainOnHugePages(bytes, &rounded));
}

}  // namespace

std::vector<ThreadBuffer> threadBuffers(std::size_t workers, std::size_t floats)
{
    std::vector<ThreadBuffer> each(workers);
    if (floats > 0) {
        for (ThreadBuffer& buffer : each) {
            KeptBuffer kept = KeptBuffers::instance().take(floats);
            if (kept.data == nullptr) {
                kept = {obtainFloats(floats), floats};
                if (kept.data == nullptr) {
                    throw std::bad_alloc();
                }
            }
            buffer = ThreadBuffer(kept.data, GiveBack{kept.floats});
        }
    }
    return each;
}

}  // namespace kestrafin::batch
