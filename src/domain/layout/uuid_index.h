#pragma once

// A flat hash table from identifiers to small numbers (positions in some array), for the layout's
// hot paths: one allocation, open addressing, no node per entry.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "shared/uuid.h"

namespace kelvra {

// Identifier equality as two word comparisons: the hot loops compare every node, and the
// defaulted comparison of the byte array calls memcmp.
inline bool sameUuid(const Uuid& a, const Uuid& b) {
    std::uint64_t wa[2], wb[2];
    std::memcpy(wa, a.bytes().data(), sizeof wa);
    std::memcpy(wb, b.bytes().data(), sizeof wb);
    return wa[0] == wb[0] && wa[1] == wb[1];
}

class UuidIndex {
public:
    static constexpr std::uint32_t npos = UINT32_MAX;

    UuidIndex() = default;
    // Room for `expected` entries without growing.
    explicit UuidIndex(std::size_t expected);

    // Maps `id` to `value` unless `id` is already mapped; whether it was added.
    bool insert(const Uuid& id, std::uint32_t value);
    // The value of `id`, or npos.
    std::uint32_t find(const Uuid& id) const;
    bool contains(const Uuid& id) const { return find(id) != npos; }
    std::size_t size() const { return size_; }

private:
    std::size_t slotOf(const Uuid& id) const;
    void grow();

    std::vector<Uuid> keys_;
    std::vector<std::uint32_t> values_;  // npos marks a free slot
    std::size_t mask_ = 0;
    std::size_t size_ = 0;
};

}  // namespace kelvra
