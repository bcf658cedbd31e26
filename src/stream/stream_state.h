#pragma once

// Precision: a stream keeps the 64-bit differences and filter state of the chain exactly as the
// walks over a whole series compute them, and the two newest values as the 32-bit floats given.

#include <cmath>
#include <cstdint>

#include "kestrafin/stream.hpp"
#include "signal/bars.h"
#include "signal/smoother.h"

namespace kestrafin {

// What a stream knows of its window's sum of squares between bars: a total that is kept from
// one bar to the next only while it is proven to be the exact sum (docs/exactness.md has the
// argument), and otherwise formed afresh.
struct WindowCarry {
    double total;               // the window's sum, when exact
    double bound;               // exactSumBound(lowestBitKey)
    std::int32_t lowestBitKey;  // of every difference in the window (and maybe of a few before)
    bool exact;                 // total is proven to be the window's exact sum, below bound
};

// A stream between two bars: a plain record, copied to fork a stream. What every bar reads and
// writes comes first, in the record's first 105 bytes, so that a bar of a stream touches two
// cache lines of it besides the one slot of its ring (a set of streams is bound by how many).
struct StreamState {
    std::uint64_t bars;  // bars committed; the next bar's index
    float olderValue;    // value of bar bars - 2 (0 until there is one)
    float newerValue;    // value of bar bars - 1 (0 until there is one)
    // Ring slot where the next difference goes; the window, oldest first, starts there once
    // the ring is full. The difference of bar i lives in slot (i - 2) mod 50.
    std::int32_t nextSlot;
    std::int32_t period;
    WindowCarry carry;
    SmootherState smoother;
    SmootherCoefficients coefficients;     // derived from period
    Missing missing = Missing::propagate;  // whether a NaN value is a bar
    double differences[WINDOW_LENGTH];
};

// A stream before its first bar; period > 0.
StreamState freshStreamState(std::int32_t period);

// Whether value is a bar of a stream of this policy: under skip a NaN value is none.
inline bool isBar(Missing missing, float value)
{
    return missing == Missing::propagate || !std::isnan(value);
}

// The differences of the window (or of the bars so far, zero for slots before bar 2), oldest
// first, newest in slot 49.
void windowOldestFirst(const StreamState& state, double* differences);

// Puts such a window into the ring of a state whose bars are already set, and proves what can
// be carried of its sum.
void setWindowOldestFirst(StreamState& state, const double* differences);

}  // namespace kestrafin
