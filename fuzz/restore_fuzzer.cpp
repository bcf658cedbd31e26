// Fuzzing of Stream::restore and Streams::restore with arbitrary bytes: each must refuse them
// with std::invalid_argument, or give a stream (a set) whose state is one the library saved
// (saving it again gives the same bytes) and that runs on without fault and the same on every
// copy. Under the sanitizers, any read outside the bytes given faults.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <stdexcept>
#include <vector>

#include "kestrafin/stream.hpp"
#include "kestrafin/streams.hpp"
#include "support/same_value.h"

namespace {

void require(bool condition)
{
    if (!condition) {
        std::abort();
    }
}

// The value of bar `bar` given to every stream: a cent move, and now and then a NaN.
float valueAt(int bar)
{
    return bar % 11 == 10 ? std::numeric_limits<float>::quiet_NaN()
                          : static_cast<float>(100 + bar % 7);
}

void restoreStream(const std::vector<std::uint8_t>& bytes)
{
    try {
        kestrafin::Stream stream = kestrafin::Stream::restore(bytes.data(), bytes.size());
        require(stream.save() == bytes);
        kestrafin::Stream copy = stream;
        for (int bar = 0; bar < 64; ++bar) {
            const float value = valueAt(bar);
            require(kestrafin::test::sameValue(stream.update(value), copy.update(value)));
        }
    } catch (const std::invalid_argument&) {
    }
}

void restoreSet(const std::vector<std::uint8_t>& bytes)
{
    try {
        kestrafin::Streams set = kestrafin::Streams::restore(bytes.data(), bytes.size());
        require(set.save() == bytes);
        std::vector<kestrafin::Stream> singles;
        for (std::size_t i = 0; i < set.size(); ++i) {
            singles.push_back(set[i]);
        }
        std::vector<float> values(set.size());
        std::vector<float> results(set.size());
        for (int bar = 0; bar < 64; ++bar) {
            for (std::size_t i = 0; i < values.size(); ++i) {
                values[i] = valueAt(bar + static_cast<int>(i));
            }
            set.update(values.data(), results.data());
            for (std::size_t i = 0; i < values.size(); ++i) {
                require(kestrafin::test::sameValue(results[i], singles[i].update(values[i])));
            }
        }
    } catch (const std::invalid_argument&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // An exact copy of the input, so that a read past its end is a read past an allocation.
    const std::vector<std::uint8_t> bytes(data, data + size);
    restoreStream(bytes);
    restoreSet(bytes);
    return 0;
}
