#include "batch/columns.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "batch/elements.h"
#include "batch/kept_scratch.h"
#include "batch/result_memory.h"
#include "batch/skip.h"
#include "batch/task_pool.h"
#include "batch/thread_buffers.h"
#include "batch/touch_pages.h"
#include "signal/bars.h"

namespace kestrafin::batch {

namespace {

constexpr auto FLOAT_BYTES = static_cast<std::ptrdiff_t>(sizeof(float));
// Columns gathered together when they are strided: a 64-byte cache line of adjacent float32
// columns in a row-major array, so that each line read serves all of them.
constexpr std::size_t MOST_GATHERED = 16;
// The floats (256 KiB) a gather buffer holds for a group of columns: groupColumnsFor gathers as
// many columns (up to MOST_GATHERED) as fit in it. A longer column of a column-major array is
// gathered alone, in a buffer of all its bars, larger than this.
constexpr std::size_t GATHER_FLOATS = 64 * 1024;
// The floats (16 MiB) a gather buffer may hold for the columns of a row-major array, whose bars
// are not next to each other: gathering fewer than MOST_GATHERED of them at a time would read
// each cache line once for each of its columns, so long columns are gathered MOST_GATHERED at a
// time up to this size (a column of 2^18 bars or fewer), at the cost of the threads' buffers.
constexpr std::size_t STRIDED_GATHER_FLOATS = std::size_t{4} << 20;
// Bars a row-major gather or scatter takes at a time across its columns: 16 floats, a cache line.
constexpr std::size_t TILE_BARS = 16;
// Bars ahead of a row-major gather or scatter whose cache lines are asked for before they are
// read or written: the hardware does not follow rows a whole row apart, and two tiles ahead keep
// some 32 to 64 lines coming while a tile is moved.
constexpr std::size_t AHEAD_BARS = 2 * TILE_BARS;
// A cache line of x86-64 (and of most processors that run numpy).
constexpr std::ptrdiff_t LINE_BYTES = 64;
// The floats of a cache line.
constexpr std::size_t LINE_FLOATS = LINE_BYTES / sizeof(float);

// Asks for the cache lines of the bytes from first to last (inclusive) of one row, to be read
// (Write false) or written.
template <bool Write>
void prefetchRow(const char* first, const char* last)
{
    for (const char* at = first; at <= last; at += LINE_BYTES) {
        __builtin_prefetch(at, Write ? 1 : 0, 3);
    }
    __builtin_prefetch(last, Write ? 1 : 0, 3);
}

// The lowest and highest bytes of elements of elementBytes at base + column * columnStride, column
// from 0 to count - 1 (count > 0).
struct RowSpan {
    std::ptrdiff_t low;
    std::ptrdiff_t high;
};

RowSpan rowSpan(std::size_t count, std::ptrdiff_t columnStride, std::ptrdiff_t elementBytes)
{
    const std::ptrdiff_t across = static_cast<std::ptrdiff_t>(count - 1) * columnStride;
    return {std::min<std::ptrdiff_t>(0, across),
            std::max<std::ptrdiff_t>(0, across) + elementBytes - 1};
}

#if defined(__SSE2__)
// Blocks of 4 bars x 4 columns are moved through registers, transposed there, where the
// row-major side's columns lie next to each other: four loads and four stores instead of
// sixteen of each. Data movement only (float64 is rounded to float32 as static_cast rounds it).
constexpr std::size_t FOUR = 4;

// Four adjacent elements at at, as floats: each as readAs converts it.
template <typename From>
__m128 loadFour(const char* at)
{
    constexpr std::size_t size = sizeof(From);
    return _mm_setr_ps(readAs<From>(at), readAs<From>(at + size), readAs<From>(at + 2 * size),
                       readAs<From>(at + 3 * size));
}

template <>
__m128 loadFour<float>(const char* at)
{
    return _mm_loadu_ps(reinterpret_cast<const float*>(at));
}

template <>
__m128 loadFour<std::int32_t>(const char* at)
{
    // Rounded to nearest, as static_cast rounds (the default rounding of the processor).
    return _mm_cvtepi32_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)));
}

