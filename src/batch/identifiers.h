#pragma once

// A panel's int64 identifiers (security ids) numbered 0 to K - 1 in order of first appearance,
// without hashing: through a direct table over [least, greatest] where that span is within a
// small multiple of the rows, else through sorted runs of each part of the rows.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "kestrafin/batch.hpp"

namespace kestrafin::batch {

struct NumberedKeys {
    std::unique_ptr<std::int32_t[]> codes;  // one a row, 0 to keys - 1
    std::size_t keys = 0;
    bool stopped = false;
};

// identifiers[r * stride bytes] numbered, on up to workers threads. Throws std::bad_alloc if the
// tables cannot be had. The rows are fewer than 2^31.
NumberedKeys numberIdentifiers(const void* identifiers, std::ptrdiff_t stride, std::size_t rows,
                               std::size_t workers, const StopCheck& stop);

}  // namespace kestrafin::batch
