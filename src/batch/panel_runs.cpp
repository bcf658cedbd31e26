#include "batch/panel_runs.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <type_traits>
#include <vector>

#include "batch/elements.h"
#include "batch/kept_scratch.h"
#include "batch/panel_rows.h"
#include "batch/skip.h"
#include "batch/task_pool.h"
#include "batch/touch_pages.h"
#include "signal/bars.h"

namespace kestrafin::batch {

namespace {

// Runs a chunk of the look may start before the rows are taken not to come in runs: a panel laid
// out by date starts one at every row, and is told apart within the first few hundred.
constexpr std::size_t MOST_CHUNK_RUNS = CHUNK_ROWS / 16;
// The fewest rows a task of the computation takes, a run or more: short runs share a task.
constexpr std::size_t TASK_ROWS = std::size_t{1} << 14;

// The first row of each run after the first, in row order, into starts; false where a chunk
// starts too many, or a run's sort keys do not ascend, or stop stopped it (stopped then).
template <typename Code, typename SortKey>
bool findRuns(const PanelCall& call, unsigned threads, const StopCheck& stop,
              std::vector<std::size_t>& starts, bool& stopped)
{
    const auto* const codes = static_cast<const Code*>(call.codes);
    const auto* const sortKeys = static_cast<const SortKey*>(call.order);
    const std::size_t rows = call.rows;
    std::vector<std::vector<std::size_t>> found((rows + CHUNK_ROWS - 1) / CHUNK_ROWS);
    const ChunksChecked checked = everyChunkHolds(
        0, rows, CHUNK_ROWS, threads,
        [&](std::size_t begin, std::size_t end) {
            std::vector<std::size_t>& mine = found[begin / CHUNK_ROWS];
            bool ascending = true;
            for (std::size_t row = std::max<std::size_t>(begin, 1); row < end; ++row) {
                const bool next = codes[row] != codes[row - 1];
                if constexpr (!std::is_same_v<SortKey, void>) {
                    ascending &= next || sortKeys[row - 1] < sortKeys[row];
                }
                if (next) {
                    if (mine.size() == MOST_CHUNK_RUNS) {
                        return false;
                    }
                    mine.push_back(row);
                }
            }
            return ascending;
        },
        stop);
    stopped = !checked.finished;
    if (!checked.finished || !checked.hold) {
        return false;
    }
    for (const std::vector<std::size_t>& chunk : found) {
        starts.insert(starts.end(), chunk.begin(), chunk.end());
    }
    return true;
}

// Whether the runs' keys are distinct, and (codes) each a key's.
template <typename Code>
bool distinctKeys(const PanelCall& call, bool identifiers, const std::vector<std::size_t>& firsts)
{
    const auto* const codes = static_cast<const Code*>(call.codes);
    if (identifiers) {
        std::vector<Code> keys(firsts.size());
        std::transform(firsts.begin(), firsts.end(), keys.begin(),
                       [codes](std::size_t row) { return codes[row]; });
        std::sort(keys.begin(), keys.end());
        return std::adjacent_find(keys.begin(), keys.end()) == keys.end();
    }
    std::vector<std::uint8_t> seen(call.keys, 0);
    for (const std::size_t row : firsts) {
        const auto code = static_cast<std::uint64_t>(static_cast<std::int64_t>(codes[row]));
        if (code >= call.keys || seen[code] != 0) {
            return false;
        }
        seen[code] = 1;
    }
    return true;
}

template <typename From>
void gatherAs(const char* at, std::ptrdiff_t stride, std::int32_t bars, float* into)
{
    for (std::int32_t bar = 0; bar < bars; ++bar) {
        into[bar] = readAs<From>(at + static_cast<std::ptrdiff_t>(bar) * stride);
    }
}

// The bars of a run, from row first on, as float32.
void gatherRun(const PanelCall& call, std::size_t first, std::int32_t bars, float* into)
{
    const char* const at = call.values + static_cast<std::ptrdiff_t>(first) * call.valueStride;
    switch (call.element) {
    case Element::float32: gatherAs<float>(at, call.valueStride, bars, into); break;
    case Element::float64: gatherAs<double>(at, call.valueStride, bars, into); break;
    case Element::int32: gatherAs<std::int32_t>(at, call.valueStride, bars, into); break;
    case Element::int64: gatherAs<std::int64_t>(at, call.valueStride, bars, into); break;
    }
}

// A run's slots, from row first on: noValue for the warm-up, the outputs after it.
template <ResultElement element>
void storeRunAs(const PanelCall& call, std::size_t first, std::int32_t bars, const float* outputs)
{
    const std::int32_t warmUp = std::min<std::int32_t>(bars, FIRST_OUTPUT_BAR);
    for (std::int32_t bar = 0; bar < warmUp; ++bar) {
        storeNoValue(resultAt(call, first + static_cast<std::size_t>(bar)), call.noValue, element);
    }
    for (std::int32_t bar = warmUp; bar < bars; ++bar) {
        storeOutput(resultAt(call, first + static_cast<std::size_t>(bar)), outputs[bar], element);
    }
}

// Whether an array of float32 the routine may read or write where it lies.
bool floatsInPlace(const void* data, bool float32, std::ptrdiff_t stride)
{
    return float32 && stride == static_cast<std::ptrdiff_t>(sizeof(float)) &&
           reinterpret_cast<std::uintptr_t>(data) % alignof(float) == 0;
}

class RunsWork {
public:
    RunsWork(const PanelCall& call, std::size_t longest, std::size_t workers)
        : call_(call),
          directValues_(
              floatsInPlace(call.values, call.element == Element::float32, call.valueStride)),
          directResults_(floatsInPlace(call.results, call.resultElement == ResultElement::float32,
                                       call.resultStride))
    {
        // A buffer only where a run's floats cannot be read or written where they lie (skip
        // compacts its values and their outputs in both).
        const std::size_t floats = std::max<std::size_t>(longest, 1);
        for (std::size_t worker = 0; worker < workers; ++worker) {
            inputs_.emplace_back(directValues_ && !call.skipMissing ? nullptr : new float[floats]);
            outputs_.emplace_back(directResults_ && !call.skipMissing ? nullptr
                                                                      : new float[floats]);
        }
    }

