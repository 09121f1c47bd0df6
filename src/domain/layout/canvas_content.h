#pragma once

// What the canvas shows of a board besides geometry: the titles on the cards, the entries of the
// card's two menus, the counts and lists the delete confirmation and the merge sheet need, and the
// texts read to assistive technology. Pure functions of node records.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "domain/entities/node_info.h"
#include "domain/layout/canvas_geometry.h"
#include "shared/uuid.h"

namespace kelvra::canvas {

// The title shown on a node's card: its title without the prefix "<parent title>: " when it
// begins with exactly that (no trimming, no case folding; the prefix ends on a character
// boundary), else the title unchanged. `parent` is the node's parent, or nullptr when it has none
// or the parent is not loaded.
std::string displayTitle(const NodeInfo& node, const NodeInfo* parent);

// How many nodes lie below `id` in `nodes` (its children, their children, …), the node itself not
// counted; nodes hidden under a collapsed parent count too. Parent links that form a loop count
// each node once.
std::int64_t descendantCount(const Uuid& id, std::span<const NodeInfo> nodes);

// `root` and every node below it in `nodes`. Holds `root` even when no node has that id. Parent
// links that form a loop end the walk.
std::unordered_set<Uuid> subtreeIds(const Uuid& root, std::span<const NodeInfo> nodes);

// The concepts `source` may be merged into: every node of `nodes` outside the source's own
// subtree, in the order of `nodes`.
std::vector<NodeInfo> mergeCandidates(const NodeInfo& source, std::span<const NodeInfo> nodes);

// The candidates whose title, lower-cased, contains the query lower-cased and trimmed of white
// space and newlines; all of them for a query that is empty after trimming. Order kept.
std::vector<NodeInfo> filterByTitle(std::span<const NodeInfo> candidates, std::string_view query);

// The canvas's name for assistive technology: "Knowledge map canvas, <n> concepts", or
// "Empty knowledge map canvas" when no card is shown.
std::string accessibilityLabel(std::size_t visibleCards);

// A card's name for assistive technology: its title, then "Generating", "Flagged as incorrect"
// and "Dimmed" as they apply, joined by ", ".
std::string cardAccessibilityLabel(std::string_view title, bool loading, bool flagged, bool dimmed);

// The title of the delete confirmation: Delete "<title>" and all its <count> sub-concepts?
std::string deleteConfirmationTitle(std::string_view title, std::int64_t descendants);

// The refusal of a sibling for a concept without a parent.
inline constexpr std::string_view kNoSiblingText = "This concept can't have a sibling.";

// The entries of a card's pop-up menu, in their order.
enum class CardMenuAction { toggleCollapse, addChild, addSibling, duplicate, mergeInto, detach, deleteNode };

struct CardMenuEntry {
    CardMenuAction action;
    std::string label;
    friend bool operator==(const CardMenuEntry&, const CardMenuEntry&) = default;
};

// The pop-up menu of a card: collapsing for a node with children ("Expand Subtree" while it is
// collapsed, else "Collapse Subtree"); the editing entries only with a detail model, "Add
// Sibling…" only for a node with a parent.
std::vector<CardMenuEntry> cardMenuEntries(const NodeInfo& node, bool hasChildren, bool collapsed,
                                           bool hasDetailModel);

// The entries of a card's right-click menu, in their order.
enum class ContextMenuAction {
    addChild,
    addSibling,
    duplicate,
    mergeInto,
    detach,
    divider,
    toggleCourse,
    deleteNode
};

struct ContextMenuEntry {
    ContextMenuAction action;
    std::string label;  // empty for the divider
    bool destructive = false;
    friend bool operator==(const ContextMenuEntry&, const ContextMenuEntry&) = default;
};

// The right-click menu of a card: "Add Sibling…" only for a node with a parent; the course entry
// ("Exclude from Course" while the node is in the course, else "Include in Course") only when
// the menu can toggle it; the divider always; "Delete…" last and destructive.
std::vector<ContextMenuEntry> contextMenuEntries(const NodeInfo& node, bool canToggleCourse);

// The label of the skills toggle of the generate popover: "Skills ▴" while the picker is open,
// else "Skills (<n>)" with skills chosen, else "Skills (optional)".
std::string skillsToggleText(bool expanded, std::size_t selectedSkills);

// The top-left corner of a pop-up of `size` beside the card `card`, `gap` away, so that it covers
// neither the card nor the view's edge: right of the card, or left of it where the right has no
// room in `visible`; level with the card's middle, moved up or down to stay inside `visible`.
// Where neither side has room it keeps inside the view, over the card if it must. Without a
// visible area: right of the card, level with its middle.
CanvasPoint besideCard(const CanvasRect& card, const CanvasSize& size, const CanvasRect& visible, double gap);

}  // namespace kelvra::canvas
