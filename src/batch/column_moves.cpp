#include "batch/column_moves.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstdint>

#include "batch/elements.h"

namespace kestrafin::batch {

namespace {

// Bars a row-major gather or scatter takes at a time across its columns: 16 floats, a cache line.
constexpr std::size_t TILE_BARS = 16;
// Bars ahead of a row-major gather or scatter whose cache lines are asked for before they are
// read or written: the hardware does not follow rows a whole row apart, and two tiles ahead keep
// some 32 to 64 lines coming while a tile is moved.
constexpr std::size_t AHEAD_BARS = 2 * TILE_BARS;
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

}  // namespace

// Columns first .. first + count - 1 as float32, one after the other: column by column when
// each is contiguous, bar by bar across them when the bars are (a row-major array).
void ColumnMoves::gather(std::size_t first, std::size_t count, float* gathered) const
{
    const char* const base = valueAddress(0, first);
    switch (values_.element) {
    case Element::float32: gatherAs<float>(base, count, gathered); break;
    case Element::float64: gatherAs<double>(base, count, gathered); break;
    case Element::int32: gatherAs<std::int32_t>(base, count, gathered); break;
    case Element::int64: gatherAs<std::int64_t>(base, count, gathered); break;
    }
}

// gather for elements of type From, each rounded to the nearest float as it is read.
template <typename From>
void ColumnMoves::gatherAs(const char* base, std::size_t count, float* gathered) const
{
    const std::ptrdiff_t barStride = values_.barStride;
    const std::ptrdiff_t columnStride = values_.columnStride;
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
        for (std::size_t bar = tile + AHEAD_BARS; bar < std::min(bars_, end + AHEAD_BARS); ++bar) {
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
void ColumnMoves::gatherPart(const char* base, std::size_t from, std::size_t before,
                             std::size_t first, std::size_t end, float* gathered,
                             const Read& read) const
{
    const std::ptrdiff_t barStride = values_.barStride;
    const std::ptrdiff_t columnStride = values_.columnStride;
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
void ColumnMoves::scatter(std::size_t first, std::size_t count, const float* gathered) const
{
    if (results_.element == ResultElement::float32) {
        scatterAs<ResultElement::float32>(first, count, gathered);
    } else {
        scatterAs<ResultElement::float64>(first, count, gathered);
    }
}

// scatter into results of element.
template <ResultElement element>
void ColumnMoves::scatterAs(std::size_t first, std::size_t count, const float* gathered) const
{
    const std::size_t firstBar = firstBar_;
    const std::ptrdiff_t barStride = results_.barStride;
    const std::ptrdiff_t columnStride = results_.columnStride;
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
        for (std::size_t bar = tile + AHEAD_BARS; bar < std::min(bars_, end + AHEAD_BARS); ++bar) {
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
void ColumnMoves::scatterPart(std::size_t first, std::size_t from, std::size_t before,
                              std::size_t firstBar, std::size_t end, const float* gathered) const
{
    const std::ptrdiff_t barStride = results_.barStride;
    for (std::size_t column = from; column < before; ++column) {
        char* at = resultAddress(firstBar, first + column);
        const float* const source = gathered + column * spacing_;
        for (std::size_t bar = firstBar; bar < end; ++bar, at += barStride) {
            storeOutput(at, source[bar], element);
        }
    }
}

}  // namespace kestrafin::batch
