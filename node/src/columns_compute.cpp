#include <limits>
#include <vector>

#include "columns_call.h"

namespace kestrafin::node {

std::string computeColumns(const ColumnsRequest& request)
{
    if (request.series != 1) {
        return "kestrafin: many series need the library's batch calls";
    }
    std::vector<float> converted;
    const float* values = static_cast<const float*>(request.values);
    if (request.float64) {
        const double* const doubles = static_cast<const double*>(request.values);
        converted.assign(doubles, doubles + request.bars);
        values = converted.data();
    }
    std::fill(request.results, request.results + request.bars,
              std::numeric_limits<float>::quiet_NaN());
    Stream::fromHistory(values, request.bars, request.period, request.results, request.missing);
    return {};
}

}  // namespace kestrafin::node
