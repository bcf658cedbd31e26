#include "batch/identifiers.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <utility>
#include <vector>

#include "batch/hashed_identifiers.h"
#include "batch/result_memory.h"
#include "batch/task_pool.h"

namespace kestrafin::batch {

namespace {

// Rows a part of the numbering takes at least: fewer are not worth a thread.
constexpr std::size_t LEAST_PART_ROWS = std::size_t{1} << 16;
// The widest span of identifiers numbered through a direct table: the rows of a part (each part
// then fills a table of its own on its own thread, the tables costing no more than a pass over
// the rows), or these slots where that is more, so that a small panel of scattered ids still
// takes the table. A wider span is hashed, each part's table as small as its identifiers.
constexpr std::size_t LEAST_TABLE_SLOTS = std::size_t{1} << 16;
// A slot of no row yet.
constexpr std::uint32_t NO_ROW = std::numeric_limits<std::uint32_t>::max();

class Identifiers {
public:
    Identifiers(const void* data, std::size_t width, std::size_t rows, std::size_t workers)
        : data_(static_cast<const char*>(data)),
          narrow_(width == sizeof(std::int32_t)),
          rows_(rows),
          parts_(
              std::clamp<std::size_t>(rows / LEAST_PART_ROWS, 1, std::max<std::size_t>(workers, 1)))
    {
    }

    std::int64_t at(std::size_t row) const
    {
        if (narrow_) {
            std::int32_t value;
            std::memcpy(&value, data_ + row * sizeof value, sizeof value);
            return value;
        }
        std::int64_t value;
        std::memcpy(&value, data_ + row * sizeof value, sizeof value);
        return value;
    }

