#pragma once

// The engine of a long panel's calls (panel.h): each key's rows numbered and their values gathered
// into one buffer (each key's bars at its own offset), each key's series handed to a work on
// threads, and where the work asks, its outputs scattered back to their rows.

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <vector>

#include "batch/elements.h"
#include "batch/panel.h"
#include "batch/panel_rows.h"
#include "batch/row_block.h"
#include "batch/task_pool.h"

namespace kestrafin::batch {

// Slot: an unsigned integer type that holds every row number (32 bits where they fit, halving the
// memory the slots take). Code: the signed integer type of the key codes (a categorical's codes
// are read as they are, 8 or 16 bits for most). Work: what is done with the gathered series, a
// class with
//   std::size_t bytesPerRow() const: the bytes a row of its own buffers takes in the row block;
//   void prepare(unsigned char* own, std::size_t longest, std::size_t workers): its buffers, own
//       its bytesPerRow() * rows bytes (aligned for floats), longest the most bars of a key;
//   bool runKey(std::size_t begin, std::int32_t bars, const float* values, std::size_t worker):
//       a key's bars values[0 .. bars - 1], at slots begin on, its outputs kept by slot; false if
//       its scratch was refused;
//   void store(std::size_t row, std::size_t slot) const: row's outputs, from slot's, once every
//       key has run;
//   static constexpr bool STORES_ROWS: true where the work stores a span of rows at once,
//       through void storeRows(std::size_t first, std::size_t end, const Slot* slots) const
//       (slots[r - first] the slot of row r), so that every row's slot is kept.
template <typename Slot, typename Code, typename Work>
class PanelRunner {
public:
    PanelRunner(const PanelCall& call, unsigned threads, const StopCheck& stop, Work& work)
        : call_(call),
          work_(work),
          stop_(stop),
          workers_(std::max<std::size_t>(threads, 1)),
          chunks_((call.rows + CHUNK_ROWS - 1) / CHUNK_ROWS)
    {
    }

