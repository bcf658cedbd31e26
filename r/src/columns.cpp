#include "columns.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <system_error>
#include <thread>

#include <sched.h>

#include <Rinternals.h>

#include "kestrafin.h"

namespace kestrafin::r {

namespace {

// The loops that convert a whole column, run in the processor's vector lanes: each element is
// converted on its own, exactly as the plain loop would (src/Makevars gives -fopenmp-simd).
#define KESTRAFIN_EACH_ELEMENT _Pragma("omp simd")

// Doubles in a page of memory, the step at which fresh memory is touched.
constexpr std::size_t DOUBLES_PER_PAGE = 4096 / sizeof(double);

// Fewest bars for which a single series has a thread touch its results' fresh pages while the
// routine runs: R's memory for a large result comes fresh from the system, and the first write
// to each page costs a fault (4.6 ms for 10^6 doubles on this project's machine).
constexpr std::size_t TOUCHED_BARS = 65536;

// Fewest bars worth a thread of their own: about 0.15 ms of the routine's work, against tens
// of microseconds to start a thread.
constexpr std::size_t BARS_PER_THREAD = 16384;

// Written to the first output slot before a call: a quiet NaN whose payload no arithmetic
// makes (every NaN in the values is passed as the default quiet NaN), so that finding it there
// afterwards means the routine wrote nothing because its scratch block was refused.
constexpr std::uint32_t UNWRITTEN_BITS = 0x7fe5a5a5u;

float unwrittenMark()
{
    float mark;
    std::memcpy(&mark, &UNWRITTEN_BITS, sizeof mark);
    return mark;
}

bool unwritten(float value)
{
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits == UNWRITTEN_BITS;
}

// A value as the host gets it: rounded once to the nearest float; any NaN the default one.
float hostValue(double value)
{
    const float rounded = static_cast<float>(value);
    return rounded != rounded ? std::numeric_limits<float>::quiet_NaN() : rounded;
}

double valueAt(const Column& column, std::size_t bar)
{
    if (column.reals != nullptr) {
        return column.reals[bar];
    }
    const int value = column.integers[bar];
    return value == NA_INTEGER ? std::numeric_limits<double>::quiet_NaN() : value;
}

// The largest buffers a thread keeps between calls, in floats: 64 MiB, so that calls one after
// another on the same thread neither map fresh memory nor fault in its pages every time.
constexpr std::size_t KEPT_FLOATS = std::size_t{16} << 20;

// An array that keeps its storage while it is big enough, and leaves it unset when it grows;
// null if the memory cannot be had (a thread started here must not throw).
template <typename T>
class Buffer {
public:
    T* of(std::size_t count)
    {
        const std::size_t wanted =
            std::max<std::size_t>(count, 1);  // never null when it can be had
        if (wanted > capacity_) {
            storage_.reset(new (std::nothrow) T[wanted]);
            capacity_ = storage_ ? wanted : 0;
        }
        return storage_.get();
    }
    void trim(std::size_t keptBytes)
    {
        if (capacity_ * sizeof(T) > keptBytes) {
            storage_.reset();
            capacity_ = 0;
        }
    }

private:
    std::unique_ptr<T[]> storage_;
    std::size_t capacity_ = 0;
};

// The buffers one thread reuses from column to column.
struct Buffers {
    Buffer<float> values;
    Buffer<float> results;
    Buffer<std::size_t> bars;  // under skip, the bar of each valid value

