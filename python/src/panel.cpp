/*
 * Runs each key of a long panel as a series of its own, though its rows may lie scattered among
 * those of other keys. A counting pass over the key codes gives each row a slot in one buffer
 * where a key's bars lie together, reordered by sort key if there is one. Values are gathered into
 * that buffer, the keys are run, and the results are scattered back through the same slots to the
 * rows they came from. Each parallel step ends before the next begins, and its tasks write to
 * separate places.
 */
#include "panel.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <vector>

#include "kestrafin.h"
#include "series_call.h"
#include "skipping.h"

namespace kestrafin::python {

namespace {

// Rows a gather or scatter task takes: enough to pay for taking a task, few enough to share out.
constexpr std::size_t CHUNK_ROWS = std::size_t{1} << 16;
// The most bars a key may have: one call of the routine counts them in a 32-bit signed integer.
constexpr std::size_t MOST_KEY_BARS = std::numeric_limits<std::int32_t>::max();

// The stride is in bytes, and memcpy lets the value lie at any alignment. An element other than
// Float32 is read as a double.
float valueAt(const PanelCall& call, std::size_t row)
{
    const char* const at = call.values + static_cast<std::ptrdiff_t>(row) * call.valueStride;
    if (call.element == Element::Float32) {
        float value;
        std::memcpy(&value, at, sizeof value);
        return value;
    }
    double value;
    std::memcpy(&value, at, sizeof value);
    // Round to nearest, as numpy's float64 to float32 cast.
    return static_cast<float>(value);
}

void storeResult(const PanelCall& call, std::size_t row, float value)
{
    std::memcpy(call.results + static_cast<std::ptrdiff_t>(row) * call.resultStride, &value,
                sizeof value);
}

// Key must be the type that orderKind stands for. Unlike the values, sort keys have no stride:
// they are indexed as one contiguous array.
template <typename Key>
const Key* orderKeys(const PanelCall& call)
{
    return static_cast<const Key*>(call.order);
}

// Holds references to the call and the stop check, so both must outlive it.
class PanelRunner {
public:
    // The chunk count rounds up: 100000 rows make two chunks, rows 0 to 65535 and 65536 to 99999,
    // and no rows make none.
    PanelRunner(const PanelCall& call, unsigned threads, const StopCheck& stop)
        : call_(call),
          stop_(stop),
          workers_(std::max<std::size_t>(threads, 1)),
          chunks_((call.rows + CHUNK_ROWS - 1) / CHUNK_ROWS)
    {
    }

    // Only the final scatter writes to the caller's results, so an earlier return leaves them as
    // they were; a stop during the scatter may leave some rows written.
    PanelOutcome run()
    {
        PanelOutcome outcome;
        offsets_.assign(call_.keys + 1, 0);
        // Counts are kept one place up, so that summing them turns them into start offsets: codes
        // 1, 0, 1 with two keys count to 0, 1, 2 and sum to 0, 1, 3. Codes index directly, so they
        // must lie from 0 to keys - 1.
        for (std::size_t row = 0; row < call_.rows; ++row) {
            ++offsets_[static_cast<std::size_t>(call_.codes[row]) + 1];
        }
        std::size_t longest = 0;
        for (std::size_t key = 0; key < call_.keys; ++key) {
            // The entry is still this key's own count here; it must be tested and compared with
            // the longest before the running sum is added.
            if (offsets_[key + 1] > MOST_KEY_BARS) {
                outcome.tooLong = true;
                outcome.longKey = key;
                return outcome;
            }
            longest = std::max(longest, offsets_[key + 1]);
            offsets_[key + 1] += offsets_[key];
        }
        longest_ = longest;
        // These buffers start uninitialised. The slots are a permutation of the rows, so the
        // gather fills every value before a key is run.
        slots_.reset(new std::size_t[call_.rows]);
        gathered_.reset(new float[call_.rows]);
        results_.reset(new float[call_.rows]);
        if (call_.skipMissing) {
            // One buffer for each worker, sized for the longest key, so keys running at the same
            // time never share one.
            positions_ = std::vector<std::unique_ptr<std::int32_t[]>>(workers_);
            for (auto& buffer : positions_) {
                buffer.reset(new std::int32_t[std::max<std::size_t>(longest_, 1)]);
            }
        }
        placeRows();
        if (call_.orderKind != OrderKind::Rows) {
            rowAt_.reset(new std::size_t[call_.rows]);
            const bool ordered = call_.orderKind == OrderKind::Int64 ? orderRows<std::int64_t>(outcome)
                                                                     : orderRows<double>(outcome);
            if (!ordered) {
                return outcome;
            }
        }
        // Atomic because several workers may set it. A refusal does not halt the remaining keys;
        // it is looked at once they have all run.
        std::atomic<bool> refused{false};
        const bool finished =
            runTasks(chunks_, workers_, [&](std::size_t chunk, std::size_t) { gather(chunk); }, stop_) &&
            runTasks(call_.keys, workers_,
                     [&](std::size_t key, std::size_t worker) {
                         if (!runKey(key, worker)) {
                             refused = true;
                         }
                     },
                     stop_);
        if (!finished) {
            outcome.stopped = true;
            return outcome;
        }
        if (refused) {
            outcome.obtained = false;
            return outcome;
        }
        outcome.stopped =
            !runTasks(chunks_, workers_, [&](std::size_t chunk, std::size_t) { scatter(chunk); }, stop_);
        return outcome;
    }

private:
    std::size_t first(std::size_t chunk) const { return chunk * CHUNK_ROWS; }
    std::size_t last(std::size_t chunk) const
    {
        return std::min(call_.rows, (chunk + 1) * CHUNK_ROWS);
    }

