#pragma once

// A public panel call's arguments as the engine takes them, and the engine's outcome told as a
// status: shared by the calls of one period and of a sweep.

#include <functional>

#include "batch/panel.h"
#include "kestrafin/batch.hpp"

namespace kestrafin::batch {

// What a panel call runs once its keys are codes from 0 to call.keys - 1: the engine's outcome.
using PanelRun = std::function<PanelOutcome(const PanelCall& call, unsigned threads)>;

// panel's rows through run: call's results, period and noValue as the caller set them, the rest
// from panel and options (keys and orders read where they lie when contiguous, else copied;
// identifiers numbered; with whereRowsLie, a frame sorted by key or a stacked wide frame is run
// where its rows lie, not through run). The outcome names the rows or key where it is not done.
// Throws std::bad_alloc as the engine.
BatchOutcome runPanelView(const PanelView& panel, PanelCall call, const BatchOptions& options,
                          bool whereRowsLie, const PanelRun& run);

}  // namespace kestrafin::batch
