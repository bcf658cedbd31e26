#pragma once

// The benchmarks' series, shared by the Linux benchmark and the DLL benchmark under Wine.

#include <cstdint>
#include <random>
#include <vector>

namespace kestrafin::bench {

// A price moving by up to 25 cents a bar from 100.00, reflected at 1.00 so that it stays
// positive, as most hosts see: the whole series is proven to sum exactly.
inline std::vector<float> positiveWalk(std::int32_t count)
{
    constexpr std::int32_t START_CENTS = 10000;
    constexpr std::int32_t FLOOR_CENTS = 100;
    std::mt19937 generator(20261222);
    std::uniform_int_distribution<std::int32_t> move(-25, 25);
    std::vector<float> values(static_cast<std::size_t>(count));
    std::int32_t cents = START_CENTS;
    for (float& value : values) {
        cents += move(generator);
        if (cents < FLOOR_CENTS) {
            cents = 2 * FLOOR_CENTS - cents;
        }
        value = static_cast<float>(cents * 0.01);
    }
    return values;
}

// A walk added up in float arithmetic, by up to 25 cents a bar from 0.05, that crosses zero
// about once every thousand bars: near zero the floats' low bits are fine, and about one block
// in forty cannot be proven to sum exactly and is summed afresh.
inline std::vector<float> crossingZero(std::int32_t count)
{
    std::mt19937 generator(20261223);
    std::uniform_int_distribution<std::int32_t> move(-25, 25);
    std::vector<float> values(static_cast<std::size_t>(count));
    float price = 0.05f;
    for (float& value : values) {
        price += static_cast<float>(move(generator)) * 0.01f;
        value = price;
    }
    return values;
}

// Arguments like the transform's, 2x for x normalised, one per output bar.
inline std::vector<double> expArguments(std::int32_t count)
{
    std::mt19937 generator(3);
    std::normal_distribution<double> normalised(0.0, 1.0);
    std::vector<double> arguments(static_cast<std::size_t>(count));
    for (double& argument : arguments) {
        argument = 2.0 * normalised(generator);
    }
    return arguments;
}

}  // namespace kestrafin::bench
