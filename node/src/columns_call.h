// Many series of one length in one typed array, computed by the library: what oscillator and
// oscillatorAsync run, on the calling thread or on a worker of Node's pool.
#ifndef KESTRAFIN_NODE_COLUMNS_CALL_H
#define KESTRAFIN_NODE_COLUMNS_CALL_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "kestrafin/stream.hpp"

namespace kestrafin::node {

struct ColumnsRequest {
    const void* values = nullptr;
    bool float64 = false;  // values are doubles (else floats)
    std::size_t bars = 0;
    std::size_t series = 0;
    // One bar after another, each of series values (else one series after another).
    bool barMajor = false;
    std::int32_t period = 1;
    // More than none: a sweep of these periods (period unused), the results one block a period
    // in this order, each laid out as a single period's.
    std::vector<std::int32_t> periods;
    Missing missing = Missing::propagate;
    unsigned threads = 0;  // 0: every processor
    // bars x series floats (times the periods of a sweep), laid out as the values; every slot is
    // written.
    float* results = nullptr;
    bool freshResults = false;  // none of the results' pages written before
};

// Empty when every result was written; else what went wrong, in words.
std::string computeColumns(const ColumnsRequest& request);

}  // namespace kestrafin::node

#endif
