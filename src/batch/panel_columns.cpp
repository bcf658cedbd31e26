#include "batch/panel_columns.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <type_traits>
#include <vector>

#include "batch/task_pool.h"

namespace kestrafin::batch {

namespace {

// Rows a task of the checks takes.
constexpr std::size_t CHUNK_ROWS = std::size_t{1} << 16;
// The most bars a key may have: one call of the routine counts them in a 32-bit signed integer.
constexpr std::size_t MOST_KEY_BARS = std::numeric_limits<std::int32_t>::max();

// The rows of a date of a panel of codes or identifiers whose first row's one comes again
// (width rows later) only as the first of the next date: 0 where there is no such repeat within
// MOST_DATE_ROWS, or the rows are not a whole number of dates.
constexpr std::size_t MOST_DATE_ROWS = std::size_t{1} << 20;

template <typename Id>
std::size_t dateWidth(const Id* ids, std::size_t rows)
{
    const std::size_t most = std::min(rows / 2, MOST_DATE_ROWS);
    for (std::size_t row = 1; row <= most; ++row) {
        if (ids[row] == ids[0]) {
            return rows % row == 0 && rows / row <= MOST_KEY_BARS ? row : 0;
        }
    }
    return 0;
}

// Whether every row from width on has the key (of type Key) of the row a date, width rows, before
// it and, with an order, a greater sort key; checked in chunks on threads. stopped says the stop
// check stopped it.
template <typename Key, typename SortKey>
bool datesRepeatTheFirst(const PanelCall& call, std::size_t width, unsigned threads,
                         const StopCheck& stop, bool& stopped)
{
    const auto* const keys = static_cast<const Key*>(call.codes);
    const auto* const sortKeys = static_cast<const SortKey*>(call.order);
    const ChunksChecked checked = everyChunkHolds(
        width, call.rows, CHUNK_ROWS, threads,
        [&](std::size_t begin, std::size_t end) {
            // Without branches, so that the comparisons run a vector at a time.
            bool same = true;
            for (std::size_t row = begin; row < end; ++row) {
                same &= keys[row] == keys[row - width];
            }
            if constexpr (!std::is_same_v<SortKey, void>) {
                for (std::size_t row = begin; row < end; ++row) {
                    same &= sortKeys[row - width] < sortKeys[row];
                }
            }
            return same;
        },
        stop);
    stopped = !checked.finished;
    return checked.finished && checked.hold;
}

// Whether the panel is a row-major dates x keys array (see runPanel): rows a whole number of
// dates of width rows (the first row's code's next row, or call.keys where it has none), the
// first date's codes each a different key (keys without rows may be left out), every later row's
// code that of the row a date before it and (with an order) its sort key greater. False too where
// results and values overlap: the columns' call reads and writes a column's rows a tile at a
// time, not every value before any output. stopped says the stop check stopped it.
template <typename Code, typename SortKey>
bool comesAsColumns(const PanelCall& call, std::size_t& width, unsigned threads,
                    const StopCheck& stop, bool& stopped)
{
    if (call.mayOverlap) {
        return false;
    }
    const std::size_t rows = call.rows;
    width = dateWidth(static_cast<const Code*>(call.codes), rows);
    width = width == 0 ? call.keys : width;
    if (width == 0 || rows < width || rows % width != 0 || rows / width > MOST_KEY_BARS) {
        return false;
    }
    const auto* const codes = static_cast<const Code*>(call.codes);
    std::vector<std::uint8_t> seen(call.keys, 0);
    for (std::size_t row = 0; row < width; ++row) {
        const auto code = static_cast<std::uint64_t>(static_cast<std::int64_t>(codes[row]));
        if (code >= call.keys || seen[code] != 0) {
            return false;
        }
        seen[code] = 1;
    }
    return datesRepeatTheFirst<Code, SortKey>(call, width, threads, stop, stopped);
}

// The panel as the columns of a row-major dates x keys array: column c holds the rows of the
// first date's row c's key.
PanelOutcome runAsColumns(const PanelCall& call, unsigned threads, const StopCheck& stop)
{
    const auto width = static_cast<std::ptrdiff_t>(call.keys);
    ColumnsCall columns = {
        {call.values, call.element, width * call.valueStride, call.valueStride},
        {call.results, call.resultElement, width * call.resultStride, call.resultStride},
        static_cast<std::int32_t>(call.rows / call.keys),
        call.keys,
        call.period,
        false,
        true,
        call.skipMissing};
    columns.freshResults = call.freshResults;
    columns.noValue = call.noValue;
    const Outcome ran = runColumns(columns, threads, stop);
    PanelOutcome outcome;
    outcome.obtained = ran.obtained;
    outcome.stopped = ran.stopped;
    return outcome;
}

// The end of a look for a row-major dates x keys array: true with outcome for a look stopped or
// an array run as its width columns; false where it is not one.
bool runIfColumns(const PanelCall& call, std::size_t width, bool asColumns, bool stopped,
                  unsigned threads, const StopCheck& stop, PanelOutcome& outcome)
{
    if (stopped) {
        outcome = PanelOutcome{};
        outcome.stopped = true;
        return true;
    }
    if (!asColumns) {
        return false;
    }
    PanelCall columns = call;
    columns.keys = width;
    outcome = runAsColumns(columns, threads, stop);
    return true;
}

// Whether a panel of identifiers is a row-major dates x keys array (see comesAsColumns), its
// first date's identifiers all distinct.
template <typename Id, typename SortKey>
bool identifiersComeAsColumns(const PanelCall& call, std::size_t width, unsigned threads,
                              const StopCheck& stop, bool& stopped)
{
    const auto* const ids = static_cast<const Id*>(call.codes);
    std::vector<Id> first(ids, ids + width);
    std::sort(first.begin(), first.end());
    if (std::adjacent_find(first.begin(), first.end()) != first.end()) {
        return false;
    }
    return datesRepeatTheFirst<Id, SortKey>(call, width, threads, stop, stopped);
}

template <typename Code>
bool codesComeAsColumnsOf(const PanelCall& call, std::size_t& width, unsigned threads,
                          const StopCheck& stop, bool& stopped)
{
    return withSortKeys(call.orderKind, [&](auto sortKeys) {
        return comesAsColumns<Code, SortKeyOf<decltype(sortKeys)>>(call, width, threads, stop,
                                                                   stopped);
    });
}

template <typename Id>
bool identifiersAsColumns(const PanelCall& call, unsigned threads, const StopCheck& stop,
                          PanelOutcome& outcome)
{
    const std::size_t width =
        call.mayOverlap ? 0 : dateWidth(static_cast<const Id*>(call.codes), call.rows);
    if (width == 0) {
        return false;
    }
    bool stopped = false;
    const bool asColumns = withSortKeys(call.orderKind, [&](auto sortKeys) {
        return identifiersComeAsColumns<Id, SortKeyOf<decltype(sortKeys)>>(call, width, threads,
                                                                           stop, stopped);
    });
    return runIfColumns(call, width, asColumns, stopped, threads, stop, outcome);
}

}  // namespace

bool codesComeAsColumns(const PanelCall& call, std::size_t& width, unsigned threads,
                        const StopCheck& stop, bool& stopped)
{
    switch (call.codeBytes) {
    case 1: return codesComeAsColumnsOf<std::int8_t>(call, width, threads, stop, stopped);
    case 2: return codesComeAsColumnsOf<std::int16_t>(call, width, threads, stop, stopped);
    case 4: return codesComeAsColumnsOf<std::int32_t>(call, width, threads, stop, stopped);
    default: return codesComeAsColumnsOf<std::int64_t>(call, width, threads, stop, stopped);
    }
}

bool runCodesAsColumns(const PanelCall& call, unsigned threads, const StopCheck& stop,
                       PanelOutcome& outcome)
{
    bool stopped = false;
    std::size_t width = 0;
    const bool asColumns = codesComeAsColumns(call, width, threads, stop, stopped);
    return runIfColumns(call, width, asColumns, stopped, threads, stop, outcome);
}

bool runIdentifiersAsColumns(const PanelCall& call, unsigned threads, const StopCheck& stop,
                             PanelOutcome& outcome)
{
    return call.codeBytes == sizeof(std::int32_t)
               ? identifiersAsColumns<std::int32_t>(call, threads, stop, outcome)
               : identifiersAsColumns<std::int64_t>(call, threads, stop, outcome);
}

}  // namespace kestrafin::batch
