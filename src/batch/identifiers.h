#pragma once

// A panel's identifiers (int64 security ids, or int32) numbered 0 to K - 1 in order of first
// appearance: through a direct table over [least, greatest] where that span is within a small
// multiple of the rows, else through tables of their hashed values, one a part of the rows, merged
// in row order.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "kestrafin/batch.hpp"

namespace kestrafin::batch {

// Frees a block of codes (std::free).
struct FreeCodes {
    void operator()(std::int32_t* codes) const;
};

struct NumberedKeys {
    // One a row, 0 to keys - 1, on huge pages where the system gives them: a fresh block of small
    // pages costs the kernel a fault and a cleared page each 4 KiB.
    std::unique_ptr<std::int32_t[], FreeCodes> codes;
    std::size_t keys = 0;
    bool stopped = false;
};

// identifiers[0 .. rows - 1], contiguous signed integers of width bytes (4 or 8), numbered on up
// to workers threads, the codes the same whatever their count. Throws std::bad_alloc if the tables
// cannot be had. The rows are fewer than 2^31.
NumberedKeys numberIdentifiers(const void* identifiers, std::size_t width, std::size_t rows,
                               std::size_t workers, const StopCheck& stop);

}  // namespace kestrafin::batch
