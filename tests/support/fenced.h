#pragma once

// Arrays whose neighbours are inaccessible pages, so that a read or write one element outside
// them faults at once instead of passing unseen.

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace kestrafin::test {

enum class Fence { afterEnd, beforeStart };

class FencedFloats {
public:
    // count floats, either ending right at an inaccessible page or starting right after one.
    FencedFloats(std::size_t count, Fence fence) : count_(count)
    {
        const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        const std::size_t dataPages = (count * sizeof(float) + page - 1) / page + 1;
        size_ = (dataPages + 2) * page;
        void* mapping = mmap(nullptr, size_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        base_ = static_cast<unsigned char*>(mapping);
        dataStart_ = base_ + page;
        dataBytes_ = dataPages * page;
        mprotect(dataStart_, dataBytes_, PROT_READ | PROT_WRITE);
        unsigned char* first = fence == Fence::beforeStart
                                   ? dataStart_
                                   : dataStart_ + dataBytes_ - count * sizeof(float);
        data_ = reinterpret_cast<float*>(first);
    }
    FencedFloats(const FencedFloats&) = delete;
    FencedFloats& operator=(const FencedFloats&) = delete;
    ~FencedFloats() { munmap(base_, size_); }

    float* data() { return data_; }
    std::size_t size() const { return count_; }
    // From now on the array can only be read.
    void makeReadOnly() { mprotect(dataStart_, dataBytes_, PROT_READ); }

private:
    std::size_t count_;
    std::size_t size_ = 0;
    std::size_t dataBytes_ = 0;
    unsigned char* base_ = nullptr;
    unsigned char* dataStart_ = nullptr;
    float* data_ = nullptr;
};

}  // namespace kestrafin::test
