#pragma once

// A long panel whose every key's rows are one run of consecutive rows (a frame sorted by key, as
// most are), with an order each run's sort keys ascending: each run is one series, computed where
// it lies, without numbering its keys or gathering and scattering its rows.

#include "batch/panel.h"
#include "kestrafin/batch.hpp"

namespace kestrafin::batch {

// A panel whose rows are such runs: run, outcome saying how it ended, true. Its codes are key
// codes from 0 to call.keys - 1 or, with identifiers, values of which equal ones name one key.
// False, nothing written, where the rows are not such runs, and also where a code is not a key's,
// a run has more bars than one call takes, a run's sort keys do not ascend or results and values
// overlap (the general path refuses, sorts or reads every value first for those), or where some
// chunk of 65,536 rows starts runs of fewer than 16 rows on average (a panel laid out by date
// starts one at every row). Throws std::bad_alloc if the threads' buffers cannot be had, before
// anything is written.
bool runKeysInRuns(const PanelCall& call, bool identifiers, unsigned threads, const StopCheck& stop,
                   PanelOutcome& outcome);

}  // namespace kestrafin::batch
