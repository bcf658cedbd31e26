#pragma once

// How the public batch calls end: a status and its reason, or the engine's outcome told as one.

#include "batch/columns.h"
#include "kestrafin/batch.hpp"

namespace kestrafin::batch {

// A call that ended with status, for reason (a text of static storage).
inline BatchOutcome ended(BatchStatus status, const char* reason = "")
{
    BatchOutcome outcome;
    outcome.status = status;
    outcome.reason = reason;
    return outcome;
}

inline BatchOutcome outOfMemory()
{
    return ended(BatchStatus::outOfMemory, "no memory for the call");
}

inline BatchOutcome scratchRefused()
{
    return ended(BatchStatus::outOfMemory, "no memory for the routine's scratch (8 bytes a bar)");
}

// The engine's outcome as the public status: stopped, a series' scratch refused, or done.
inline BatchOutcome fromEngine(const Outcome& outcome)
{
    if (outcome.stopped) {
        return ended(BatchStatus::stopped, "stopped");
    }
    if (!outcome.obtained) {
        return scratchRefused();
    }
    return {};
}

}  // namespace kestrafin::batch