    std::size_t parts() const { return parts_; }
    std::size_t first(std::size_t part) const { return rows_ * part / parts_; }

private:
    const char* data_;
    bool narrow_;
    std::size_t rows_;
    std::size_t parts_;
};

struct Span {
    std::int64_t least;
    std::int64_t greatest;
};

// Keys numbered by first row: firstRows[k] of the k-th distinct identifier found (in any order),
// its code then the rank of its first row.
std::vector<std::int32_t> codesByFirstRow(const std::vector<std::uint32_t>& firstRows)
{
    std::vector<std::uint32_t> byRow(firstRows.size());
    for (std::size_t key = 0; key < byRow.size(); ++key) {
        byRow[key] = static_cast<std::uint32_t>(key);
    }
    std::sort(byRow.begin(), byRow.end(),
              [&](std::uint32_t a, std::uint32_t b) { return firstRows[a] < firstRows[b]; });
    std::vector<std::int32_t> code(firstRows.size());
    for (std::size_t rank = 0; rank < byRow.size(); ++rank) {
        code[byRow[rank]] = static_cast<std::int32_t>(rank);
    }
    return code;
}

// Through a table over the span: each part notes its first row of each identifier, the parts'
// firsts give each identifier's, and the rows then read their code from the table.
bool numberByTable(const Identifiers& ids, std::size_t rows, const Span& span, std::size_t workers,
                   const StopCheck& stop, NumberedKeys& numbered)
{
    const auto slots = static_cast<std::size_t>(static_cast<std::uint64_t>(span.greatest) -
                                                static_cast<std::uint64_t>(span.least)) +
                       1;
    const std::size_t parts =
        std::clamp<std::size_t>(rows / std::max(slots, LEAST_PART_ROWS), 1, ids.parts());
    const auto slotOf = [&](std::size_t row) {
        return static_cast<std::size_t>(static_cast<std::uint64_t>(ids.at(row)) -
                                        static_cast<std::uint64_t>(span.least));
    };
    const auto partFirst = [&](std::size_t part) { return rows * part / parts; };
    std::vector<std::uint32_t> firsts(parts * slots, NO_ROW);
    if (!runTasks(
            parts, workers,
            [&](std::size_t part, std::size_t) {
                std::uint32_t* const first = firsts.data() + part * slots;
                const std::size_t end = partFirst(part + 1);
                for (std::size_t row = partFirst(part); row < end; ++row) {
                    std::uint32_t& slot = first[slotOf(row)];
                    slot = std::min(slot, static_cast<std::uint32_t>(row));
                }
            },
            stop)) {
        numbered.stopped = true;
        return false;
    }
    std::vector<std::uint32_t> firstRows;
    std::vector<std::int32_t> keyOfSlot(slots, -1);
    for (std::size_t slot = 0; slot < slots; ++slot) {
        std::uint32_t first = NO_ROW;
        for (std::size_t part = 0; part < parts; ++part) {
            first = std::min(first, firsts[part * slots + slot]);
        }
        if (first != NO_ROW) {
            keyOfSlot[slot] = static_cast<std::int32_t>(firstRows.size());
            firstRows.push_back(first);
        }
    }
    const std::vector<std::int32_t> code = codesByFirstRow(firstRows);
    for (std::int32_t& key : keyOfSlot) {
        key = key >= 0 ? code[static_cast<std::size_t>(key)] : -1;
    }
    numbered.keys = firstRows.size();
    std::int32_t* const codes = numbered.codes.get();
    if (!runTasks(
            ids.parts(), workers,
            [&](std::size_t part, std::size_t) {
                const std::size_t end = ids.first(part + 1);
                for (std::size_t row = ids.first(part); row < end; ++row) {
                    codes[row] = keyOfSlot[slotOf(row)];
                }
            },
            stop)) {
        numbered.stopped = true;
        return false;
    }
    return true;
}

// Through hashing: each part numbers its rows in its own table (a run of rows of one identifier
// looked up once); the parts' identifiers, taken part after part in their order of numbering,
// number every identifier by its first appearance; each part's codes are then mapped to those.
bool numberByHashing(const Identifiers& ids, std::size_t workers, const StopCheck& stop,
                     NumberedKeys& numbered)
{
    std::int32_t* const codes = numbered.codes.get();
    std::vector<HashedIdentifiers> tables(ids.parts());
    if (!runTasks(
            ids.parts(), workers,
            [&](std::size_t part, std::size_t) {
                HashedIdentifiers& table = tables[part];
                const std::size_t begin = ids.first(part);
                const std::size_t end = ids.first(part + 1);
                std::int64_t previous = ids.at(begin);
                std::int32_t code = table.number(static_cast<std::uint64_t>(previous));
                for (std::size_t row = begin; row < end; ++row) {
                    const std::int64_t id = ids.at(row);
                    if (id != previous) {
                        previous = id;
                        code = table.number(static_cast<std::uint64_t>(id));
                    }
                    codes[row] = code;
                }
            },
            stop)) {
        numbered.stopped = true;
        return false;
    }
    if (ids.parts() == 1) {
        numbered.keys = tables[0].placed().size();
        return true;
    }
    HashedIdentifiers all;
    std::vector<std::vector<std::int32_t>> codeOf(ids.parts());
    for (std::size_t part = 0; part < ids.parts(); ++part) {
        const std::vector<std::uint64_t>& placed = tables[part].placed();
        codeOf[part].reserve(placed.size());
        for (const std::uint64_t id : placed) {
            codeOf[part].push_back(all.number(id));
        }
        tables[part] = HashedIdentifiers();
    }
    numbered.keys = all.placed().size();
    if (!runTasks(
            ids.parts(), workers,
            [&](std::size_t part, std::size_t) {
                const std::int32_t* const code = codeOf[part].data();
                const std::size_t end = ids.first(part + 1);
                for (std::size_t row = ids.first(part); row < end; ++row) {
                    codes[row] = code[codes[row]];
                }
            },
            stop)) {
        numbered.stopped = true;
        return false;
    }
    return true;
}

}  // namespace

void FreeCodes::operator()(std::int32_t* codes) const { std::free(codes); }

NumberedKeys numberIdentifiers(const void* identifiers, std::size_t width, std::size_t rows,
                               std::size_t workers, const StopCheck& stop)
{
    NumberedKeys numbered;
    std::size_t rounded = 0;
    numbered.codes.reset(static_cast<std::int32_t*>(
        obtainOnHugePages(std::max<std::size_t>(rows, 1) * sizeof(std::int32_t), &rounded)));
    if (!numbered.codes) {
        throw std::bad_alloc();
    }
    if (rows == 0) {
        return numbered;
    }
    const Identifiers ids(identifiers, width, rows, workers);
    std::vector<Span> spans(ids.parts());
    if (!runTasks(
            ids.parts(), workers,
            [&](std::size_t part, std::size_t) {
                std::int64_t least = ids.at(ids.first(part));
                std::int64_t greatest = least;
                const std::size_t end = ids.first(part + 1);
                for (std::size_t row = ids.first(part); row < end; ++row) {
                    least = std::min(least, ids.at(row));
                    greatest = std::max(greatest, ids.at(row));
                }
                spans[part] = {least, greatest};
            },
            stop)) {
        numbered.stopped = true;
        return numbered;
    }
    Span span = spans[0];
    for (const Span& part : spans) {
        span.least = std::min(span.least, part.least);
        span.greatest = std::max(span.greatest, part.greatest);
    }
    const std::uint64_t spanWidth =
        static_cast<std::uint64_t>(span.greatest) - static_cast<std::uint64_t>(span.least);
    const std::uint64_t most = std::max<std::uint64_t>(rows / ids.parts(), LEAST_TABLE_SLOTS);
    if (spanWidth < most) {
        numberByTable(ids, rows, span, workers, stop, numbered);
    } else {
        numberByHashing(ids, workers, stop, numbered);
    }
    return numbered;
}

}  // namespace kestrafin::batch