template <>
__m128 loadFour<double>(const char* at)
{
    const auto* const doubles = reinterpret_cast<const double*>(at);
    return _mm_movelh_ps(_mm_cvtpd_ps(_mm_loadu_pd(doubles)),
                         _mm_cvtpd_ps(_mm_loadu_pd(doubles + 2)));
}
#endif

// Whether columns are float32 arrays that the routine can read or write where they are: one
// float after another, each on a float's alignment.
bool directColumns(const void* data, Element element, std::ptrdiff_t barStride,
                   std::ptrdiff_t columnStride)
{
    return element == Element::float32 && barStride == FLOAT_BYTES &&
           reinterpret_cast<std::uintptr_t>(data) % alignof(float) == 0 &&
           columnStride % FLOAT_BYTES == 0;
}

bool directValues(const ColumnsCall& call)
{
    return directColumns(call.values.data, call.values.element, call.values.barStride,
                         call.values.columnStride);
}

bool directResults(const ColumnsCall& call)
{
    return call.results.element == ResultElement::float32 &&
           directColumns(call.results.data, Element::float32, call.results.barStride,
                         call.results.columnStride);
}

// Whether an array's bars lie closer together than its columns: a column-major array, whose
// columns are best read one after the other.
bool byColumn(std::ptrdiff_t barStride, std::ptrdiff_t columnStride)
{
    return std::abs(barStride) <= std::abs(columnStride);
}

class ColumnRunner {
public:
    // taken, when the groups' columns are shared (shareable()), holds a zero for each column.
    ColumnRunner(const ColumnsCall& call, std::size_t groupColumns,
                 std::atomic<unsigned char>* taken = nullptr)
        : call_(call),
          taken_(taken),
          valuesDirect_(directValues(call)),
          resultsDirect_(directResults(call)),
          skip_(call.skipMissing),
          skipWide_(call.skipMissing && call.results.element == ResultElement::float64),
          groupColumns_(groupColumns),
          bars_(static_cast<std::size_t>(call.bars)),
          spacing_((bars_ + LINE_FLOATS - 1) / LINE_FLOATS * LINE_FLOATS)
    {
    }

    std::size_t groups() const { return (call_.columns + groupColumns_ - 1) / groupColumns_; }

    // Whether a group's columns may be computed by threads other than the one that took the group:
    // column-major columns gathered one by one, their results written where they lie. A thread
    // that finds no group left then takes, from the last column back, the columns that the
    // threads still on their groups have not reached (runLeft). Otherwise a thread held up while
    // the others ran out of groups kept the rest of its group, and the call waited for it: on a
    // processor shared with another process, a group of 16 daily columns took 5 ms instead of
    // 0.4 ms, and most calls on 15 threads ended 0.2 to 0.5 ms after all but one or two threads.
    bool shareable() const
    {
        return groupColumns_ > 1 && gathersValues() && resultsDirect_ && !call_.inPlace &&
               byColumn(call_.values.barStride, call_.values.columnStride);
    }

    // Computes every column that no thread has taken yet, each gathered alone into gathered; false
    // if a scratch block was refused. skipScratch as for runGroup.
    bool runLeft(float* gathered, float* skipScratch) const
    {
        bool obtained = true;
        for (std::size_t column = call_.columns; column-- > 0;) {
            if (taken_[column].load(std::memory_order_relaxed) == 0 &&
                taken_[column].exchange(1, std::memory_order_relaxed) == 0) {
                gather(column, 1, gathered);
                obtained = runOne(gathered, resultsAt(column), skipScratch) && obtained;
            }
        }
        return obtained;
    }