    void trim()
    {
        values.trim(KEPT_FLOATS * sizeof(float));
        results.trim(KEPT_FLOATS * sizeof(float));
        bars.trim(KEPT_FLOATS * sizeof(float));
    }
};

// The calling thread's buffers, kept from call to call.
thread_local Buffers kept;

// One column; false if the memory it needs (the routine's scratch block or the buffers here)
// could not be had. toucher, if given, is a thread writing to the column's results, joined
// before they are written here.
bool runColumn(const Column& column, std::int32_t period, Missing missing, double na,
               Buffers& buffers, std::thread* toucher = nullptr)
{
    const std::size_t count = column.count;
    float* const values = buffers.values.of(count);
    float* const results = buffers.results.of(count);
    std::size_t* const bars = missing == Missing::skip ? buffers.bars.of(count) : nullptr;
    if (values == nullptr || results == nullptr || (missing == Missing::skip && bars == nullptr)) {
        if (toucher != nullptr) {
            toucher->join();
        }
        return false;
    }
    std::size_t used = 0;
    if (missing == Missing::skip) {
        for (std::size_t bar = 0; bar < count; ++bar) {
            const double value = valueAt(column, bar);
            column.results[bar] = na;
            if (!std::isnan(value)) {
                values[used] = static_cast<float>(value);
                bars[used] = bar;
                ++used;
            }
        }
    } else if (column.reals != nullptr) {
        const double* const reals = column.reals;
        KESTRAFIN_EACH_ELEMENT
        for (std::size_t bar = 0; bar < count; ++bar) {
            values[bar] = hostValue(reals[bar]);
        }
        used = count;
    } else {
        for (std::size_t bar = 0; bar < count; ++bar) {
            values[bar] = hostValue(valueAt(column, bar));
        }
        used = count;
    }
    const std::size_t firstOutput = KESTRAFIN_FIRST_OUTPUT_BAR;
    if (used > firstOutput) {
        results[firstOutput] = unwrittenMark();
        Kestrafin(values, period, static_cast<std::int32_t>(used), results);
    }
    if (toucher != nullptr) {
        toucher->join();
    }
    if (used > firstOutput && unwritten(results[firstOutput])) {
        return false;
    }
    const std::size_t warmUp = std::min(used, firstOutput);
    if (missing == Missing::skip) {
        for (std::size_t at = warmUp; at < used; ++at) {
            column.results[bars[at]] = results[at];
        }
    } else {
        double* const outputs = column.results;
        std::fill(outputs, outputs + warmUp, na);
        KESTRAFIN_EACH_ELEMENT
        for (std::size_t bar = warmUp; bar < used; ++bar) {
            outputs[bar] = results[bar];
        }
    }
    return true;
}

}  // namespace

int availableProcessors()
{
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        return std::max(1, CPU_COUNT(&set));
    }
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

std::string runColumns(const std::vector<Column>& columns, std::int32_t period, Missing missing,
                       int threads)
{
    std::size_t bars = 0;
    for (const Column& column : columns) {
        bars += column.count;
    }
    const std::size_t worthwhile = std::max<std::size_t>(1, bars / BARS_PER_THREAD);
    const std::size_t workers =
        std::min({static_cast<std::size_t>(std::max(threads, 1)), columns.size(), worthwhile});
    const double na = NA_REAL;
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> refused{columns.size()};
    // The calling thread keeps its buffers; each thread started here has its own for the call.
    auto work = [&](Buffers& buffers) {
        for (std::size_t at = next++; at < columns.size(); at = next++) {
            if (!runColumn(columns[at], period, missing, na, buffers)) {
                std::size_t first = refused.load();
                while (at < first && !refused.compare_exchange_weak(first, at)) {
                }
            }
        }
    };
    if (columns.size() == 1 && threads > 1 && missing == Missing::propagate &&
        columns[0].count >= TOUCHED_BARS) {
        double* const outputs = columns[0].results;
        const std::size_t count = columns[0].count;
        std::thread toucher;
        try {
            toucher = std::thread([outputs, count, na]() {
                for (std::size_t at = 0; at < count; at += DOUBLES_PER_PAGE) {
                    outputs[at] = na;
                }
            });
        } catch (const std::system_error&) {
            // without it, the pages are touched as the results are written
        }
        if (!runColumn(columns[0], period, missing, na, kept,
                       toucher.joinable() ? &toucher : nullptr)) {
            refused = 0;
        }
    } else if (workers <= 1) {
        work(kept);
    } else {
        std::vector<std::thread> pool;
        pool.reserve(workers - 1);
        for (std::size_t worker = 1; worker < workers; ++worker) {
            try {
                pool.emplace_back([&work]() {
                    Buffers buffers;
                    work(buffers);
                });
            } catch (const std::system_error&) {
                break;  // the threads started, and this one, share the columns
            }
        }
        work(kept);
        for (std::thread& thread : pool) {
            thread.join();
        }
    }
    kept.trim();
    if (refused.load() < columns.size()) {
        const std::size_t column = refused.load();
        return "could not obtain the memory for column " + std::to_string(column + 1) + " of " +
               std::to_string(columns[column].count) +
               " bars (16 bytes a bar: the routine's scratch block and two float buffers)";
    }
    return {};
}

}  // namespace kestrafin::r
