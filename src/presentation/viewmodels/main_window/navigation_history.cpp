/*
 * Each change builds an edited copy of the list and hands it to setEntries, which alone assigns
 * the list and emits the signal. A visit or a board removal therefore notifies at most once, and
 * not at all when the copy turns out equal.
 */
#include "presentation/viewmodels/main_window/navigation_history.h"

#include <algorithm>
#include <utility>

namespace kelvra {

NavigationHistory::Destination NavigationHistory::Destination::make(Kind kind, std::optional<Uuid> refId,
                                                                    std::string title) {
    return Destination{Uuid::random(), kind, std::move(refId), std::move(title)};
}

std::string NavigationHistory::Destination::displayName() const {
    switch (kind) {
        case Kind::board:
            return title.empty() ? "Board" : "Board: " + title;
        case Kind::postDetail:
            return title.empty() ? "Post" : "Post: " + title;
        case Kind::discussions:
        case Kind::myPosts:
        case Kind::search:
            break;
    }
    return title;
}

void NavigationHistory::setEntries(std::vector<Destination> entries) {
    // Ids and titles count too, not just places. Visiting the current place again rebuilds the
    // same list and ends here.
    if (entries == entries_) return;
    entries_ = std::move(entries);
    emit entriesChanged();
}

void NavigationHistory::record(const Destination& destination) {
    std::vector<Destination> next = entries_;
    auto same = std::find_if(next.begin(), next.end(),
                             [&](const Destination& entry) { return entry.isSamePlace(destination); });
    if (same != next.end()) {
        // Copied out first, because erasing invalidates the iterator. With A, B, C listed, a visit
        // to A gives B, C, A.
        Destination kept = *same;
        next.erase(same);
        next.push_back(std::move(kept));
    } else {
        next.push_back(destination);
    }
    // The excess is computed, since setEntries itself accepts a list of any length.
    if (next.size() > kCapacity)
        next.erase(next.begin(), next.end() - static_cast<std::ptrdiff_t>(kCapacity));
    setEntries(std::move(next));
}

void NavigationHistory::forgetBoards(const std::vector<Uuid>& boardIds) {
    std::vector<Destination> next = entries_;
    std::erase_if(next, [&](const Destination& entry) {
        // A post entry stays even if its id were among the board ids.
        return entry.kind == Kind::board && entry.refId &&
               std::find(boardIds.begin(), boardIds.end(), *entry.refId) != boardIds.end();
    });
    setEntries(std::move(next));
}

}  // namespace kelvra
