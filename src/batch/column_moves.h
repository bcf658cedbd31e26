#pragma once

// The moves between an array of columns and the buffer a thread gathers a group of them into:
// column by column where each column is contiguous, a tile of bars at a time across the columns
// where the bars are (a row-major array), every element converted as elements.h converts it.

#include <cstddef>
#include <cstdlib>

#include "batch/columns.h"

namespace kestrafin::batch {

constexpr auto FLOAT_BYTES = static_cast<std::ptrdiff_t>(sizeof(float));
// A cache line of x86-64 (and of most processors the batch calls run on).
constexpr std::ptrdiff_t LINE_BYTES = 64;

// Whether an array's bars lie closer together than its columns: a column-major array, whose
// columns are best read one after the other.
inline bool byColumn(std::ptrdiff_t barStride, std::ptrdiff_t columnStride)
{
    return std::abs(barStride) <= std::abs(columnStride);
}

class ColumnMoves {
public:
    // Columns of bars bars, gathered spacing floats apart; scatter writes the bars from firstBar
    // on (the warm-up slots stay where firstBar is the first output bar).
    ColumnMoves(const InputColumns& values, const OutputColumns& results, std::size_t bars,
                std::size_t spacing, std::size_t firstBar)
        : values_(values), results_(results), bars_(bars), spacing_(spacing), firstBar_(firstBar)
    {
    }

    // Columns first .. first + count - 1 of the values as float32 into gathered.
    void gather(std::size_t first, std::size_t count, float* gathered) const;

    // The gathered outputs of columns first .. first + count - 1 back into the results.
    void scatter(std::size_t first, std::size_t count, const float* gathered) const;

private:
    const char* valueAddress(std::size_t bar, std::size_t column) const
    {
        return values_.data + static_cast<std::ptrdiff_t>(bar) * values_.barStride +
               static_cast<std::ptrdiff_t>(column) * values_.columnStride;
    }

    char* resultAddress(std::size_t bar, std::size_t column) const
    {
        return results_.data + static_cast<std::ptrdiff_t>(bar) * results_.barStride +
               static_cast<std::ptrdiff_t>(column) * results_.columnStride;
    }

    template <typename From>
    void gatherAs(const char* base, std::size_t count, float* gathered) const;
    template <typename Read>
    void gatherPart(const char* base, std::size_t from, std::size_t before, std::size_t first,
                    std::size_t end, float* gathered, const Read& read) const;
    template <ResultElement element>
    void scatterAs(std::size_t first, std::size_t count, const float* gathered) const;
    template <ResultElement element>
    void scatterPart(std::size_t first, std::size_t from, std::size_t before, std::size_t firstBar,
                     std::size_t end, const float* gathered) const;

    InputColumns values_;
    OutputColumns results_;
    std::size_t bars_;
    std::size_t spacing_;
    std::size_t firstBar_;
};

}  // namespace kestrafin::batch
