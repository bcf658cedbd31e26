#pragma once

// The table that numbers a panel's identifiers where their span is too wide for a direct one.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kestrafin::batch {

// Identifiers open to probing on their hashed value, each numbered 0, 1, ... as it is first
// placed. Identifiers are compared by value, so the numbering is exact whatever the hash.
class HashedIdentifiers {
public:
    // The identifier's number, placed now if it was not there.
    std::int32_t number(std::uint64_t id)
    {
        std::size_t slot = slotOf(id);
        if (codes_[slot] < 0) {
            if (2 * (order_.size() + 1) > ids_.size()) {
                grow();
                slot = slotOf(id);
            }
            ids_[slot] = id;
            codes_[slot] = static_cast<std::int32_t>(order_.size());
            order_.push_back(id);
        }
        return codes_[slot];
    }

    // The identifiers in the order they were numbered.
    const std::vector<std::uint64_t>& placed() const { return order_; }

private:
    std::size_t slotOf(std::uint64_t id) const
    {
        const std::size_t mask = ids_.size() - 1;
        std::size_t slot = static_cast<std::size_t>((id * 0x9E3779B97F4A7C15u) >> 32) & mask;
        while (codes_[slot] >= 0 && ids_[slot] != id) {
            slot = (slot + 1) & mask;
        }
        return slot;
    }

    // Twice the slots, each identifier placed again.
    void grow()
    {
        std::vector<std::uint64_t> ids(ids_.size() * 2, 0);
        std::vector<std::int32_t> codes(ids.size(), -1);
        ids.swap(ids_);
        codes.swap(codes_);
        for (std::size_t at = 0; at < ids.size(); ++at) {
            if (codes[at] >= 0) {
                const std::size_t moved = slotOf(ids[at]);
                ids_[moved] = ids[at];
                codes_[moved] = codes[at];
            }
        }
    }

    std::vector<std::uint64_t> ids_ = std::vector<std::uint64_t>(1024, 0);
    std::vector<std::int32_t> codes_ = std::vector<std::int32_t>(1024, -1);
    std::vector<std::uint64_t> order_;
};

}  // namespace kestrafin::batch