    // Floats of the scratch a thread's runSkipping needs under skip: the compacted values and
    // their outputs, a column's bars each; none without skip.
    std::size_t skipScratchFloats() const { return skip_ ? 2 * spacing_ : 0; }

    // Floats of the buffer a thread gathers a group's inputs into: none when the routine reads
    // the columns where they are.
    std::size_t valuesBufferFloats() const
    {
        return gathersValues() ? groupColumns_ * spacing_ : 0;
    }

    // Floats of the buffer a thread's routine writes a group's outputs into before they are
    // scattered: none when it writes the columns where they are, or in place in the gathered
    // inputs.
    std::size_t resultsBufferFloats() const
    {
        if (skip_) {
            // skip writes its outputs over the gathered inputs, each after its own bar is read.
            return !resultsDirect_ && !gathersValues() && !skipWide_ ? groupColumns_ * spacing_ : 0;
        }
        if (resultsInGathered()) {
            return bars_;
        }
        return !resultsDirect_ && !call_.inPlace ? groupColumns_ * spacing_ : 0;
    }

    // Computes the columns of one group; false if a scratch block was refused. skipScratch holds
    // skipScratchFloats() floats.
    bool runGroup(std::size_t group, float* gatheredValues, float* gatheredResults,
                  float* skipScratch) const
    {
        const std::size_t first = group * groupColumns_;
        const std::size_t count = std::min(groupColumns_, call_.columns - first);
        const bool inPlaceDirect = call_.inPlace && resultsDirect_;
        if (gathersValues()) {
            gather(first, count, gatheredValues);
        }
        bool obtained = true;
        for (std::size_t column = 0; column < count; ++column) {
            if (taken_ != nullptr &&
                taken_[first + column].exchange(1, std::memory_order_relaxed) != 0) {
                continue;  // another thread's (runLeft)
            }
            float* const resultsColumn = resultsAt(first + column);
            float* const gatheredColumn = gatheredValues + column * spacing_;
            const float* values;
            float* results;
            if (skip_) {
                // Each output is stored after its own bar is read (runSkipping), so over the
                // gathered inputs, or over the column itself in place.
                values = valuesDirect_ ? valuesAt(first + column) : gatheredColumn;
                if (skipWide_) {
                    obtained = runSkippingWide(values, first + column, skipScratch) && obtained;
                    continue;
                }
                results = resultsDirect_    ? resultsColumn
                          : gathersValues() ? gatheredColumn
                                            : gatheredResults + column * spacing_;
                obtained = runSkippingColumn(values, results, skipScratch) && obtained;
                continue;
            }
            if (inPlaceDirect) {
                values = resultsColumn;
                results = resultsColumn;
            } else if (call_.inPlace) {
                // In place in the gathered copy, which then holds exactly what the column would.
                values = gatheredColumn;
                results = gatheredColumn;
            } else if (resultsInGathered()) {
                values = gatheredColumn;
                results = gatheredResults;
            } else {
                values = valuesDirect_ ? valuesAt(first + column) : gatheredColumn;
                results = resultsDirect_ ? resultsColumn : gatheredResults + column * spacing_;
            }
            obtained = runSeries(values, call_.period, call_.bars, results) && obtained;
            if (resultsInGathered()) {
                std::memcpy(gatheredColumn, gatheredResults, bars_ * sizeof(float));
            }
        }
        if (!resultsDirect_ && !skipWide_) {
            const bool fromGathered =
                skip_ ? gathersValues() : call_.inPlace || resultsInGathered();
            scatter(first, count, fromGathered ? gatheredValues : gatheredResults);
        }
        if (call_.fillWarmUp && !skip_) {
            fillWarmUp(first, count);
        }
        return obtained;
    }

private:
    // One column from values into results (bars_ floats each, which may be the same floats).
    bool runOne(const float* values, float* results, float* skipScratch) const
    {
        if (skip_) {
            return runSkippingColumn(values, results, skipScratch);
        }
        return runSeries(values, call_.period, call_.bars, results);
    }

