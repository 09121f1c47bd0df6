/*
 * Builds a MapSnapshot step by step: the constructor makes the root, add() hangs concepts below a
 * parent by id, and note() attaches texts. Creation times are offsets from one fixed start, so
 * order by time is the same on every run.
 */
#pragma once

// Small boards for the PDF tests, made in memory as a board read for export would hand them over.

#include <chrono>
#include <optional>
#include <string>

#include "domain/entities/map_snapshot.h"
#include "shared/date_time.h"

namespace kelvra::test {

class PdfBoard {
public:
    explicit PdfBoard(std::string rootTitle, std::optional<std::string> content = std::nullopt) {
        snapshot_.root = NodeInfo::makeNew(std::move(rootTitle), std::nullopt, 0, start_);
        snapshot_.root.content = std::move(content);
        snapshot_.root.state = NodeState::expanded;
        // Copied last so that the entry in nodes has the content and state too. From here on the
        // two roots are separate, and a change to one doesn't reach the other.
        snapshot_.nodes.push_back(snapshot_.root);
    }

    const Uuid& rootId() const { return snapshot_.root.id; }

    // A concept under `parent`, made `secondsAfter` seconds after the root.
    Uuid add(const Uuid& parent, std::string title, int secondsAfter, NodeState state = NodeState::expanded,
             std::optional<std::string> content = std::nullopt) {
        // An unknown parent is allowed, for orphans and loops; the node then gets depth 1.
        const NodeInfo* p = find(parent);
        NodeInfo n = NodeInfo::makeNew(std::move(title), parent, p ? p->depth + 1 : 1,
                                       start_ + std::chrono::seconds(secondsAfter));
        n.state = state;
        n.content = std::move(content);
        snapshot_.nodes.push_back(n);
        return n.id;
    }

    void note(const Uuid& node, std::string text) {
        snapshot_.notes.push_back({node, std::move(text), start_});
    }

    // For the root's id this gives the entry in nodes, not snapshot_.root, which is returned only
    // for an unknown id. A later add() can invalidate the reference.
    NodeInfo& node(const Uuid& id) {
        for (NodeInfo& n : snapshot_.nodes) {
            if (n.id == id) return n;
        }
        return snapshot_.root;
    }

    MapSnapshot& snapshot() { return snapshot_; }

private:
    const NodeInfo* find(const Uuid& id) const {
        for (const NodeInfo& n : snapshot_.nodes) {
            if (n.id == id) return &n;
        }
        return nullptr;
    }

    TimePoint start_ = fromReferenceSeconds(800000000.0);
    MapSnapshot snapshot_;
};

}  // namespace kelvra::test
