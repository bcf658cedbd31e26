// Differential fuzzing of the block path and the stream: any input bytes become a series, a
// period, a count and a layout of the two arrays; the public routine and the block path, in each
// kind of lanes the processor has, must give exactly the bits of the bar-by-bar walk (any NaN
// matching any NaN), the 64-bit chain values as well as the outputs, and leave slots 0 to 50
// alone; a stream fed the series bar by bar, saved and restored at a bar the input chooses, must
// give the public routine's outputs. Any difference aborts, so that the fuzzer keeps it.

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "kestrafin.h"
#include "stream_differential.h"
#include "support/same_value.h"
#include "support/traced_output.h"

namespace {

constexpr std::int32_t MAX_COUNT = 1500;

// Reads the input a byte at a time; past its end every byte reads as zero.
class Bytes {
public:
    Bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    std::uint8_t next() { return at_ < size_ ? data_[at_++] : 0; }
    std::uint32_t next32()
    {
        std::uint32_t word = 0;
        for (int i = 0; i < 4; ++i) {
            word = (word << 8) | next();
        }
        return word;
    }
    bool empty() const { return at_ >= size_; }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

std::int32_t decodePeriod(Bytes& bytes)
{
    const std::uint8_t kind = bytes.next();
    switch (kind % 8) {
    case 0: return -static_cast<std::int32_t>(bytes.next());  // zero or negative
    case 1: return std::numeric_limits<std::int32_t>::min();
    case 2: return 1 + kind / 8 % 3;                                        // 1, 2, 3
    case 3: return static_cast<std::int32_t>(bytes.next32() & 0x7fffffff);  // anything
    case 4: return std::numeric_limits<std::int32_t>::max();
    default: return 4 + bytes.next() % 60;  // ordinary
    }
}

// A series from a mix of ordinary price moves, flat runs, huge jumps, non-finite values and
// float extremes, chosen byte by byte.
std::vector<float> decodeSeries(Bytes& bytes, std::int32_t count)
{
    std::vector<float> values(static_cast<std::size_t>(count));
    const float tick = std::ldexp(1.0f, static_cast<int>(bytes.next() % 40) - 30);
    float price = static_cast<float>(bytes.next() + 1) * tick * 64.0f;
    for (float& value : values) {
        const std::uint8_t op = bytes.next();
        const float moves = static_cast<float>(static_cast<int>(op % 16) - 8);
        switch (op / 16) {
        case 0:
        case 1:
        case 2:
        case 3:
        case 4:
        case 5: price += moves * tick; break;
        case 6:
        case 7: break;                                                           // flat
        case 8: price = -price; break;                                           // crossing zero
        case 9: price = (op % 2 ? 1.0f : -1.0f) * 3e37f; break;                  // huge jump
        case 10: price = kestrafin::test::floatFromBits(bytes.next32()); break;  // any float
        case 11: value = std::numeric_limits<float>::quiet_NaN(); continue;
        case 12: value = (op % 2 ? 1.0f : -1.0f) * std::numeric_limits<float>::infinity(); continue;
        case 13: value = (op % 2 ? FLT_MAX : -FLT_MAX); continue;
        case 14: value = kestrafin::test::floatFromBits(op % 8); continue;  // subnormal
        default: price = static_cast<float>(bytes.next()) * tick; break;
        }
        value = price;
    }
    return values;
}

void require(bool condition)
{
    if (!condition) {
        std::abort();
    }
}

// Two paths agree slot by slot by the project's rule for the same value: the same bits, any
// NaN matching any NaN.
template <typename Real>
bool sameValues(const std::vector<Real>& a, const std::vector<Real>& b)
{
    return a.size() == b.size() && kestrafin::test::sameValues(a.data(), b.data(), a.size());
}

// The bar-by-bar walk and the block path in each kind of lanes this processor has, with every
// 64-bit value they hand out, compared bit for bit.
void compareChains(const std::vector<float>& values, std::int32_t period)
{
    const std::size_t size = values.size();
    const auto count = static_cast<std::int32_t>(size);
    const float sentinel = kestrafin::test::SENTINEL;
    std::vector<double> history(size);
    std::vector<float> barResults(size, sentinel);
    std::vector<double> barNormalised(size, -1.0);
    std::vector<double> barSmoothed(size, -1.0);
    kestrafin::runBarByBar(
        values.data(), period, count, history.data(),
        kestrafin::test::TracedOutput{barResults.data(), barNormalised.data(), barSmoothed.data()});
    for (const kestrafin::Lanes lanes :
         {kestrafin::Lanes::pairs, kestrafin::Lanes::wide, kestrafin::Lanes::widest}) {
        if (!kestrafin::lanesAvailable(lanes)) {
            continue;
        }
        std::vector<double> blockHistory(size, std::numeric_limits<double>::quiet_NaN());
        std::vector<float> blockResults(size, sentinel);
        std::vector<double> blockNormalised(size, -1.0);
        std::vector<double> blockSmoothed(size, -1.0);
        kestrafin::runBlocksIn(
            lanes, values.data(), period, count, blockHistory.data(),
            kestrafin::test::TracedOutput{blockResults.data(), blockNormalised.data(),
                                          blockSmoothed.data()});
        require(sameValues(barNormalised, blockNormalised));
        require(sameValues(barSmoothed, blockSmoothed));
        require(sameValues(barResults, blockResults));
    }
}

// Where the two arrays lie: in one buffer (the same array, or offset by a few slots), or in
// two, each at some misalignment.
struct Layout {
    bool shared;
    std::size_t valuesAt;
    std::size_t resultsAt;
};

// The public routine against the bar-by-bar walk (or "no value" for a period of zero or less)
// on copies of the same layout. Whole buffers are compared, sentinel slots around the arrays and
// slots 0 to 50 included: the walk writes only slots 51 and on.
void compareCall(const std::vector<float>& series, std::int32_t period, const Layout& layout)
{
    const std::size_t size = series.size();
    const auto count = static_cast<std::int32_t>(size);
    const float sentinel = kestrafin::test::SENTINEL;
    std::vector<float> first(size + 8, sentinel);
    std::vector<float> second(layout.shared ? 0 : size + 8, sentinel);
    std::copy(series.begin(), series.end(),
              first.begin() + static_cast<std::ptrdiff_t>(layout.valuesAt));
    std::vector<float> expectedFirst = first;
    std::vector<float> expectedSecond = second;

    const auto resultsIn = [&](std::vector<float>& a, std::vector<float>& b) {
        return (layout.shared ? a.data() : b.data()) + layout.resultsAt;
    };
    Kestrafin(first.data() + layout.valuesAt, period, count, resultsIn(first, second));
    float* expectedResults = resultsIn(expectedFirst, expectedSecond);
    if (period > 0) {
        std::vector<double> history(size);
        kestrafin::runBarByBar(expectedFirst.data() + layout.valuesAt, period, count,
                               history.data(), kestrafin::ResultsOutput{expectedResults});
    } else {
        for (std::size_t slot = KESTRAFIN_FIRST_OUTPUT_BAR; slot < size; ++slot) {
            expectedResults[slot] = std::numeric_limits<float>::quiet_NaN();
        }
    }
    require(sameValues(first, expectedFirst));
    require(sameValues(second, expectedSecond));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Bytes bytes(data, size);
    const std::int32_t period = decodePeriod(bytes);
    const std::uint32_t countBytes = (static_cast<std::uint32_t>(bytes.next()) << 8) | bytes.next();
    const auto count = static_cast<std::int32_t>(countBytes % (MAX_COUNT + 1));
    const std::uint8_t layoutByte = bytes.next();
    const std::vector<float> series = decodeSeries(bytes, count);

    if (period > 0) {
        compareChains(series, period);
    }
    // The same array, offsets of one to three slots either way, or two arrays misaligned.
    const Layout shared[] = {{true, 4, 4}, {true, 4, 5}, {true, 4, 6}, {true, 4, 7},
                             {true, 5, 4}, {true, 6, 4}, {true, 7, 4}};
    const std::size_t choice = layoutByte % 8;
    if (choice < 7) {
        compareCall(series, period, shared[choice]);
    } else {
        const std::size_t valuesAt = (layoutByte / 8u) % 4u;
        const std::size_t resultsAt = (layoutByte / 32u) % 4u;
        compareCall(series, period, {false, valuesAt, resultsAt});
    }
    const auto restoreAt =
        (countBytes * 7u + layoutByte) % (static_cast<std::uint32_t>(count) + 1u);
    kestrafin::fuzz::compareStream(series, period, restoreAt);
    return 0;
}
