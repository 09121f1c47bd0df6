/*
 * Insertion and lookup share one linear probe over two parallel arrays. The capacity is a power of
 * two and at least half the slots stay free, so the probe always ends.
 */
#include "domain/layout/uuid_index.h"

#include <algorithm>
#include <bit>
#include <functional>
#include <utility>

namespace kelvra {

namespace {

// Spreads the identifier's bits over the whole word: identifiers made by tests differ in a single
// byte, and the table takes the low bits.
std::size_t mixed(const Uuid& id) {
    std::uint64_t h = std::hash<Uuid>{}(id);
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDull;
    h ^= h >> 33;
    h *= 0xC4CEB9FE1A85EC53ull;
    h ^= h >> 33;
    return static_cast<std::size_t>(h);
}

}  // namespace

UuidIndex::UuidIndex(std::size_t expected) {
    // Five expected entries ask for 10 slots, rounded up to 16, which makes the mask 15.
    const std::size_t capacity = std::bit_ceil(std::max<std::size_t>(8, expected * 2));
    keys_.resize(capacity);
    values_.assign(capacity, npos);
    mask_ = capacity - 1;
}

std::size_t UuidIndex::slotOf(const Uuid& id) const {
    std::size_t slot = mixed(id) & mask_;
    while (values_[slot] != npos && !sameUuid(keys_[slot], id)) slot = (slot + 1) & mask_;
    return slot;
}

bool UuidIndex::insert(const Uuid& id, std::uint32_t value) {
    // Runs before the probe because a default-built table has no slots; with 8 slots the fifth
    // insert grows, as 10 > 8.
    if ((size_ + 1) * 2 > values_.size()) grow();
    const std::size_t slot = slotOf(id);
    if (values_[slot] != npos) return false;
    keys_[slot] = id;
    values_[slot] = value;
    ++size_;
    return true;
}

std::uint32_t UuidIndex::find(const Uuid& id) const {
    if (values_.empty()) return npos;
    return values_[slotOf(id)];
}

void UuidIndex::grow() {
    // The constructor doubles its argument, so 8 slots become 16 and the inserts below never grow
    // again. Entries are reinserted because their slots depend on the mask.
    UuidIndex bigger(std::max<std::size_t>(8, values_.size()));
    for (std::size_t i = 0; i < values_.size(); ++i) {
        if (values_[i] != npos) bigger.insert(keys_[i], values_[i]);
    }
    *this = std::move(bigger);
}

}  // namespace kelvra