    PanelOutcome run()
    {
        PanelOutcome outcome;
        if (!countKeys<Code>(call_, workers_, stop_, counts_, outcome)) {
            return outcome;
        }
        // The row buffers in one block: (with an order) the rows by slot, then the slots, the
        // values and the work's own buffers (its outputs by slot).
        const bool ordered = call_.orderKind != OrderKind::Rows;
        const std::size_t rows = call_.rows;
        const std::size_t orderBytes = ordered ? rows * sizeof(Slot) : 0;
        const std::size_t gatheredAt = orderBytes + rows * sizeof(Slot);
        const std::size_t ownAt = gatheredAt + rows * sizeof(float);
        unsigned char* const block = rowBlock(ownAt + rows * work_.bytesPerRow(), ownBlock_);
        rowAt_ = ordered ? reinterpret_cast<Slot*>(block) : nullptr;
        slots_ = reinterpret_cast<Slot*>(block + orderBytes);
        gathered_ = reinterpret_cast<float*>(block + gatheredAt);
        work_.prepare(block + ownAt, counts_.longest, workers_);
        // Each row's value is gathered as its slot is placed; with an order, the rows of a key
        // whose sort keys do not ascend are sorted and gathered again.
        // Without an order, over several parts, the slots are not kept but placed again as the
        // outputs are scattered, from a copy of each part's first slots: reading the codes again
        // moves less memory than writing and reading the slots.
        placedAgain_ = !ordered && counts_.parts > 1 && !Work::STORES_ROWS;
        if (placedAgain_) {
            firstSlots_ = counts_.cursors;
        }
        if (!ordered) {
            const auto place = [&](std::size_t part, std::size_t) {
                const auto gather = [&](std::size_t row, Slot slot) {
                    gathered_[slot] = valueAt(call_, row);
                };
                if (placedAgain_) {
                    placeRows<false>(part, gather);
                } else {
                    placeRows<true>(part, gather);
                }
            };
            if (!runTasks(counts_.parts, workers_, place, stop_)) {
                outcome.stopped = true;
                return outcome;
            }
        } else {
            const bool sorted =
                call_.orderKind == OrderKind::Int64   ? orderRows<std::int64_t>(outcome)
                : call_.orderKind == OrderKind::Int32 ? orderRows<std::int32_t>(outcome)
                                                      : orderRows<double>(outcome);
            if (!sorted) {
                return outcome;
            }
        }
        std::atomic<bool> refused{false};
        const bool finished = runTasks(
            call_.keys, workers_,
            [&](std::size_t key, std::size_t worker) {
                const std::size_t begin = counts_.offsets[key];
                const auto bars = static_cast<std::int32_t>(counts_.offsets[key + 1] - begin);
                if (!work_.runKey(begin, bars, gathered_ + begin, worker)) {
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
            placedAgain_ ? !runTasks(
                               counts_.parts, workers_,
                               [&](std::size_t part, std::size_t) { scatterPart(part); }, stop_)
                         : !runTasks(
                               chunks_, workers_,
                               [&](std::size_t chunk, std::size_t) { scatter(chunk); }, stop_);
        return outcome;
    }

private:
    Code codeAt(std::size_t row) const { return static_cast<const Code*>(call_.codes)[row]; }
    // Row's key, once every code is known to be one (countKeys).
    std::size_t keyAt(std::size_t row) const
    {
        return static_cast<std::size_t>(static_cast<std::int64_t>(codeAt(row)));
    }

    std::size_t first(std::size_t chunk) const { return chunk * CHUNK_ROWS; }
    std::size_t last(std::size_t chunk) const
    {
        return std::min(call_.rows, (chunk + 1) * CHUNK_ROWS);
    }

    // The rows of part (of counts_.parts spans of rows one after the other).
    std::size_t partFirst(std::size_t part) const { return counts_.partFirst(call_.rows, part); }

    // The slot of each row of part: where row's bar goes in the gathered buffer, each key's rows
    // in row order; placed(row, slot) for each, and with Record the slot kept in slots_[row].
    template <bool Record, typename Placed>
    void placeRows(std::size_t part, const Placed& placed)
    {
        std::size_t* const cursor = counts_.cursors.data() + part * call_.keys;
        const std::size_t end = partFirst(part + 1);
        for (std::size_t row = partFirst(part); row < end; ++row) {
            const auto slot = static_cast<Slot>(cursor[keyAt(row)]++);
            if constexpr (Record) {
                slots_[row] = slot;
            }
            placed(row, slot);
        }
    }

    // Each key's rows by ascending sort key, their values gathered; false (outcome saying why)
    // for two rows of one key with the same sort key, or if stopped. Most panels come in time
    // order: the rows are placed in row order and each part notes, for each key, its first and
    // last sort key and whether they ascend, so that only the keys whose rows do not ascend are
    // sorted.
    template <typename Key>
    bool orderRows(PanelOutcome& outcome)
    {
        const Key* const keys = orderKeys<Key>(call_);
        const std::size_t keyCount = call_.keys;
        PartsOrder<Key> parts(counts_.parts, keyCount);
        const auto place = [&](std::size_t part, std::size_t) {
            placeRows<true>(part, [&](std::size_t row, Slot slot) {
                gathered_[slot] = valueAt(call_, row);
                parts.note(part, keyAt(row), keys[row]);
            });
        };
        if (!runTasks(counts_.parts, workers_, place, stop_)) {
            outcome.stopped = true;
            return false;
        }
        bool anyUnordered = false;
        const std::vector<std::uint8_t> sortKey = parts.keysToSort(anyUnordered);
        if (!anyUnordered) {
            return true;
        }
        const bool listed = runTasks(
            chunks_, workers_,
            [&](std::size_t chunk, std::size_t) {
                const std::size_t end = last(chunk);
                for (std::size_t row = first(chunk); row < end; ++row) {
                    if (sortKey[keyAt(row)] != 0) {
                        rowAt_[slots_[row]] = static_cast<Slot>(row);
                    }
                }
            },
            stop_);
        if (!listed) {
            outcome.stopped = true;
            return false;
        }
        std::mutex found;
        const auto orderKey = [&](std::size_t key, std::size_t) {
            if (sortKey[key] == 0) {
                return;
            }
            const std::size_t begin = counts_.offsets[key];
            const std::size_t end = counts_.offsets[key + 1];
            Slot* const from = rowAt_ + begin;
            Slot* const to = rowAt_ + end;
            std::sort(from, to, [keys](Slot a, Slot b) {
                return keys[a] < keys[b] || (keys[a] == keys[b] && a < b);
            });
            for (std::size_t at = begin; at < end; ++at) {
                slots_[rowAt_[at]] = static_cast<Slot>(at);
                gathered_[at] = valueAt(call_, rowAt_[at]);
            }
            const Slot* const twice =
                std::adjacent_find(from, to, [keys](Slot a, Slot b) { return keys[a] == keys[b]; });
            if (twice != to) {
                const std::lock_guard<std::mutex> hold(found);
                const std::size_t a = std::min(twice[0], twice[1]);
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

    void scatter(std::size_t chunk) const
    {
        const std::size_t begin = first(chunk);
        const std::size_t end = last(chunk);
        if constexpr (Work::STORES_ROWS) {
            work_.storeRows(begin, end, slots_ + begin);
        } else {
            for (std::size_t row = begin; row < end; ++row) {
                work_.store(row, slots_[row]);
            }
        }
    }

    // The outputs of part's rows, each row's slot placed again as placeRows placed it.
    void scatterPart(std::size_t part)
    {
        std::size_t* const cursor = firstSlots_.data() + part * call_.keys;
        const std::size_t end = partFirst(part + 1);
        for (std::size_t row = partFirst(part); row < end; ++row) {
            work_.store(row, cursor[keyAt(row)]++);
        }
    }

    const PanelCall& call_;
    Work& work_;
    const StopCheck& stop_;
    std::size_t workers_;
    std::size_t chunks_;
    KeyCounts counts_;
    bool placedAgain_ = false;
    std::vector<std::size_t>
        firstSlots_;     // with placedAgain_: counts_.cursors before the rows are placed
    RowBlock ownBlock_;  // the row buffers when not kept
    Slot* slots_ = nullptr;
    Slot* rowAt_ = nullptr;  // the row of each gathered slot, with an order
    float* gathered_ = nullptr;
};

// The panel's keys, coded by call.codes, run through work, whose Slot holds every row number.
template <typename Slot, typename Work>
PanelOutcome runPanelWork(const PanelCall& call, unsigned threads, const StopCheck& stop,
                          Work& work)
{
    switch (call.codeBytes) {
    case 1: return PanelRunner<Slot, std::int8_t, Work>(call, threads, stop, work).run();
    case 2: return PanelRunner<Slot, std::int16_t, Work>(call, threads, stop, work).run();
    case 4: return PanelRunner<Slot, std::int32_t, Work>(call, threads, stop, work).run();
    default: return PanelRunner<Slot, std::int64_t, Work>(call, threads, stop, work).run();
    }
}

}  // namespace kestrafin::batch
