#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <vector>

#include "domain/entities/node_info.h"

namespace kelvra {

// Some of the nodes of one list, in an order of their own, without copies: the list is shared
// and kept alive by the sequence, which holds only where each chosen node lies in it. Read like
// a vector of nodes (iteration, size, index, front); two sequences are equal when they hold
// equal nodes in the same order.
class NodeSequence {
public:
    using Owner = std::shared_ptr<const std::vector<NodeInfo>>;

    class iterator {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = NodeInfo;
        using difference_type = std::ptrdiff_t;
        using pointer = const NodeInfo*;
        using reference = const NodeInfo&;

        iterator() = default;
        explicit iterator(std::vector<const NodeInfo*>::const_iterator at) : at_(at) {}
        reference operator*() const { return **at_; }
        pointer operator->() const { return *at_; }
        reference operator[](difference_type n) const { return *at_[n]; }
        iterator& operator++() {
            ++at_;
            return *this;
        }
        iterator operator++(int) {
            iterator before = *this;
            ++at_;
            return before;
        }
        iterator& operator--() {
            --at_;
            return *this;
        }
        iterator operator--(int) {
            iterator before = *this;
            --at_;
            return before;
        }
        iterator& operator+=(difference_type n) {
            at_ += n;
            return *this;
        }
        iterator& operator-=(difference_type n) {
            at_ -= n;
            return *this;
        }
        friend iterator operator+(iterator i, difference_type n) { return i += n; }
        friend iterator operator+(difference_type n, iterator i) { return i += n; }
        friend iterator operator-(iterator i, difference_type n) { return i -= n; }
        friend difference_type operator-(const iterator& a, const iterator& b) { return a.at_ - b.at_; }
        friend bool operator==(const iterator&, const iterator&) = default;
        friend auto operator<=>(const iterator&, const iterator&) = default;

    private:
        std::vector<const NodeInfo*>::const_iterator at_;
    };
    using const_iterator = iterator;
    using value_type = NodeInfo;
    using size_type = std::size_t;

    NodeSequence() = default;
    // The nodes of `owner` at `indices`, in that order.
    NodeSequence(Owner owner, const std::vector<std::uint32_t>& indices) : owner_(std::move(owner)) {
        nodes_.reserve(indices.size());
        for (const std::uint32_t i : indices) nodes_.push_back(&(*owner_)[i]);
    }

    // The first `count` nodes of this sequence, or those at `positions` (places in this sequence).
    NodeSequence first(std::size_t count) const {
        NodeSequence out;
        out.owner_ = owner_;
        out.nodes_.assign(nodes_.begin(),
                          nodes_.begin() + static_cast<std::ptrdiff_t>(std::min(count, size())));
        return out;
    }
    NodeSequence at(const std::vector<std::uint32_t>& positions) const {
        NodeSequence out;
        out.owner_ = owner_;
        out.nodes_.reserve(positions.size());
        for (const std::uint32_t p : positions) out.nodes_.push_back(nodes_[p]);
        return out;
    }
    // The same places in another list of the same length (one record replaced, say).
    NodeSequence over(Owner owner) const {
        NodeSequence out;
        out.nodes_.reserve(nodes_.size());
        for (const NodeInfo* n : nodes_)
            out.nodes_.push_back(&(*owner)[static_cast<std::size_t>(n - owner_->data())]);
        out.owner_ = std::move(owner);
        return out;
    }

    iterator begin() const { return iterator(nodes_.begin()); }
    iterator end() const { return iterator(nodes_.end()); }
    std::size_t size() const { return nodes_.size(); }
    bool empty() const { return nodes_.empty(); }
    const NodeInfo& operator[](std::size_t i) const { return *nodes_[i]; }
    const NodeInfo& front() const { return *nodes_.front(); }
    const NodeInfo& back() const { return *nodes_.back(); }
    // Where the nodes lie, for readers that take a list of node addresses.
    const std::vector<const NodeInfo*>& addresses() const { return nodes_; }
    // A copy of the nodes.
    std::vector<NodeInfo> toVector() const { return {begin(), end()}; }

    friend bool operator==(const NodeSequence& a, const NodeSequence& b) {
        if (a.nodes_ == b.nodes_) return true;  // the same records
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (!(*a.nodes_[i] == *b.nodes_[i])) return false;
        return true;
    }
    friend bool operator==(const NodeSequence& a, const std::vector<NodeInfo>& b) {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (!(*a.nodes_[i] == b[i])) return false;
        return true;
    }

private:
    Owner owner_;
    std::vector<const NodeInfo*> nodes_;
};

}  // namespace kelvra