    // slots_[row]: where row's bar goes in the gathered buffer, each key's rows in row order.
    void placeRows()
    {
        // A copy, since the offsets are needed again later. With offsets 0, 1, 3 and codes 1, 0,
        // 1, the rows get slots 1, 0, 2.
        std::vector<std::size_t> cursor(offsets_.begin(), offsets_.end() - 1);
        for (std::size_t row = 0; row < call_.rows; ++row) {
            slots_[row] = cursor[static_cast<std::size_t>(call_.codes[row])]++;
        }
    }

    // Each key's rows by ascending sort key; false (outcome saying why) for two rows of one key
    // with the same sort key, or if stopped.
    template <typename Key>
    bool orderRows(PanelOutcome& outcome)
    {
        // The inverse of slots_, so that a key's rows can be sorted as one range.
        for (std::size_t row = 0; row < call_.rows; ++row) {
            rowAt_[slots_[row]] = row;
        }
        const Key* const keys = orderKeys<Key>(call_);
        std::mutex found;
        const auto orderKey = [&](std::size_t key, std::size_t) {
            std::size_t* const begin = rowAt_.get() + offsets_[key];
            std::size_t* const end = rowAt_.get() + offsets_[key + 1];
            const auto before = [keys](std::size_t a, std::size_t b) {
                // Equal sort keys fall back on the row number, which gives one definite order
                // though std::sort is not stable. A NaN sort key would break the ordering
                // std::sort requires.
                return keys[a] < keys[b] || (keys[a] == keys[b] && a < b);
            };
            // Rows already in order keep the slots placeRows gave them. After a sort, the slots
            // must be rewritten to match, as both gather and scatter go through them.
            if (!std::is_sorted(begin, end, before)) {
                std::sort(begin, end, before);
                for (std::size_t* at = begin; at != end; ++at) {
                    slots_[*at] = static_cast<std::size_t>(at - rowAt_.get());
                }
            }
            const auto same = [keys](std::size_t a, std::size_t b) { return keys[a] == keys[b]; };
            const std::size_t* const twice = std::adjacent_find(begin, end, same);
            if (twice != end) {
                const std::lock_guard<std::mutex> hold(found);
                const std::size_t a = std::min(twice[0], twice[1]);
                // Keys finish in no fixed order, so the pair with the lowest first row wins,
                // whichever thread finds it first. Each key offers only its first equal pair in
                // sorted order.
                if (!outcome.duplicate || a < outcome.firstRow) {
                    outcome.duplicate = true;
                    outcome.firstRow = a;
                    outcome.secondRow = std::max(twice[0], twice[1]);
                }
            }
        };
        if (!runTasks(call_.keys, workers_, orderKey, stop_)) {
            outcome.stopped = true;
            return false;
        }
        return !outcome.duplicate;
    }

    void gather(std::size_t chunk) const
    {
        for (std::size_t row = first(chunk); row < last(chunk); ++row) {
            gathered_[slots_[row]] = valueAt(call_, row);
        }
    }

    void scatter(std::size_t chunk) const
    {
        for (std::size_t row = first(chunk); row < last(chunk); ++row) {
            storeResult(call_, row, results_[slots_[row]]);
        }
    }

    bool runKey(std::size_t key, std::size_t worker) const
    {
        const std::size_t begin = offsets_[key];
        // The count fits in 32 bits because run has already turned away keys with more than
        // MOST_KEY_BARS.
        const auto bars = static_cast<std::int32_t>(offsets_[key + 1] - begin);
        float* const values = gathered_.get() + begin;
        float* const results = results_.get() + begin;
        if (call_.skipMissing) {
            return runSkipping(values, bars, call_.period, results, positions_[worker].get());
        }
        // A key with fewer bars than the warm-up becomes NaN throughout; the minimum keeps the
        // fill out of the next key's results.
        const std::int32_t warmUp = std::min<std::int32_t>(bars, KESTRAFIN_FIRST_OUTPUT_BAR);
        std::fill(results, results + warmUp, std::numeric_limits<float>::quiet_NaN());
        return runSeries(values, call_.period, bars, results);
    }

    const PanelCall& call_;
    const StopCheck& stop_;
    std::size_t workers_;
    std::size_t chunks_;
    std::size_t longest_ = 0;
    std::vector<std::size_t> offsets_;  // key k's bars at offsets_[k] .. offsets_[k + 1] - 1
    std::unique_ptr<std::size_t[]> slots_;
    std::unique_ptr<std::size_t[]> rowAt_;  // the row of each gathered slot, with an order
    std::unique_ptr<float[]> gathered_;
    std::unique_ptr<float[]> results_;
    std::vector<std::unique_ptr<std::int32_t[]>> positions_;
};

}  // namespace

PanelOutcome runPanel(const PanelCall& call, unsigned threads, const StopCheck& stop)
{
    return PanelRunner(call, threads, stop).run();
}

}  // namespace kestrafin::python
