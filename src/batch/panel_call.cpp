// The public panel call: its arguments checked, its keys and orders read where they lie (or
// copied where strided), its identifiers numbered unless its rows' layout lets them run where
// they lie, and the engine's outcome told as a status.

#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

#include "batch/array_spans.h"
#include "batch/call_outcomes.h"
#include "batch/elements.h"
#include "batch/identifiers.h"
#include "batch/panel.h"
#include "batch/panel_call.h"
#include "batch/panel_columns.h"
#include "batch/panel_runs.h"
#include "batch/processors.h"
#include "kestrafin/batch.hpp"

namespace kestrafin {

namespace batch {

namespace {

// Keys or orders of an element of bytes each, contiguous: where they are, or copied into owner.
const void* contiguous(const void* data, std::ptrdiff_t stride, std::size_t bytes, std::size_t rows,
                       std::unique_ptr<char[]>& owner)
{
    // The caller's own memory is returned here, so it must stay valid until the run ends. With no
    // rows nothing is copied, and data may be null.
    if (stride == static_cast<std::ptrdiff_t>(bytes) || rows == 0) {
        return data;
    }
    owner.reset(new char[rows * bytes]);
    for (std::size_t row = 0; row < rows; ++row) {
        // The row is cast to a signed type before the multiplication, so a negative stride steps
        // backwards. With 8-byte keys at a stride of 16, row 3 is read at byte 48 and lands at
        // byte 24.
        std::memcpy(owner.get() + row * bytes,
                    static_cast<const char*>(data) + static_cast<std::ptrdiff_t>(row) * stride,
                    bytes);
    }
    return owner.get();
}

std::size_t codeBytes(KeyElement element)
{
    switch (element) {
    case KeyElement::code8: return 1;
    case KeyElement::code16: return 2;
    case KeyElement::code32:
    case KeyElement::identifier32: return 4;
    case KeyElement::code64:
    case KeyElement::identifier64: return 8;
    }
    return 8;
}

// Sets just what depends on the results and the period; runPanelView fills in the values, keys and
// order of its own copy of the call.
BatchOutcome runPanelCall(const PanelView& panel, std::int32_t period, const PanelResults& results,
                          const BatchOptions& options)
{
    const Bytes valueBytes = spanOf(panel.values, panel.rows, 1, panel.valueStride, 0,
                                    batch::elementBytes(panel.element));
    const Bytes resultBytes =
        spanOf(results.data, panel.rows, 1, results.stride, 0, batch::resultBytes(results.element));
    PanelCall call{};
    call.results = static_cast<char*>(results.data);
    call.resultElement = results.element;
    call.resultStride = results.stride;
    call.period = period;
    call.freshResults = options.freshResults;
    // Where this is true the columns run in panel_columns.cpp declines the panel, since it writes
    // some outputs before it has read every value.
    call.mayOverlap = overlap(valueBytes, resultBytes);
    call.noValue = options.noValue;
    return runPanelView(panel, call, options, true, [&](const PanelCall& coded, unsigned threads) {
        return runPanel(coded, threads, options.stop);
    });
}

}  // namespace

// Layouts that need no numbering are tried first, then identifiers are numbered, then run is
// called. The call is taken by value because its fields are filled in and, for identifiers,
// replaced. keyCopy, orderCopy and numbered own the buffers it may point to, so they must live
// until run returns.
BatchOutcome runPanelView(const PanelView& panel, PanelCall call, const BatchOptions& options,
                          bool whereRowsLie, const PanelRun& run)
{
    const std::size_t rows = panel.rows;
    const unsigned threads = threadsFor(options.threads);
    std::unique_ptr<char[]> keyCopy;
    std::unique_ptr<char[]> orderCopy;
    const std::size_t bytes = codeBytes(panel.keyElement);
    call.orderKind = OrderKind::Rows;
    call.order = nullptr;
    if (panel.orderElement != OrderElement::none) {
        const bool narrow = panel.orderElement == OrderElement::int32;
        call.orderKind = narrow                                      ? OrderKind::Int32
                         : panel.orderElement == OrderElement::int64 ? OrderKind::Int64
                                                                     : OrderKind::Float64;
        call.order = contiguous(panel.order, panel.orderStride, narrow ? 4 : 8, rows, orderCopy);
    }
    call.values = static_cast<const char*>(panel.values);
    call.element = panel.element;
    call.valueStride = panel.valueStride;
    call.codes = contiguous(panel.keys, panel.keyStride, bytes, rows, keyCopy);
    call.codeBytes = bytes;
    call.rows = rows;
    // For identifiers this count is replaced once they are numbered.
    call.keys = panel.keyCount;
    call.skipMissing = options.missing == Missing::skip;
    const bool identifiers = panel.keyElement == KeyElement::identifier64 ||
                             panel.keyElement == KeyElement::identifier32;
    // A frame sorted by key needs no numbering nor moving of its rows: each key's run is one
    // series where it lies. Nor does a stacked wide frame's: its columns are its keys.
    PanelOutcome whereTheyLie;
    if (whereRowsLie && runKeysInRuns(call, identifiers, threads, options.stop, whereTheyLie)) {
        return fromEngine(whereTheyLie);
    }
    NumberedKeys numbered;
    if (identifiers) {
        // True also covers a look that was stopped, which whereTheyLie then tells. Identifiers 7,
        // 9, 7, 9 without an order have a width of 2: row 2 repeats row 0 and row 3 repeats row 1,
        // so they run as two columns of two bars.
        if (whereRowsLie && runIdentifiersAsColumns(call, threads, options.stop, whereTheyLie)) {
            return fromEngine(whereTheyLie);
        }
        // The numbers are 32-bit, and there can be as many distinct identifiers as rows. The test
        // comes after the attempts above, so a longer panel that one of them runs is not refused.
        if (rows > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
            return ended(BatchStatus::invalidArgument,
                         "a panel of identifiers has more rows than 2^31 - 1");
        }
        numbered = numberIdentifiers(call.codes, bytes, rows, threads, options.stop);
        if (numbered.stopped) {
            return ended(BatchStatus::stopped, "stopped");
        }
        // These three change together: the engine reads codes by codeBytes, and 8-byte identifiers
        // have just become 4-byte codes.
        call.codes = numbered.codes.get();
        call.codeBytes = sizeof(std::int32_t);
        call.keys = numbered.keys;
    }
    const PanelOutcome ran = run(call, threads);
    // countKeys gives the lowest such row, counted from 0: with 2 keys, codes 0, 1, -1 give row 2,
    // as -1 turns into a huge unsigned number.
    if (ran.unkeyed) {
        BatchOutcome outcome =
            ended(BatchStatus::invalidArgument, "a panel key code outside 0 to keys - 1 at row");
        outcome.firstRow = ran.unkeyedRow;
        return outcome;
    }
    // Numbered identifiers cannot exceed this limit, their rows being capped above, so the key
    // told is the caller's own code.
    if (ran.tooLong) {
        BatchOutcome outcome =
            ended(BatchStatus::invalidArgument, "more than 2^31 - 1 rows for one panel key");
        outcome.key = ran.longKey;
        return outcome;
    }
    if (ran.duplicate) {
        BatchOutcome outcome =
            ended(BatchStatus::duplicateOrder, "two rows of one key with the same order");
        outcome.firstRow = ran.firstRow;
        outcome.secondRow = ran.secondRow;
        return outcome;
    }
    return fromEngine(ran);
}

}  // namespace batch

BatchOutcome oscillatorPanel(const PanelView& panel, std::int32_t period,
                             const PanelResults& results, const BatchOptions& options)
{
    if (period < 1) {
        return batch::ended(BatchStatus::invalidArgument, "a period below 1");
    }
    // Tested before the null checks, so an empty panel may have null arrays; a period below 1 is
    // still refused.
    if (panel.rows == 0) {
        return {};
    }
    if (panel.values == nullptr || panel.keys == nullptr || results.data == nullptr ||
        (panel.orderElement != OrderElement::none && panel.order == nullptr)) {
        return batch::ended(BatchStatus::invalidArgument, "a null array with rows");
    }
    // Covers the key and order copies as well as the engine's buffers; any other exception passes
    // through to the caller.
    try {
        return batch::runPanelCall(panel, period, results, options);
    } catch (const std::bad_alloc&) {
        return batch::outOfMemory();
    }
}

}  // namespace kestrafin
