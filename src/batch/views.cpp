// The views' layouts and the words for an outcome.

#include <string>

#include "batch/elements.h"
#include "kestrafin/batch.hpp"

namespace kestrafin {

// Each series lies contiguous: the next bar is one element on, the next series bars elements on.
// With 4-byte elements and 1000 bars the two steps are 4 and 4000 bytes.
SeriesView SeriesView::columnMajor(const void* data, Element element, std::size_t bars,
                                   std::size_t series)
{
    const auto bytes = static_cast<std::ptrdiff_t>(batch::elementBytes(element));
    return {data, element, bars, series, bytes, static_cast<std::ptrdiff_t>(bars) * bytes};
}

// The steps of columnMajor swapped: the bars of one series lie a whole row apart, so 4-byte
// elements and 10 series give steps of 40 and 4 bytes.
SeriesView SeriesView::rowMajor(const void* data, Element element, std::size_t bars,
                                std::size_t series)
{
    const auto bytes = static_cast<std::ptrdiff_t>(batch::elementBytes(element));
    return {data, element, bars, series, static_cast<std::ptrdiff_t>(series) * bytes, bytes};
}

// Only the steps are kept, not the extent, so bars must be the count the results were laid out
// for.
ResultsView ResultsView::columnMajor(void* data, ResultElement element, std::size_t bars)
{
    const auto bytes = static_cast<std::ptrdiff_t>(batch::resultBytes(element));
    return {data, element, bytes, static_cast<std::ptrdiff_t>(bars) * bytes};
}

ResultsView ResultsView::rowMajor(void* data, ResultElement element, std::size_t series)
{
    const auto bytes = static_cast<std::ptrdiff_t>(batch::resultBytes(element));
    return {data, element, static_cast<std::ptrdiff_t>(series) * bytes, bytes};
}

namespace {

// The reason with the row or key it names: a reason that names one ends in " row" or " key".
std::string placed(const BatchOutcome& outcome)
{
    std::string text = outcome.reason;
    const auto endsWith = [&text](const std::string& end) {
        // The size is tested first: for a text shorter than end the subtraction would wrap, and
        // compare would throw std::out_of_range.
        return text.size() >= end.size() &&
               text.compare(text.size() - end.size(), end.size(), end) == 0;
    };
    // The leading space makes it match a whole word; "bad row" with firstRow 7 becomes "bad row
    // 7".
    if (endsWith(" row")) {
        text += " " + std::to_string(outcome.firstRow);
    } else if (endsWith(" key")) {
        text += " " + std::to_string(outcome.key);
    }
    return text;
}

}  // namespace

std::string describe(const BatchOutcome& outcome)
{
    switch (outcome.status) {
    case BatchStatus::done: return "done";
    case BatchStatus::outOfMemory: return "out of memory: " + placed(outcome);
    case BatchStatus::stopped: return "stopped";
    case BatchStatus::invalidArgument: return "invalid argument: " + placed(outcome);
    case BatchStatus::duplicateOrder:
        return std::string("two rows of one key with the same order: rows ") +
               std::to_string(outcome.firstRow) + " and " + std::to_string(outcome.secondRow);
    }
    // Reached only by a status that no case above names.
    return "unknown status";
}

}  // namespace kestrafin
