// Kestrafin for a live system that watches several periods of one series: one bar at a time,
// the outputs of every period of a list, each the bits that a kestrafin::Stream of that period
// (and policy) gives for the same bars. The difference, the window's normaliser and the
// transform are formed once a bar; only the smoother is kept a period.
//
//   const std::int32_t periods[] = {10, 20, 50};
//   kestrafin::SweepStream watch(periods, 3);
//   float outputs[3];
//   watch.update(close, outputs);  // outputs[j] for periods[j]
//
// A SweepStream is a plain value: copying it forks it. It is not shared between threads; const
// members may be called from several threads at once. Errors are std::invalid_argument.
#ifndef KESTRAFIN_SWEEP_STREAM_HPP
#define KESTRAFIN_SWEEP_STREAM_HPP

#include <cstddef>
#include <cstdint>
#include <vector>

#include "kestrafin/stream.hpp"

namespace kestrafin {

class SweepStream {
public:
    // A stream of the periods periods[0 .. count - 1] before its first bar. Throws
    // std::invalid_argument for no period, a period below 1 or one given twice.
    SweepStream(const std::int32_t* periods, std::size_t count,
                Missing missing = Missing::propagate);

    // Commits one bar; outputs[j] receives periods()[j]'s output: a quiet NaN during the warm-up
    // (and, under Missing::skip, for a NaN value, which commits nothing).
    void update(float value, float* outputs);

    // What update(value, outputs) would write; changes nothing.
    void peek(float value, float* outputs) const;

    // The bars committed so far.
    std::uint64_t bars() const;
    const std::vector<std::int32_t>& periods() const;
    Missing missing() const;

private:
    // The window and the two newest values, which every period shares; its own smoother unused.
    Stream window_;
    std::vector<std::int32_t> periods_;
    // For each period its filter's weights and then its state, as doubles.
    std::vector<double> smoothers_;
};

}  // namespace kestrafin

#endif