    // The run of bars bars from row first; false if the routine's scratch was refused.
    bool run(std::size_t first, std::int32_t bars, std::size_t worker) const
    {
        float* const inputs = inputs_[worker].get();
        float* const outputs = outputs_[worker].get();
        if (call_.skipMissing) {
            const auto load = [this, first](std::int32_t bar) {
                return valueAt(call_, first + static_cast<std::size_t>(bar));
            };
            return runSkipping(
                bars, call_.period, load,
                [this, first](std::int32_t bar, float value, SkipSlot slot) {
                    char* const at = resultAt(call_, first + static_cast<std::size_t>(bar));
                    if (slot == SkipSlot::output) {
                        storeOutput(at, value, call_.resultElement);
                    } else {
                        storeNoValue(at, call_.noValue, call_.resultElement);
                    }
                },
                inputs, outputs, static_cast<float>(call_.noValue));
        }
        const float* values = inputs;
        if (directValues_) {
            values = reinterpret_cast<const float*>(call_.values) + first;
        } else {
            gatherRun(call_, first, bars, inputs);
        }
        if (directResults_) {
            float* const results = reinterpret_cast<float*>(call_.results) + first;
            if (!runSeries(values, call_.period, bars, results)) {
                return false;
            }
            std::fill(results, results + std::min<std::int32_t>(bars, FIRST_OUTPUT_BAR),
                      static_cast<float>(call_.noValue));
            return true;
        }
        if (!runSeries(values, call_.period, bars, outputs)) {
            return false;
        }
        if (call_.resultElement == ResultElement::float64) {
            storeRunAs<ResultElement::float64>(call_, first, bars, outputs);
        } else {
            storeRunAs<ResultElement::float32>(call_, first, bars, outputs);
        }
        return true;
    }

private:
    const PanelCall& call_;
    bool directValues_;
    bool directResults_;
    std::vector<std::unique_ptr<float[]>> inputs_;
    std::vector<std::unique_ptr<float[]>> outputs_;
};

// The runs from starts (each run's first row, rows at the end) computed on threads.
PanelOutcome computeRuns(const PanelCall& call, const std::vector<std::size_t>& starts,
                         unsigned threads, const StopCheck& stop)
{
    const std::size_t runs = starts.size() - 1;
    std::size_t longest = 0;
    std::vector<std::size_t> taskRuns{0};  // each task's first run, runs at the end
    for (std::size_t run = 0; run < runs; ++run) {
        longest = std::max(longest, starts[run + 1] - starts[run]);
        if (starts[run + 1] - starts[taskRuns.back()] >= TASK_ROWS) {
            taskRuns.push_back(run + 1);
        }
    }
    if (taskRuns.back() != runs) {
        taskRuns.push_back(runs);
    }
    const std::size_t tasks = taskRuns.size() - 1;
    const std::size_t workers = std::min<std::size_t>(std::max(threads, 1U), tasks);
    const RunsWork work(call, longest, workers);
    PanelOutcome outcome;
    // Fresh results' pages faulted in by every thread first, as the columns call does.
    const std::size_t slotBytes = resultBytes(call.resultElement);
    if (call.freshResults && call.resultStride == static_cast<std::ptrdiff_t>(slotBytes) &&
        !touchPages(call.results, call.rows * slotBytes, workers, stop)) {
        outcome.stopped = true;
        return outcome;
    }
    std::atomic<bool> refused{false};
    outcome.stopped = !runTasks(
        tasks, workers,
        [&](std::size_t task, std::size_t worker) {
            for (std::size_t run = taskRuns[task]; run < taskRuns[task + 1]; ++run) {
                const auto bars = static_cast<std::int32_t>(starts[run + 1] - starts[run]);
                if (!work.run(starts[run], bars, worker)) {
                    refused = true;
                }
            }
        },
        stop);
    outcome.obtained = !refused;
    return outcome;
}

template <typename Code>
bool runsOf(const PanelCall& call, bool identifiers, unsigned threads, const StopCheck& stop,
            PanelOutcome& outcome)
{
    std::vector<std::size_t> starts{0};
    bool stopped = false;
    const bool inRuns = withSortKeys(call.orderKind, [&](auto sortKeys) {
        return findRuns<Code, SortKeyOf<decltype(sortKeys)>>(call, threads, stop, starts, stopped);
    });
    if (stopped) {
        outcome = PanelOutcome{};
        outcome.stopped = true;
        return true;
    }
    if (!inRuns || !distinctKeys<Code>(call, identifiers, starts)) {
        return false;
    }
    starts.push_back(call.rows);
    for (std::size_t run = 0; run + 1 < starts.size(); ++run) {
        if (starts[run + 1] - starts[run] > MOST_KEY_BARS) {
            return false;
        }
    }
    outcome = computeRuns(call, starts, threads, stop);
    return true;
}

}  // namespace

bool runKeysInRuns(const PanelCall& call, bool identifiers, unsigned threads, const StopCheck& stop,
                   PanelOutcome& outcome)
{
    if (call.rows == 0 || call.mayOverlap) {
        return false;
    }
    switch (call.codeBytes) {
    case 1: return runsOf<std::int8_t>(call, identifiers, threads, stop, outcome);
    case 2: return runsOf<std::int16_t>(call, identifiers, threads, stop, outcome);
    case 4: return runsOf<std::int32_t>(call, identifiers, threads, stop, outcome);
    default: return runsOf<std::int64_t>(call, identifiers, threads, stop, outcome);
    }
}

}  // namespace kestrafin::batch