    // missing="skip" on one column: every slot of results written (skipping.h).
    bool runSkippingColumn(const float* values, float* results, float* skipScratch) const
    {
        const auto load = [values](std::int32_t bar) { return values[bar]; };
        const auto store = [results](std::int32_t bar, float value, SkipSlot) {
            results[bar] = value;
        };
        return runSkipping(call_.bars, call_.period, load, store, skipScratch,
                           skipScratch + spacing_, static_cast<float>(call_.noValue));
    }

    // runSkippingColumn into float64 results, stored where they lie: a slot without an output
    // gets noValue itself, which as a float32 in between would lose its bits (R's NA).
    bool runSkippingWide(const float* values, std::size_t column, float* skipScratch) const
    {
        const auto load = [values](std::int32_t bar) { return values[bar]; };
        const double noValue = call_.noValue;
        const auto store = [this, column, noValue](std::int32_t bar, float value, SkipSlot slot) {
            char* const at = resultAddress(static_cast<std::size_t>(bar), column);
            if (slot == SkipSlot::output) {
                storeOutput(at, value, ResultElement::float64);
            } else {
                storeNoValue(at, noValue, ResultElement::float64);
            }
        };
        return runSkipping(call_.bars, call_.period, load, store, skipScratch,
                           skipScratch + spacing_, static_cast<float>(noValue));
    }

    // Whether the inputs are read from a gathered copy: they cannot be read where they are, or
    // the results, computed in place, cannot be written where they are.
    bool gathersValues() const { return !valuesDirect_ || (call_.inPlace && !resultsDirect_); }

    // Whether each column's results are written to a buffer of one column and then moved into
    // the column's gathered inputs, which the routine has done reading, to be scattered from
    // there: one group-sized buffer serves both, and the results are moved while they are still
    // in the cache, rather than written to a second buffer that the cache cannot hold.
    bool resultsInGathered() const { return !resultsDirect_ && !call_.inPlace && gathersValues(); }

    const char* valueAddress(std::size_t bar, std::size_t column) const
    {
        return call_.values.data + static_cast<std::ptrdiff_t>(bar) * call_.values.barStride +
               static_cast<std::ptrdiff_t>(column) * call_.values.columnStride;
    }

    char* resultAddress(std::size_t bar, std::size_t column) const
    {
        return call_.results.data + static_cast<std::ptrdiff_t>(bar) * call_.results.barStride +
               static_cast<std::ptrdiff_t>(column) * call_.results.columnStride;
    }

    const float* valuesAt(std::size_t column) const
    {
        return reinterpret_cast<const float*>(valueAddress(0, column));
    }

    float* resultsAt(std::size_t column) const
    {
        return reinterpret_cast<float*>(resultAddress(0, column));
    }

    // Columns first .. first + count - 1 as float32, one after the other: column by column when
    // each is contiguous, bar by bar across them when the bars are (a row-major array).
    void gather(std::size_t first, std::size_t count, float* gathered) const
    {
        const char* const base = valueAddress(0, first);
        switch (call_.values.element) {
        case Element::float32: gatherAs<float>(base, count, gathered); break;
        case Element::float64: gatherAs<double>(base, count, gathered); break;
        case Element::int32: gatherAs<std::int32_t>(base, count, gathered); break;
        case Element::int64: gatherAs<std::int64_t>(base, count, gathered); break;
        }
    }

