// A live series one bar at a time: warm from history, peek at the forming bar, commit the
// closed bar, save the state, and after a restart go on with the same bits.

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "kestrafin/stream.hpp"

int main()
{
    // The closes so far, oldest first (a made-up series here).
    std::vector<float> closes;
    for (int bar = 0; bar < 500; ++bar) {
        closes.push_back(100.0f + 0.25f * static_cast<float>(bar % 17) -
                         0.1f * static_cast<float>(bar % 5));
    }

    // Warm the stream from history, at the speed of a whole call.
    kestrafin::Stream stream = kestrafin::Stream::fromHistory(closes.data(), closes.size(), 20);

    // On every tick of the forming bar: the oscillator it would give, nothing committed.
    const float forming = stream.peek(104.10f);
    // When the bar closes: commit it.
    const float closed = stream.update(104.25f);

    // Before the process stops: save the state.
    const std::vector<std::uint8_t> state = stream.save();
    std::ofstream("oscillator.state", std::ios::binary)
        .write(reinterpret_cast<const char*>(state.data()),
               static_cast<std::streamsize>(state.size()));

    // After a restart: restore it, and the next bar gives the bits it would have given.
    std::ifstream saved("oscillator.state", std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(saved)),
                                          std::istreambuf_iterator<char>());
    kestrafin::Stream resumed = kestrafin::Stream::restore(bytes.data(), bytes.size());
    const float next = resumed.update(104.5f);

    std::printf("forming %.9g, closed %.9g, next %.9g after %llu bars\n", forming, closed, next,
                static_cast<unsigned long long>(resumed.bars()));
    return next == stream.update(104.5f) ? 0 : 1;
}
