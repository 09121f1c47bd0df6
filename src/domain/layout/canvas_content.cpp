/*
 * Derives the canvas's texts, menus, node lists and pop-up positions from the node records passed
 * in, keeping nothing between calls. Everything about subtrees rests on one breadth-first walk
 * over a parent-to-children map built anew for each call: the descendant count counts its visits,
 * the subtree set is the walk's own set of seen ids, and the merge list is whatever lies outside
 * that set. Parent links are not assumed to form a tree, so the walk guards against loops itself.
 */
#include "domain/layout/canvas_content.h"

#include <algorithm>
#include <deque>
#include <unordered_map>

#include "shared/text.h"

namespace kelvra::canvas {

namespace {

// Parent id → its children's ids, in node order.
std::unordered_map<Uuid, std::vector<Uuid>> childrenByParent(std::span<const NodeInfo> nodes) {
    std::unordered_map<Uuid, std::vector<Uuid>> children;
    children.reserve(nodes.size());
    for (const NodeInfo& node : nodes) {
        // A parent id that no node carries still gets an entry; it is simply never looked up
        // unless the walk starts there.
        if (node.parentId) children[*node.parentId].push_back(node.id);
    }
    return children;
}

// Walks breadth-first from `root` and hands each node reached below it to `visit` once.
template <class Visit>
void walkBelow(const Uuid& root, std::span<const NodeInfo> nodes, std::unordered_set<Uuid>& seen,
               Visit visit) {
    const auto children = childrenByParent(nodes);
    // The root counts as seen from the start, so a loop leading back to it neither visits it nor
    // queues it again.
    seen.insert(root);
    std::deque<Uuid> queue{root};
    while (!queue.empty()) {
        // Copied, not referenced, because pop_front destroys the element.
        const Uuid current = queue.front();
        queue.pop_front();
        const auto found = children.find(current);
        if (found == children.end()) continue;
        for (const Uuid& child : found->second) {
            // Each id is queued at most once, which ends the walk on looping parent links and on
            // ids that occur twice in `nodes`.
            if (!seen.insert(child).second) continue;
            visit(child);
            queue.push_back(child);
        }
    }
}

}  // namespace

std::string displayTitle(const NodeInfo& node, const NodeInfo* parent) {
    if (!node.parentId || !parent) return node.title;
    const std::string prefix = parent->title + ": ";
    // The boundary check matters when a combining mark follows the space: cutting there would
    // split one visible character. With the parent "Physics", the prefix is 9 bytes long and
    // "Physics: Optics" becomes "Optics".
    if (!node.title.starts_with(prefix) || !text::isGraphemeBoundary(node.title, prefix.size()))
        return node.title;
    return node.title.substr(prefix.size());
}

std::int64_t descendantCount(const Uuid& id, std::span<const NodeInfo> nodes) {
    std::unordered_set<Uuid> seen;
    std::int64_t count = 0;
    // The root is in `seen` but is never passed to the visitor, so it is not counted.
    walkBelow(id, nodes, seen, [&count](const Uuid&) { ++count; });
    return count;
}

std::unordered_set<Uuid> subtreeIds(const Uuid& root, std::span<const NodeInfo> nodes) {
    std::unordered_set<Uuid> seen;
    // The visitor has nothing to do: the walk's own set, root included, is the result.
    walkBelow(root, nodes, seen, [](const Uuid&) {});
    return seen;
}

std::vector<NodeInfo> mergeCandidates(const NodeInfo& source, std::span<const NodeInfo> nodes) {
    // The set holds the source's id as well, so a concept is never offered itself as a target.
    const std::unordered_set<Uuid> excluded = subtreeIds(source.id, nodes);
    std::vector<NodeInfo> out;
    for (const NodeInfo& node : nodes) {
        if (!excluded.contains(node.id)) out.push_back(node);
    }
    return out;
}

std::vector<NodeInfo> filterByTitle(std::span<const NodeInfo> candidates, std::string_view query) {
    // The query is trimmed but the titles below are not, so spaces inside the query must match
    // exactly.
    const std::string q = text::trimmed(text::lowercased(query));
    if (q.empty()) return {candidates.begin(), candidates.end()};
    std::vector<NodeInfo> out;
    for (const NodeInfo& node : candidates) {
        if (text::lowercased(node.title).find(q) != std::string::npos) out.push_back(node);
    }
    return out;
}

std::string accessibilityLabel(std::size_t visibleCards) {
    if (visibleCards == 0) return "Empty knowledge map canvas";
    return "Knowledge map canvas, " + std::to_string(visibleCards) + " concepts";
}

std::string cardAccessibilityLabel(std::string_view title, bool loading, bool flagged, bool dimmed) {
    std::string label(title);
    if (loading) label += ", Generating";
    if (flagged) label += ", Flagged as incorrect";
    if (dimmed) label += ", Dimmed";
    return label;
}

std::string deleteConfirmationTitle(std::string_view title, std::int64_t descendants) {
    return "Delete \"" + std::string(title) + "\" and all its " + std::to_string(descendants) +
           " sub-concepts?";
}

std::vector<CardMenuEntry> cardMenuEntries(const NodeInfo& node, bool hasChildren, bool collapsed,
                                           bool hasDetailModel) {
    std::vector<CardMenuEntry> entries;
    if (hasChildren) {
        entries.push_back(
            {CardMenuAction::toggleCollapse, collapsed ? "Expand Subtree" : "Collapse Subtree"});
    }
    // Without a detail model the menu ends here, so it is empty for a node that has no children
    // either.
    if (!hasDetailModel) return entries;
    entries.push_back({CardMenuAction::addChild, "Add Child\u2026"});
    if (node.parentId) entries.push_back({CardMenuAction::addSibling, "Add Sibling\u2026"});
    entries.push_back({CardMenuAction::duplicate, "Duplicate"});
    entries.push_back({CardMenuAction::mergeInto, "Merge into\u2026"});
    entries.push_back({CardMenuAction::detach, "Detach into New Map"});
    entries.push_back({CardMenuAction::deleteNode, "Delete\u2026"});
    return entries;
}

std::vector<ContextMenuEntry> contextMenuEntries(const NodeInfo& node, bool canToggleCourse) {
    std::vector<ContextMenuEntry> entries;
    entries.push_back({ContextMenuAction::addChild, "Add Child\u2026"});
    if (node.parentId) entries.push_back({ContextMenuAction::addSibling, "Add Sibling\u2026"});
    entries.push_back({ContextMenuAction::duplicate, "Duplicate"});
    entries.push_back({ContextMenuAction::mergeInto, "Merge into\u2026"});
    entries.push_back({ContextMenuAction::detach, "Detach into New Map"});
    // The divider is added whether or not the course entry follows, so "Delete…" is always set
    // apart from the editing entries.
    entries.push_back({ContextMenuAction::divider, ""});
    if (canToggleCourse) {
        entries.push_back({ContextMenuAction::toggleCourse,
                           node.includeInCourse ? "Exclude from Course" : "Include in Course"});
    }
    entries.push_back({ContextMenuAction::deleteNode, "Delete\u2026", true});
    return entries;
}

std::string skillsToggleText(bool expanded, std::size_t selectedSkills) {
    // The open state wins over the count: the number of chosen skills shows only while the picker
    // is closed.
    if (expanded) return "Skills \u25B4";
    if (selectedSkills > 0) return "Skills (" + std::to_string(selectedSkills) + ")";
    return "Skills (optional)";
}

CanvasPoint besideCard(const CanvasRect& card, const CanvasSize& size, const CanvasRect& visible,
                       double gap) {
    const double right = card.maxX() + gap;
    const double left = card.x - gap - size.width;
    CanvasPoint at{right, card.midY() - size.height / 2};
    // Without a usable visible area there is nothing to keep inside of, so the preferred place
    // stands.
    if (visible.isEmpty()) return at;
    if (right + size.width > visible.maxX()) {
        // Left is taken only if the pop-up fits there whole. Take a card at x = 100, 180 wide, a
        // gap of 10, a pop-up 200 wide and a view from 0 to 400: right would be 290 to 490 and
        // left would start at −110, so it lands at 200, partly over the card.
        if (left >= visible.x)
            at.x = left;
        else
            at.x = std::max(visible.x, visible.maxX() - size.width);
    }
    // The upper bound is applied last, so a pop-up taller than the view starts at the view's top
    // and runs out at the bottom.
    at.y = std::max(visible.y, std::min(at.y, visible.maxY() - size.height));
    return at;
}

}  // namespace kelvra::canvas
