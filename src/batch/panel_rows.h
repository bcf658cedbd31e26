#pragma once

// The rows of a long panel as its engine reads them: each row's value and output slot, and each
// key's count of rows, counted a part of the rows a thread, which places each key's bars at an
// offset of its own in one buffer.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "batch/elements.h"
#include "batch/panel.h"
#include "batch/task_pool.h"

namespace kestrafin::batch {

// Rows a gather or scatter task takes: enough to pay for taking a task, few enough to share out.
inline constexpr std::size_t CHUNK_ROWS = std::size_t{1} << 16;
// The most bars a key may have: one call of the routine counts them in a 32-bit signed integer.
inline constexpr std::size_t MOST_KEY_BARS = std::numeric_limits<std::int32_t>::max();

inline float valueAt(const PanelCall& call, std::size_t row)
{
    return elementAt(call.values + static_cast<std::ptrdiff_t>(row) * call.valueStride,
                     call.element);
}

inline char* resultAt(const PanelCall& call, std::size_t row)
{
    return call.results + static_cast<std::ptrdiff_t>(row) * call.resultStride;
}

template <typename Key>
inline const Key* orderKeys(const PanelCall& call)
{
    return static_cast<const Key*>(call.order);
}

// Each key's rows, counted by part.
struct KeyCounts {
    std::size_t parts = 1;    // spans of rows one after the other, each counted on one thread
    std::size_t longest = 0;  // the most bars of a key
    std::vector<std::size_t> offsets;  // key k's bars at offsets[k] .. offsets[k + 1] - 1
    std::vector<std::size_t> cursors;  // parts x keys: counts, then each part's next slots

    // The first of the rows of part.
    std::size_t partFirst(std::size_t rows, std::size_t part) const { return rows * part / parts; }
};

// counts' offsets from each part's count of each key's rows, counted on up to workers threads
// (Code the codes' type); its cursors the slot of each part's first row of each key. False
// (outcome saying why) for a row without a key, a key of too many rows, or if stopped.
template <typename Code>
bool countKeys(const PanelCall& call, std::size_t workers, const StopCheck& stop, KeyCounts& counts,
               PanelOutcome& outcome)
{
    const std::size_t keys = call.keys;
    const auto* const codes = static_cast<const Code*>(call.codes);
    // One part a thread, unless the counts of many keys would outweigh the rows.
    counts.parts = keys * workers <= call.rows ? workers : 1;
    counts.cursors.assign(counts.parts * keys, 0);
    // Each part's first row whose code is not a key's (a missing key is -1).
    std::vector<std::size_t> unkeyed(counts.parts, call.rows);
    const bool counted = runTasks(
        counts.parts, workers,
        [&](std::size_t part, std::size_t) {
            std::size_t* const tally = counts.cursors.data() + part * keys;
            // The bounds in locals: the counts' stores might alias what they come from.
            const std::size_t end = counts.partFirst(call.rows, part + 1);
            for (std::size_t row = counts.partFirst(call.rows, part); row < end; ++row) {
                const auto code = static_cast<std::uint64_t>(static_cast<std::int64_t>(codes[row]));
                if (code >= keys) {
                    unkeyed[part] = std::min(unkeyed[part], row);
                    continue;
                }
                ++tally[code];
            }
        },
        stop);
    if (!counted) {
        outcome.stopped = true;
        return false;
    }
    const std::size_t firstUnkeyed = *std::min_element(unkeyed.begin(), unkeyed.end());
    if (firstUnkeyed < call.rows) {
        outcome.unkeyed = true;
        outcome.unkeyedRow = firstUnkeyed;
        return false;
    }
    counts.offsets.assign(keys + 1, 0);
    for (std::size_t key = 0; key < keys; ++key) {
        std::size_t next = counts.offsets[key];
        for (std::size_t part = 0; part < counts.parts; ++part) {
            const std::size_t count = counts.cursors[part * keys + key];
            counts.cursors[part * keys + key] = next;
            next += count;
        }
        if (next - counts.offsets[key] > MOST_KEY_BARS) {
            outcome.tooLong = true;
            outcome.longKey = key;
            return false;
        }
        counts.longest = std::max(counts.longest, next - counts.offsets[key]);
        counts.offsets[key + 1] = next;
    }
    return true;
}

// What each part of the rows saw of each key's sort keys as it placed them in row order: its
// first and last, and whether they went back (a key's rows then need sorting).
template <typename Key>
class PartsOrder {
public:
    PartsOrder(std::size_t parts, std::size_t keys)
        : parts_(parts),
          keys_(keys),
          first_(parts * keys),
          last_(parts * keys),
          seen_(parts * keys, 0),
          unordered_(parts * keys, 0)
    {
    }

    // Part's next row of key, of sort key sortKey.
    void note(std::size_t part, std::size_t key, Key sortKey)
    {
        const std::size_t at = part * keys_ + key;
        if (seen_[at] == 0) {
            seen_[at] = 1;
            first_[at] = sortKey;
        } else if (!(last_[at] < sortKey)) {
            unordered_[at] = 1;
        }
        last_[at] = sortKey;
    }

    // 1 for each key whose rows do not ascend: where a part saw its sort keys go back, or where
    // they go back between one part that saw it and the next; any says whether there is one.
    std::vector<std::uint8_t> keysToSort(bool& any) const
    {
        std::vector<std::uint8_t> sortKey(keys_, 0);
        any = false;
        for (std::size_t key = 0; key < keys_; ++key) {
            const Key* last = nullptr;
            for (std::size_t part = 0; part < parts_; ++part) {
                const std::size_t at = part * keys_ + key;
                if (seen_[at] == 0) {
                    continue;
                }
                if (unordered_[at] != 0 || (last != nullptr && !(*last < first_[at]))) {
                    sortKey[key] = 1;
                }
                last = &last_[at];
            }
            any = any || sortKey[key] != 0;
        }
        return sortKey;
    }

private:
    std::size_t parts_;
    std::size_t keys_;
    std::vector<Key> first_;
    std::vector<Key> last_;
    std::vector<std::uint8_t> seen_;
    std::vector<std::uint8_t> unordered_;
};

}  // namespace kestrafin::batch
