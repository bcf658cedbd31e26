// Fuzzing of Stream::restore with arbitrary bytes: it must refuse them with
// std::invalid_argument, or give a stream whose state is one the library saved (saving it again
// gives the same bytes) and that runs on without fault and the same on every copy. Under the
// sanitizers, any read outside the bytes given faults.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <vector>

#include "kestrafin/stream.hpp"
#include "support/same_value.h"

namespace {

void require(bool condition)
{
    if (!condition) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // An exact copy of the input, so that a read past its end is a read past an allocation.
    const std::vector<std::uint8_t> bytes(data, data + size);
    try {
        kestrafin::Stream stream = kestrafin::Stream::restore(bytes.data(), bytes.size());
        require(stream.save() == bytes);
        kestrafin::Stream copy = stream;
        for (int bar = 0; bar < 64; ++bar) {
            const auto value = static_cast<float>(100 + bar % 7);
            require(kestrafin::test::sameValue(stream.update(value), copy.update(value)));
        }
    } catch (const std::invalid_argument&) {
    }
    return 0;
}