    // gather for elements of type From, each rounded to the nearest float as it is read.
    template <typename From>
    void gatherAs(const char* base, std::size_t count, float* gathered) const
    {
        const std::ptrdiff_t barStride = call_.values.barStride;
        const std::ptrdiff_t columnStride = call_.values.columnStride;
        const auto read = [](const char* at) { return readAs<From>(at); };
        if (byColumn(barStride, columnStride)) {
            for (std::size_t column = 0; column < count; ++column) {
                const char* at = base + static_cast<std::ptrdiff_t>(column) * columnStride;
                float* const to = gathered + column * spacing_;
                for (std::size_t bar = 0; bar < bars_; ++bar, at += barStride) {
                    to[bar] = read(at);
                }
            }
            return;
        }
        // A tile of TILE_BARS bars at a time: each column's floats of the tile fill one cache
        // line of the buffer, and the rows of the tile stay in the first-level cache meanwhile.
        const RowSpan span = rowSpan(count, columnStride, sizeof(From));
        for (std::size_t tile = 0; tile < bars_; tile += TILE_BARS) {
            const std::size_t end = std::min(bars_, tile + TILE_BARS);
            for (std::size_t bar = tile + AHEAD_BARS; bar < std::min(bars_, end + AHEAD_BARS);
                 ++bar) {
                const char* const row = base + static_cast<std::ptrdiff_t>(bar) * barStride;
                prefetchRow<false>(row + span.low, row + span.high);
            }
            std::size_t column = 0;
#if defined(__SSE2__)
            if (columnStride == static_cast<std::ptrdiff_t>(sizeof(From))) {
                const std::size_t blockEnd = tile + (end - tile) / FOUR * FOUR;
                for (; column + FOUR <= count && blockEnd > tile; column += FOUR) {
                    for (std::size_t bar = tile; bar < blockEnd; bar += FOUR) {
                        const char* const at = base + static_cast<std::ptrdiff_t>(bar) * barStride +
                                               static_cast<std::ptrdiff_t>(column) * columnStride;
                        __m128 row0 = loadFour<From>(at);
                        __m128 row1 = loadFour<From>(at + barStride);
                        __m128 row2 = loadFour<From>(at + 2 * barStride);
                        __m128 row3 = loadFour<From>(at + 3 * barStride);
                        _MM_TRANSPOSE4_PS(row0, row1, row2, row3);
                        float* const to = gathered + column * spacing_ + bar;
                        _mm_storeu_ps(to, row0);
                        _mm_storeu_ps(to + spacing_, row1);
                        _mm_storeu_ps(to + 2 * spacing_, row2);
                        _mm_storeu_ps(to + 3 * spacing_, row3);
                    }
                    gatherPart(base, column, column + FOUR, blockEnd, end, gathered, read);
                }
            }
#endif
            gatherPart(base, column, count, tile, end, gathered, read);
        }
    }

    // gatherAs for columns from to before of the bars from first to before end.
    template <typename Read>
    void gatherPart(const char* base, std::size_t from, std::size_t before, std::size_t first,
                    std::size_t end, float* gathered, const Read& read) const
    {
        const std::ptrdiff_t barStride = call_.values.barStride;
        const std::ptrdiff_t columnStride = call_.values.columnStride;
        for (std::size_t column = from; column < before; ++column) {
            const char* at = base + static_cast<std::ptrdiff_t>(first) * barStride +
                             static_cast<std::ptrdiff_t>(column) * columnStride;
            float* const to = gathered + column * spacing_;
            for (std::size_t bar = first; bar < end; ++bar, at += barStride) {
                to[bar] = read(at);
            }
        }
    }

    // The output slots of the gathered results back into their columns; the warm-up slots stay,
    // except under skip, which writes every slot.
    void scatter(std::size_t first, std::size_t count, const float* gathered) const
    {
        if (call_.results.element == ResultElement::float32) {
            scatterAs<ResultElement::float32>(first, count, gathered);
        } else {
            scatterAs<ResultElement::float64>(first, count, gathered);
        }
    }

