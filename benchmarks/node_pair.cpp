// The C++ side of benchmarks/node_bench.js, so that each Node figure is paired with the library
// called from C++ in the same run on the same bars. It writes the benchmarks' series (a price
// walk of 10^6 bars) as float32 to the file named by its argument, then times one round for each
// command read on standard input and prints its nanoseconds:
//   export   one Kestrafin() call over the series (results allocated beforehand, as a host does)
//   stream   a kestrafin::Stream of period 20 given every bar through update

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "bench_series.h"
#include "kestrafin.h"
#include "kestrafin/stream.hpp"

namespace {

constexpr std::int32_t BARS = 1000000;
constexpr std::int32_t PERIOD = 20;

using Clock = std::chrono::steady_clock;

long long nanosecondsSince(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: kestrafin-node-pair SERIES-FILE < commands\n");
        return 2;
    }
    const std::vector<float> values = kestrafin::bench::positiveWalk(BARS);
    std::FILE* const file = std::fopen(argv[1], "wb");
    if (file == nullptr ||
        std::fwrite(values.data(), sizeof(float), values.size(), file) != values.size() ||
        std::fclose(file) != 0) {
        std::fprintf(stderr, "kestrafin-node-pair: cannot write %s\n", argv[1]);
        return 1;
    }
    std::cout << BARS << std::endl;
    std::vector<float> results(values.size());
    std::string command;
    // Every output is summed, so that no update can be left out.
    float sink = 0.0f;
    while (std::cin >> command) {
        const Clock::time_point start = Clock::now();
        if (command == "export") {
            Kestrafin(values.data(), PERIOD, BARS, results.data());
            sink += results.back();
        } else if (command == "stream") {
            kestrafin::Stream stream(PERIOD);
            for (const float value : values) {
                sink += stream.update(value);
            }
        } else {
            std::fprintf(stderr, "kestrafin-node-pair: unknown command %s\n", command.c_str());
            return 2;
        }
        const long long took = nanosecondsSince(start);
        std::cout << took << ' ' << sink << std::endl;
    }
    return 0;
}
