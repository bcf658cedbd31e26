#pragma once

// A long panel whose every date has the same keys in the same order (in the order of the first
// date, each key's sort keys ascending from date to date) is a row-major dates x keys array: it
// runs as the columns of one (runColumns), without numbering or moving its rows. A stacked wide
// frame is one.

#include "batch/panel.h"
#include "kestrafin/batch.hpp"

namespace kestrafin::batch {

// A panel keyed by codes (call.keys of them) that is such an array: run as its columns, outcome
// saying how it ended, true. False where it is not one (nothing written). Never where results
// and values overlap: the columns call reads and writes a column's rows a tile at a time, not
// every value before any output.
bool runCodesAsColumns(const PanelCall& call, unsigned threads, const StopCheck& stop,
                       PanelOutcome& outcome);

// Whether a panel keyed by codes is such an array, of width keys a date (its keys that have
// rows), without running it; stopped says the stop check stopped the look (false then).
bool codesComeAsColumns(const PanelCall& call, std::size_t& width, unsigned threads,
                        const StopCheck& stop, bool& stopped);

// A panel keyed by identifiers (call.codes, contiguous int64 or, where call.codeBytes is 4,
// int32; call.keys unused) whose every date holds the first date's distinct identifiers in the
// same order, each key's sort keys ascending from date to date: run as the columns of a
// row-major array without numbering a row, outcome saying how it ended, true. False where the
// panel is not one (nothing written).
bool runIdentifiersAsColumns(const PanelCall& call, unsigned threads, const StopCheck& stop,
                             PanelOutcome& outcome);

}  // namespace kestrafin::batch