    // scatter into results of element.
    template <ResultElement element>
    void scatterAs(std::size_t first, std::size_t count, const float* gathered) const
    {
        const std::size_t firstBar = skip_ ? 0 : FIRST_OUTPUT_BAR;
        const std::ptrdiff_t barStride = call_.results.barStride;
        const std::ptrdiff_t columnStride = call_.results.columnStride;
        if (byColumn(barStride, columnStride)) {
            for (std::size_t column = 0; column < count; ++column) {
                char* at = resultAddress(firstBar, first + column);
                const float* const from = gathered + column * spacing_;
                for (std::size_t bar = firstBar; bar < bars_; ++bar, at += barStride) {
                    storeOutput(at, from[bar], element);
                }
            }
            return;
        }
        if (bars_ <= firstBar) {
            return;
        }
        const RowSpan span = rowSpan(count, columnStride, FLOAT_BYTES);
        for (std::size_t tile = firstBar; tile < bars_; tile += TILE_BARS) {
            const std::size_t end = std::min(bars_, tile + TILE_BARS);
            for (std::size_t bar = tile + AHEAD_BARS; bar < std::min(bars_, end + AHEAD_BARS);
                 ++bar) {
                char* const row = resultAddress(bar, first);
                prefetchRow<true>(row + span.low, row + span.high);
            }
            std::size_t column = 0;
#if defined(__SSE2__)
            if (element == ResultElement::float32 && columnStride == FLOAT_BYTES) {
                const std::size_t blockEnd = tile + (end - tile) / FOUR * FOUR;
                for (; column + FOUR <= count && blockEnd > tile; column += FOUR) {
                    for (std::size_t bar = tile; bar < blockEnd; bar += FOUR) {
                        const float* const from = gathered + column * spacing_ + bar;
                        __m128 row0 = _mm_loadu_ps(from);
                        __m128 row1 = _mm_loadu_ps(from + spacing_);
                        __m128 row2 = _mm_loadu_ps(from + 2 * spacing_);
                        __m128 row3 = _mm_loadu_ps(from + 3 * spacing_);
                        _MM_TRANSPOSE4_PS(row0, row1, row2, row3);
                        char* const at = resultAddress(bar, first + column);
                        _mm_storeu_ps(reinterpret_cast<float*>(at), row0);
                        _mm_storeu_ps(reinterpret_cast<float*>(at + barStride), row1);
                        _mm_storeu_ps(reinterpret_cast<float*>(at + 2 * barStride), row2);
                        _mm_storeu_ps(reinterpret_cast<float*>(at + 3 * barStride), row3);
                    }
                    scatterPart<element>(first, column, column + FOUR, blockEnd, end, gathered);
                }
            }
#endif
            scatterPart<element>(first, column, count, tile, end, gathered);
        }
    }

    // scatter for columns from to before of the group at first, bars from firstBar to before end.
    template <ResultElement element>
    void scatterPart(std::size_t first, std::size_t from, std::size_t before, std::size_t firstBar,
                     std::size_t end, const float* gathered) const
    {
        const std::ptrdiff_t barStride = call_.results.barStride;
        for (std::size_t column = from; column < before; ++column) {
            char* at = resultAddress(firstBar, first + column);
            const float* const source = gathered + column * spacing_;
            for (std::size_t bar = firstBar; bar < end; ++bar, at += barStride) {
                storeOutput(at, source[bar], element);
            }
        }
    }

    void fillWarmUp(std::size_t first, std::size_t count) const
    {
        const std::size_t warmUp = std::min<std::size_t>(FIRST_OUTPUT_BAR, bars_);
        for (std::size_t bar = 0; bar < warmUp; ++bar) {
            for (std::size_t column = 0; column < count; ++column) {
                storeNoValue(resultAddress(bar, first + column), call_.noValue,
                             call_.results.element);
            }
        }
    }

    const ColumnsCall& call_;
    std::atomic<unsigned char>* taken_;  // per column, 1 once a thread has taken it
    bool valuesDirect_;
    bool resultsDirect_;
    bool skip_;      // Missing::skip (ColumnsCall::skipMissing)
    bool skipWide_;  // Missing::skip into float64 results (runSkippingWide)
    std::size_t groupColumns_;
    std::size_t bars_;
    // Floats from one gathered column to the next: bars_ rounded up to whole cache lines, so that
    // every column of a buffer starts on a line, as the buffers do (obtainFloats).
    std::size_t spacing_;
};

std::size_t groupColumnsFor(const ColumnsCall& call)
{
    if ((directValues(call) && directResults(call)) || call.bars == 0) {
        return 1;
    }
    const auto bars = static_cast<std::size_t>(call.bars);
    const bool strided = !byColumn(call.values.barStride, call.values.columnStride) ||
                         !byColumn(call.results.barStride, call.results.columnStride);
    const std::size_t budget = strided ? STRIDED_GATHER_FLOATS : GATHER_FLOATS;
    return std::clamp<std::size_t>(budget / bars, 1, MOST_GATHERED);
}

// The bytes of the results, lowest first: every slot of a fresh array.
struct ResultBytes {
    char* low;
    std::size_t bytes;
};

ResultBytes resultSpan(const ColumnsCall& call)
{
    const auto bars = static_cast<std::ptrdiff_t>(call.bars);
    const auto columns = static_cast<std::ptrdiff_t>(call.columns);
    const std::ptrdiff_t acrossBars = (bars - 1) * call.results.barStride;
    const std::ptrdiff_t acrossColumns = (columns - 1) * call.results.columnStride;
    const std::ptrdiff_t low =
        std::min<std::ptrdiff_t>(0, acrossBars) + std::min<std::ptrdiff_t>(0, acrossColumns);
    const std::ptrdiff_t high = std::max<std::ptrdiff_t>(0, acrossBars) +
                                std::max<std::ptrdiff_t>(0, acrossColumns) +
                                static_cast<std::ptrdiff_t>(resultBytes(call.results.element));
    return {call.results.data + low, static_cast<std::size_t>(high - low)};
}

}  // namespace

Outcome runColumns(const ColumnsCall& call, unsigned threads, const StopCheck& stop)
{
    if (call.columns == 0) {
        return {};
    }
    const std::size_t groupColumns = groupColumnsFor(call);
    const ColumnRunner unshared(call, groupColumns);
    const std::size_t groups = unshared.groups();
    const std::size_t workers = std::clamp<std::size_t>(threads, 1, groups);
    const bool shared = workers > 1 && unshared.shareable();
    // A flag for each column, zero (value-initialised), where the threads share the columns.
    const std::unique_ptr<std::atomic<unsigned char>[]> taken(
        shared ? new std::atomic<unsigned char>[call.columns]() : nullptr);
    const ColumnRunner runner(call, groupColumns, taken.get());
    const ResultBytes span = call.freshResults && call.bars > 0 ? resultSpan(call) : ResultBytes{};
    if (span.bytes > 0 && !touchPages(span.low, span.bytes, workers, stop)) {
        Outcome stopped;
        stopped.stopped = true;
        return stopped;
    }
    const auto gatheredValues = threadBuffers(workers, runner.valuesBufferFloats());
    const auto gatheredResults = threadBuffers(workers, runner.resultsBufferFloats());
    const auto skipScratch = threadBuffers(workers, runner.skipScratchFloats());
    std::atomic<bool> refused{false};
    // With shared columns, each task after the groups is a thread's turn to take what is left.
    const auto group = [&](std::size_t index, std::size_t worker) {
        float* const scratch = skipScratch[worker].get();
        const bool obtained = index < groups
                                  ? runner.runGroup(index, gatheredValues[worker].get(),
                                                    gatheredResults[worker].get(), scratch)
                                  : runner.runLeft(gatheredValues[worker].get(), scratch);
        if (!obtained) {
            refused = true;
        }
    };
    Outcome outcome;
    outcome.stopped = !runTasks(shared ? groups + workers : groups, workers, group, stop);
    outcome.obtained = !refused;
    return outcome;
}

}  // namespace kestrafin::batch
