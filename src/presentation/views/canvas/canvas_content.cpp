/*
 * Keeps the canvas's cards, card menu, skills popover and sheets in step with the graph and
 * viewport models. Model signals lead to refresh(), which places the cards, then the menu, then
 * the popover; an update of one node only renews the looks it affects. Cards are reused: they move
 * between shown_, leaving_ (fading out) and pool_, so a card's node is looked up when it signals.
 * Menu choices either act on the editing model directly or store a pending request and open a
 * sheet or confirmation for it. Callbacks that can outlive the canvas hold it through a QPointer.
 */
#include "presentation/views/canvas/canvas_content.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QTimer>
#include <algorithm>
#include <unordered_set>

#include "domain/layout/canvas_content.h"
#include "domain/layout/canvas_geometry.h"
#include "domain/layout/edge_geometry.h"
#include "domain/repositories/concept_icon_resolving.h"
#include "presentation/design/design_environment.h"
#include "presentation/design/dialogs.h"
#include "presentation/design/themed_widgets.h"
#include "presentation/viewmodels/canvas_viewport_model.h"
#include "presentation/viewmodels/graph_view_model.h"
#include "presentation/viewmodels/node_detail/canvas_editing.h"
#include "presentation/viewmodels/node_detail/selected_concept.h"
#include "presentation/views/canvas/canvas_sheets.h"
#include "presentation/views/canvas/canvas_view_support.h"
#include "presentation/views/canvas/node_card.h"
#include "presentation/views/canvas/popover_transition.h"
#include "presentation/views/canvas/skills_generate_popover.h"

namespace kelvra {

namespace {

// The stack as assistive technology sees it: one canvas element named after what it shows, with
// the cards inside it.
class CanvasContentAccessible : public QAccessibleWidget {
public:
    explicit CanvasContentAccessible(CanvasContent* content)
        : QAccessibleWidget(content, QAccessible::Canvas) {}
    QString text(QAccessible::Text t) const override {
        // The name is worked out at each query, so it follows the number of visible nodes without
        // being stored here.
        if (t == QAccessible::Name) return static_cast<CanvasContent*>(widget())->accessibilityLabel();
        return QAccessibleWidget::text(t);
    }
};

QAccessibleInterface* canvasContentAccessibleFactory(const QString& className, QObject* object) {
    // Qt offers the factory objects of many classes. A null answer leaves the object to the other
    // factories and to Qt's own handling.
    if (className == QLatin1String("kelvra::CanvasContent") && object && object->isWidgetType()) {
        return new CanvasContentAccessible(static_cast<CanvasContent*>(object));
    }
    return nullptr;
}

// The transparent layer under an open card menu: a click on it closes the menu.
class CardMenuBackdrop : public QWidget {
public:
    CardMenuBackdrop(std::function<void()> onClick, QWidget* parent)
        : QWidget(parent), onClick_(std::move(onClick)) {
        setObjectName(QStringLiteral("card-menu-backdrop"));
        setAttribute(Qt::WA_NoSystemBackground);
    }

protected:
    void mousePressEvent(QMouseEvent* event) override {
        // An accepted press stops here; otherwise it would travel on to the canvas beneath and act
        // there as well.
        event->accept();
        // The click leads through closeCardMenu() to the removal of this very widget while its
        // handler is still running, which is why dropLater() hides it now and deletes it later.
        if (onClick_) onClick_();
    }

private:
    std::function<void()> onClick_;
};

// Takes a widget off the canvas; it is deleted once the event that led here has been handled
// (the widget may be the one handling it).
template <class W>
void dropLater(QPointer<W>& widget) {
    if (!widget) return;
    // The member is emptied before the widget is hidden, so code that runs because of the hiding
    // already finds no widget, and a new one can be made at once.
    W* w = widget;
    widget = nullptr;
    w->hide();
    w->deleteLater();
}

// Between a card and the pop-up beside it.
constexpr double kPopupGap = 12;

QPoint toWidget(const CanvasPoint& p) {
    // Rounds to the nearest point, also below zero: -3.6 becomes -4, where a plain cast would give
    // -3.
    return {static_cast<int>(std::lround(p.x)), static_cast<int>(std::lround(p.y))};
}

}  // namespace

CanvasContent::CanvasContent(const DesignEnvironment& design, Dependencies dependencies, QWidget* parent)
    : QWidget(parent), design_(design), deps_(std::move(dependencies)) {
    // A static local is initialised once per process, so further canvases do not install the
    // factory again.
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(canvasContentAccessibleFactory);
        return true;
    }();
    (void)factoryInstalled;
    // The graph and the viewport are used without a test from here on. Editing, icons and
    // confirmations may be missing and are tested where they are used.
    Q_ASSERT(deps_.graph && deps_.viewport);
    setObjectName(QStringLiteral("canvas-content"));
    setAttribute(Qt::WA_NoSystemBackground);
    GraphViewModel* graph = deps_.graph;
    for (auto signal : {&GraphViewModel::positionsChanged, &GraphViewModel::allNodesChanged,
                        &GraphViewModel::collapsedNodeIdsChanged, &GraphViewModel::layoutBoundsChanged}) {
        connect(graph, signal, this, &CanvasContent::refresh);
    }
    for (auto signal :
         {&CanvasViewportModel::visibleNodesChanged, &CanvasViewportModel::selectedNodeIdChanged})
        connect(deps_.viewport, signal, this, &CanvasContent::refresh);
    // A changed node keeps its place, so this signal takes the cheaper path that leaves the card
    // layout alone.
    connect(graph, &GraphViewModel::nodeUpdated, this, &CanvasContent::updateCards);
    refresh();
}

// The sheets have the window as their parent, not this widget, so Qt would not delete them along
// with the canvas.
CanvasContent::~CanvasContent() {
    // The sheets are windows of their own: they go with the canvas.
    delete addSheet_.data();
    delete mergeSheet_.data();
}

void CanvasContent::follow(const SelectedConcept& selection) {
    const SelectedConcept* s = &selection;
    // The present values are taken first, then the changes are followed. The node comes before the
    // awaiting state, because setAwaitingGenerate() may open the popover at once and that reads
    // the node's media wishes. Skill availability may arrive after the popover has opened; its
    // setter passes it on. Calls add connections and do not replace those to an earlier selection.
    setDetailNode(s->node());
    setAwaitingGenerate(s->awaitingGenerate());
    setPopupGenerating(s->isGeneratingFromPopup());
    setSkillsAvailable(s->skillsInstalled());
    connect(s, &SelectedConcept::nodeChanged, this, [this, s] { setDetailNode(s->node()); });
    connect(s, &SelectedConcept::awaitingGenerateChanged, this,
            [this, s] { setAwaitingGenerate(s->awaitingGenerate()); });
    connect(s, &SelectedConcept::generatingFromPopupChanged, this,
            [this, s] { setPopupGenerating(s->isGeneratingFromPopup()); });
    connect(s, &SelectedConcept::skillsInstalledChanged, this,
            [this, s] { setSkillsAvailable(s->skillsInstalled()); });
}

void CanvasContent::setConceptIconsEnabled(bool on) {
    if (on == conceptIcons_) return;
    conceptIcons_ = on;
    refresh();
}

void CanvasContent::setDetailNode(std::optional<NodeInfo> node) {
    detailNode_ = std::move(node);
    if (popover_) placePopover();  // its media wishes come from this record
}

void CanvasContent::setAwaitingGenerate(bool on) {
    if (on == awaitingGenerate_) return;
    awaitingGenerate_ = on;
    // Serves both directions: placePopover() opens the popover when a selected concept has a
    // position, and removes it once neither awaiting nor generating holds.
    placePopover();
}

void CanvasContent::setPopupGenerating(bool on) {
    if (on == popupGenerating_) return;
    popupGenerating_ = on;
    // The popover is told before it is placed, since placePopover() fits its size to the content
    // it then has.
    if (popover_) popover_->setGenerating(on);
    placePopover();
}

void CanvasContent::setSkillsAvailable(bool on) {
    if (on == skillsAvailable_) return;
    skillsAvailable_ = on;
    if (popover_) popover_->setSkillsAvailable(on);
}

void CanvasContent::setSkillsGenerateLevel(ExpansionLevel level) {
    // Read only when a popover is built. One already open keeps the level it has.
    skillsLevel_ = level;
}

void CanvasContent::setPendingSkills(std::vector<Skill> skills) {
    // Kept here rather than only in the popover, so a choice of skills outlives it. The popover
    // reports its own changes back through onSelectionChanged.
    pendingSkills_ = std::move(skills);
    if (popover_) popover_->setSelected(pendingSkills_);
}

SkillsGeneratePopover* CanvasContent::skillsPopover() const {
    return popover_;
}

AddNodeSheet* CanvasContent::addSheet() const {
    return addSheet_;
}

MergeIntoSheet* CanvasContent::mergeSheet() const {
    return mergeSheet_;
}

QString CanvasContent::accessibilityLabel() const {
    return QString::fromStdString(canvas::accessibilityLabel(deps_.viewport->visibleNodes().size()));
}

// ---- cards ----------------------------------------------------------------------------------

void CanvasContent::refresh() {
    // The order sets the stacking. New cards arrive on top, the popover then raises itself above
    // them, and placePopover() finishes by lifting the backdrop and the menu over it.
    placeCards();
    placeCardMenu();
    placePopover();
    setAccessibleName(accessibilityLabel());
}

// Looks for a card in three places, cheapest for the eye first: the one still fading out for this
// node, then a spare from the pool, then a new one. The card leaves the container it came from,
// and the caller has to enter it in shown_.
NodeCard* CanvasContent::takeCard(const Uuid& nodeId) {
    // A card still fading out for this very node comes back as it is.
    if (auto leaving = leaving_.find(nodeId); leaving != leaving_.end()) {
        NodeCard* card = leaving->second;
        // Once the entry is gone, the callback of the unfinished fade finds no match and does not
        // put the card back in the pool while it is in use.
        leaving_.erase(leaving);
        return card;
    }
    if (!pool_.empty()) {
        NodeCard* card = pool_.back();
        pool_.pop_back();
        return card;
    }
    auto* card = new NodeCard(design_, this);
    allCards_.push_back(card);
    // Connected once, when the card is made. The card may serve many nodes later, so the handlers
    // capture the card and not a node, and look its current id up among the visible nodes. An id
    // no longer there does nothing.
    connect(card, &NodeCard::selectRequested, this, [this, card] {
        if (!card->nodeId()) return;
        for (const NodeInfo& node : deps_.viewport->visibleNodes()) {
            if (node.id == *card->nodeId()) return selectCard(node);
        }
    });
    connect(card, &NodeCard::menuRequested, this, [this, card] {
        if (!card->nodeId()) return;
        for (const NodeInfo& node : deps_.viewport->visibleNodes()) {
            if (node.id == *card->nodeId()) return openCardMenu(node);
        }
    });
    connect(card, &NodeCard::contextMenuRequested, this, [this, card](const QPoint& globalPos) {
        if (!card->nodeId()) return;
        for (const NodeInfo& node : deps_.viewport->visibleNodes()) {
            if (node.id != *card->nodeId()) continue;
            if (QMenu* menu = makeContextMenu(node, this)) {
                // popup() returns at once, so nobody here waits to delete the menu; it deletes
                // itself when it closes.
                menu->setAttribute(Qt::WA_DeleteOnClose);
                menu->popup(globalPos);
            }
            return;
        }
    });
    return card;
}

void CanvasContent::placeCards() {
    const GraphViewModel& model = *deps_.graph;
    const CanvasViewportModel& viewport = *deps_.viewport;
    const NodeSequence& visible = viewport.visibleNodes();
    const std::optional<Uuid>& selected = viewport.selectedNodeId();
    const std::vector<Uuid> pathList =
        edges::pathNodeIds(selected, std::span<const NodeInfo* const>(visible.addresses()));
    // Turned into a set because each visible card asks whether it lies on the path.
    const std::unordered_set<Uuid> path(pathList.begin(), pathList.end());

    // Parents by id, for the shown titles (the first node of an id counts).
    std::unordered_map<Uuid, const NodeInfo*> byId;
    byId.reserve(model.allNodes().size());
    for (const NodeInfo& node : model.allNodes()) byId.emplace(node.id, &node);

    // Cards come and go with a transition only where they can be seen: the culled set reaches
    // far beyond the view, so most cards enter and leave unseen and skip it.
    const QRect seen = isVisible() && !shown_.empty() ? canvasview::visibleArea(this) : QRect();
    // Cards of nodes no longer culled go back to the pool first (so that the new nodes take
    // them); those in sight fade out before they go.
    std::unordered_set<Uuid> wanted;
    wanted.reserve(visible.size());
    for (const NodeInfo& node : visible) wanted.insert(node.id);
    for (auto it = shown_.begin(); it != shown_.end();) {
        // After this loop shown_ holds only ids that are still visible. The placing loop below
        // takes every one of them out again, so no card is lost when shown_ is replaced at the
        // end.
        if (wanted.contains(it->first)) {
            ++it;
            continue;
        }
        NodeCard* card = it->second;
        // Copied before the erase, which destroys the entry that `it` points to.
        const Uuid nodeId = it->first;
        it = shown_.erase(it);
        // An empty `seen` intersects nothing. With a hidden canvas, or when no cards were shown
        // before, cards therefore go straight to the pool without a fade.
        if (!seen.intersects(card->geometry())) {
            card->release();
            pool_.push_back(card);
            continue;
        }
        // Entered before the fade starts, so the callback can find the entry however soon it is
        // called. An id is not in shown_ and leaving_ together, because takeCard() removes it here
        // when the node returns.
        leaving_.emplace(nodeId, card);
        card->disappear([this, nodeId, card] {
            auto found = leaving_.find(nodeId);
            // The node may have come back and even left again with a different card by now. Only
            // the card still registered as leaving under this id may be released.
            if (found == leaving_.end() || found->second != card) return;
            leaving_.erase(found);
            card->release();
            pool_.push_back(card);
        });
    }

    std::unordered_map<Uuid, NodeCard*> next;
    next.reserve(visible.size());
    for (const NodeInfo& node : visible) {
        if (next.contains(node.id)) continue;  // a repeated id gets one card
        const NodeInfo* parent = nullptr;
        if (node.parentId) {
            if (auto found = byId.find(*node.parentId); found != byId.end()) parent = found->second;
        }
        // A parent that is not in the graph counts as none, so the title is then chosen without
        // it.
        const NodeCardLook look = lookOf(node, parent, path);

        // A node the layout has not placed yet gets its card at the origin, and moves when
        // positionsChanged brings a position.
        const CanvasPoint centre = model.position(node.id).value_or(CanvasPoint{0, 0});
        const CanvasRect frame = cardRect(centre);
        NodeCard* card = nullptr;
        if (auto current = shown_.find(node.id); current != shown_.end()) {
            card = current->second;
            shown_.erase(current);
            card->setLook(look);
        } else {
            card = takeCard(node.id);
            // Asked before present() can alter the card's state. A card that was still fading out
            // is partly in view, so it does not start an entrance from the beginning.
            const bool returning = card->isDisappearing();
            card->present(node.id, look);
            // Moved before the test below, which needs the card's new geometry. A pooled card
            // would otherwise be judged by the place of its former node.
            card->move(static_cast<int>(std::lround(frame.x)), static_cast<int>(std::lround(frame.y)));
            if (!returning && seen.intersects(card->geometry())) card->appear();
        }
        // Compared in whole points, the unit widgets are placed in, so a shift that rounds away
        // causes no move.
        if (card->pos() !=
            QPoint(static_cast<int>(std::lround(frame.x)), static_cast<int>(std::lround(frame.y)))) {
            card->move(static_cast<int>(std::lround(frame.x)), static_cast<int>(std::lround(frame.y)));
        }
        // isHidden() is about the card's own state. isVisible() would also be false for cards that
        // are merely inside a hidden canvas.
        if (card->isHidden()) card->show();
        next.emplace(node.id, card);
    }
    shown_ = std::move(next);
    // Cards lie above one another in the order of the culled nodes.
    if (backdrop_) backdrop_->raise();
    // Cards created above lie on top of their older siblings, so the backdrop is lifted over them
    // and then the menu over the backdrop. The other way round, the backdrop would catch the
    // clicks meant for the menu's rows.
    if (cardMenu_) cardMenu_->raise();
}

NodeCardLook CanvasContent::lookOf(const NodeInfo& node, const NodeInfo* parent,
                                   const std::unordered_set<Uuid>& path) const {
    const std::optional<Uuid>& selected = deps_.viewport->selectedNodeId();
    NodeCardLook look;
    look.title = QString::fromStdString(canvas::displayTitle(node, parent));
    look.showsIcon = conceptIcons_;
    // A name stored with the node wins even while icons are switched off. Only the lookup by title
    // depends on the setting and on a resolver being there.
    if (node.iconName) {
        look.iconName = QString::fromStdString(*node.iconName);
    } else if (conceptIcons_ && deps_.icons) {
        look.iconName = QString::fromStdString(deps_.icons->resolve(node.title, std::nullopt));
    }
    look.selected = selected == node.id;
    // Nothing is dimmed without a selection. With one, the cards off its path step back.
    look.dimmed = selected.has_value() && !path.contains(node.id);
    look.loading = node.state == NodeState::generating;
    look.flagged = node.state == NodeState::flagged;
    return look;
}

// Renews looks in place: no card is moved, taken or released. The children are included because a
// card's title depends on its parent as well as on its own node.
void CanvasContent::updateCards(const Uuid& nodeId) {
    const GraphViewModel& model = *deps_.graph;
    const CanvasViewportModel& viewport = *deps_.viewport;
    const NodeSequence& visible = viewport.visibleNodes();
    const std::vector<Uuid> pathList =
        edges::pathNodeIds(viewport.selectedNodeId(), std::span<const NodeInfo* const>(visible.addresses()));
    const std::unordered_set<Uuid> path(pathList.begin(), pathList.end());
    const NodeInfo* updated = nullptr;
    for (const NodeInfo& node : model.allNodes()) {
        if (node.id == nodeId) {
            updated = &node;
            break;
        }
    }
    // An id the graph does not hold leaves the cards as they are.
    if (!updated) return;
    // The card of the node itself, and those of its children on show (their parent is the node).
    for (const NodeInfo& node : visible) {
        const bool itself = node.id == nodeId;
        // A root has no parent id, and an empty optional differs from any id, so other roots are
        // skipped here.
        if (!itself && node.parentId != nodeId) continue;
        // A visible node may not have its card yet, as this can run before the next refresh().
        NodeCard* card = cardFor(node.id);
        if (!card) continue;
        const NodeInfo* parent = nullptr;
        if (itself) {
            // Only the updated node itself needs this search. For its children the parent is the
            // record already found.
            if (node.parentId) {
                for (const NodeInfo& other : model.allNodes()) {
                    if (other.id == *node.parentId) {
                        parent = &other;
                        break;
                    }
                }
            }
        } else {
            parent = updated;
        }
        card->setLook(lookOf(node, parent, path));
    }
    // The popover names the concept it acts on.
    if (popover_ && viewport.selectedNodeId() == nodeId) placePopover();
    setAccessibleName(accessibilityLabel());
}

NodeCard* CanvasContent::cardFor(const Uuid& nodeId) const {
    // Looks in shown_ alone, so a card that is fading out is not found.
    auto found = shown_.find(nodeId);
    return found == shown_.end() ? nullptr : found->second;
}

std::vector<NodeCard*> CanvasContent::cards() const {
    std::vector<NodeCard*> out;
    for (const NodeInfo& node : deps_.viewport->visibleNodes()) {
        // A repeated id leads to the same card each time, so it is added only at its first place
        // in the order of the visible nodes.
        if (NodeCard* card = cardFor(node.id); card && std::find(out.begin(), out.end(), card) == out.end()) {
            out.push_back(card);
        }
    }
    return out;
}

void CanvasContent::selectCard(const NodeInfo& node) {
    deps_.viewport->setSelectedNodeId(node.id);
    // Every click on a generated concept opens its panel again, also when it is selected already.
    if (node.state != NodeState::preview && deps_.onReselect) deps_.onReselect();
}

// ---- card menu ------------------------------------------------------------------------------

std::vector<CardMenuItem> CanvasContent::menuItems(const NodeInfo& node) {
    // The domain code decides which entries a node gets and in what order; this method only ties
    // each to its action. The actions hold the id or a copy of the node, since the model may
    // replace its records while the menu is open.
    const bool hasChildren = deps_.graph->childCount(node.id) > 0;
    const bool collapsed = deps_.graph->collapsedNodeIds().contains(node.id);
    std::vector<CardMenuItem> items;
    QPointer<CanvasContent> self(this);
    for (const canvas::CardMenuEntry& entry :
         canvas::cardMenuEntries(node, hasChildren, collapsed, deps_.editing)) {
        std::function<void()> action;
        switch (entry.action) {
            case canvas::CardMenuAction::toggleCollapse:
                action = [self, id = node.id] {
                    if (self) self->deps_.graph->toggleCollapse(id);
                };
                break;
            case canvas::CardMenuAction::addChild:
                action = [self, node] {
                    if (self) self->requestAdd(node, false);
                };
                break;
            case canvas::CardMenuAction::addSibling:
                action = [self, node] {
                    if (self) self->requestAdd(node, true);
                };
                break;
            case canvas::CardMenuAction::duplicate:
                action = [self, id = node.id] {
                    // Editing is tested at the click as well as when the entries were chosen, as
                    // the menu can stay open in between.
                    if (self && self->deps_.editing) self->deps_.editing->duplicate(id);
                };
                break;
            case canvas::CardMenuAction::mergeInto:
                action = [self, node] {
                    if (self) self->requestMerge(node);
                };
                break;
            case canvas::CardMenuAction::detach:
                action = [self, id = node.id] {
                    if (self && self->deps_.editing) self->deps_.editing->detach(id);
                };
                break;
            case canvas::CardMenuAction::deleteNode:
                action = [self, node] {
                    if (self) self->requestDelete(node);
                };
                break;
        }
        items.push_back({QString::fromStdString(entry.label), std::move(action)});
    }
    return items;
}

void CanvasContent::openCardMenu(const NodeInfo& node) {
    // menuNode_ is the menu's whole state. placeCardMenu() opens, moves or removes the widgets to
    // match it.
    menuNode_ = node;
    placeCardMenu();
}

void CanvasContent::closeCardMenu() {
    // Without a menu node there is no position to look up, so the call below takes its removing
    // branch.
    menuNode_.reset();
    placeCardMenu();
}

void CanvasContent::placeCardMenu() {
    // A node that loses its position, for instance during a new layout, hides its menu. As
    // menuNode_ is kept, the next refresh() with a position brings it back.
    const std::optional<CanvasPoint> at = menuNode_ ? deps_.graph->position(menuNode_->id) : std::nullopt;
    if (!at) {
        // Without a position the menu is not shown; the menu node stays as it is.
        dropLater(cardMenu_);
        dropLater(backdrop_);
        return;
    }
    if (!backdrop_) {
        backdrop_ = new CardMenuBackdrop([this] { closeCardMenu(); }, this);
    }
    const CanvasRect& bounds = deps_.graph->layoutBounds();
    // Set again at each placement because the layout's bounds may have changed while the menu was
    // open.
    backdrop_->setGeometry(static_cast<int>(std::floor(bounds.x)), static_cast<int>(std::floor(bounds.y)),
                           static_cast<int>(std::ceil(bounds.width)),
                           static_cast<int>(std::ceil(bounds.height)));
    // A new popup for each opening (its rows follow the node as it is now).
    if (!cardMenu_ || cardMenu_->property("nodeId").toString() != menuNode_->id.toString().c_str()) {
        dropLater(cardMenu_);
        cardMenu_ = new CardMenuPopup(
            design_, menuItems(*menuNode_), [this] { closeCardMenu(); }, this);
        cardMenu_->setProperty("nodeId", QString::fromStdString(menuNode_->id.toString()));
    }
    // The pointer's tip 4 points right of the card, level with its centre; on the card's left
    // where the right has no room in the part of the canvas on screen (and the left has more).
    const QPoint right = toWidget({at->x + kCardWidth / 2 + 4, at->y});
    const QPoint left = toWidget({at->x - kCardWidth / 2 - 4, at->y});
    const QRect seen = visibleRegion().boundingRect();
    // QRect::right() is the last point inside, hence the + 1 for the edge. With a view from 0 to
    // 600, a menu 160 wide, right.x() = 500 and left.x() = 300, the menu would end at 660, and 300
    // points on the left beat 100 on the right, so it opens leftward.
    const bool leftward = !seen.isEmpty() && right.x() + cardMenu_->width() > seen.right() + 1 &&
                          left.x() - seen.left() > seen.right() + 1 - right.x();
    cardMenu_->setOpensLeftward(leftward);
    int top = right.y() - cardMenu_->height() / 2;
    // Clamped only if the menu fits the view. A taller one would make the upper limit smaller than
    // the lower, which std::clamp does not allow; it stays centred on the card.
    if (!seen.isEmpty() && cardMenu_->height() <= seen.height())
        top = std::clamp(top, seen.top(), seen.bottom() + 1 - cardMenu_->height());
    cardMenu_->move(leftward ? left.x() - cardMenu_->width() : right.x(), top);
    backdrop_->show();
    backdrop_->raise();
    cardMenu_->show();
    cardMenu_->raise();
}

// ---- context menu ---------------------------------------------------------------------------

QMenu* CanvasContent::makeContextMenu(const NodeInfo& node, QWidget* parent) {
    // Gives null when there is nothing to edit with, so callers have to test the result. Otherwise
    // the menu belongs to `parent`.
    if (!deps_.editing) return nullptr;
    auto* menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("node-context-menu"));
    applyThemePalette(design_, menu, &SVTheme::inputBackground);
    QPointer<CanvasContent> self(this);
    for (const canvas::ContextMenuEntry& entry : canvas::contextMenuEntries(node, true)) {
        if (entry.action == canvas::ContextMenuAction::divider) {
            menu->addSeparator();
            continue;
        }
        QAction* action = menu->addAction(QString::fromStdString(entry.label));
        // The actions below use `self` and editing without a test of their own. The one check in
        // the triggered handler covers them, so they must not be run by another route.
        std::function<void()> run;
        switch (entry.action) {
            case canvas::ContextMenuAction::addChild:
                run = [self, node] { self->requestAdd(node, false); };
                break;
            case canvas::ContextMenuAction::addSibling:
                run = [self, node] { self->requestAdd(node, true); };
                break;
            case canvas::ContextMenuAction::duplicate:
                run = [self, id = node.id] { self->deps_.editing->duplicate(id); };
                break;
            case canvas::ContextMenuAction::mergeInto:
                run = [self, node] { self->requestMerge(node); };
                break;
            case canvas::ContextMenuAction::detach:
                run = [self, id = node.id] { self->deps_.editing->detach(id); };
                break;
            case canvas::ContextMenuAction::toggleCourse:
                run = [self, id = node.id] { self->deps_.editing->toggleIncludeInCourse(id); };
                break;
            case canvas::ContextMenuAction::deleteNode:
                run = [self, node] { self->requestDelete(node); };
                action->setProperty("destructive", true);
                break;
            case canvas::ContextMenuAction::divider:
                // Dividers were dealt with before the switch; the case only completes the
                // enumeration.
                break;
        }
        connect(action, &QAction::triggered, this, [self, run = std::move(run)] {
            if (self && self->deps_.editing) run();
        });
    }
    return menu;
}

// ---- delete confirmation --------------------------------------------------------------------

void CanvasContent::requestDelete(const NodeInfo& node) {
    // A second request before the alert appears replaces the node but queues no second alert, so
    // the latest request is the one asked about.
    pendingDelete_ = node;
    if (confirmationQueued_) return;
    // The alert is modal: it comes up once the menu that asked for it has gone.
    confirmationQueued_ = true;
    // With this object as the context, the queued call is dropped if the canvas is destroyed
    // first.
    QTimer::singleShot(0, this, &CanvasContent::confirmDelete);
}

void CanvasContent::confirmDelete() {
    confirmationQueued_ = false;
    if (!pendingDelete_) return;
    // Works on a copy, so the concept named in the question is the one deleted even if
    // pendingDelete_ is replaced while the alert is open.
    const NodeInfo node = *pendingDelete_;
    ConfirmationRequest request;
    // Descendants are counted as the question is put, from the whole graph, so those hidden in
    // collapsed branches are included.
    request.title = QString::fromStdString(canvas::deleteConfirmationTitle(
        node.title, canvas::descendantCount(node.id, deps_.graph->allNodes())));
    request.confirmText = QStringLiteral("Delete");
    request.cancelText = QStringLiteral("Cancel");
    request.destructive = true;
    Confirmations& confirmations = deps_.confirmations ? *deps_.confirmations : Confirmations::system();
    QPointer<CanvasContent> self(this);
    const bool confirmed = confirmations.confirm(window(), request);
    // Events are handled while the alert is up and the canvas may be destroyed meanwhile. No
    // member may be touched before this test.
    if (!self) return;
    if (confirmed && deps_.editing) deps_.editing->deleteNode(node.id);
    pendingDelete_.reset();
}

// ---- sheets ---------------------------------------------------------------------------------

void CanvasContent::requestAdd(const NodeInfo& node, bool isSibling) {
    // The random id tells this request from a later one, even for the same node.
    pendingAdd_ = PendingAdd{Uuid::random(), node, isSibling};
    presentAddSheet();
}

void CanvasContent::presentAddSheet() {
    if (addSheet_) {
        // A new request replaces the sheet of an older one.
        AddNodeSheet* old = addSheet_;
        // The member is emptied and the connections cut before the old sheet is hidden, so nothing
        // it still emits can reach this canvas and disturb the new request.
        addSheet_ = nullptr;
        old->disconnect(this);
        old->deleteLater();
        old->hide();
    }
    if (!pendingAdd_ || !deps_.editing) return;  // without a detail model there is nothing to add with
    // The callback keeps its own copy, because pendingAdd_ is cleared when the sheet finishes or
    // is replaced by a newer request.
    const PendingAdd request = *pendingAdd_;
    QPointer<CanvasContent> self(this);
    auto onAdd = [self, request](const QString& title, AddNodeSheet::Reply reply) {
        // The sheet still gets its reply when the canvas or the editing model has gone, so it is
        // not left waiting.
        if (!self || !self->deps_.editing) return reply(std::nullopt);
        // A sibling goes under the node's parent, a child under the node itself. For a node B
        // under A, "Add Sibling" adds to A and "Add Child" adds to B; a root has no parent, so a
        // sibling of it is refused with a text.
        const std::optional<Uuid> parent = request.isSibling ? request.node.parentId : request.node.id;
        if (!parent)
            return reply(QString::fromUtf8(canvas::kNoSiblingText.data(),
                                           static_cast<qsizetype>(canvas::kNoSiblingText.size())));
        self->deps_.editing->addManualChild(*parent, title.toStdString(),
                                            [reply](std::optional<std::string> refusal) {
                                                // A refusal goes back to the sheet as text, and an
                                                // empty reply stands for success.
                                                if (refusal) return reply(QString::fromStdString(*refusal));
                                                reply(std::nullopt);
                                            });
    };
    addSheet_ = new AddNodeSheet(
        design_, request.isSibling ? QStringLiteral("Add Sibling") : QStringLiteral("Add Child"),
        std::move(onAdd), window());
    addSheet_->setAttribute(Qt::WA_DeleteOnClose);
    const Uuid requestId = request.id;
    // Clears only the request this sheet was opened for. A newer one has another id and stays.
    connect(addSheet_, &QDialog::finished, this, [this, requestId] {
        if (pendingAdd_ && pendingAdd_->id == requestId) pendingAdd_.reset();
    });
    addSheet_->open();
}

void CanvasContent::requestMerge(const NodeInfo& node) {
    mergingFrom_ = node;
    presentMergeSheet();
}

std::vector<NodeInfo> CanvasContent::mergeCandidates(const NodeInfo& source) const {
    // Chosen from the whole graph and not from the visible nodes, so concepts outside the view can
    // be merge targets too.
    return canvas::mergeCandidates(source, deps_.graph->allNodes());
}

void CanvasContent::presentMergeSheet() {
    if (mergeSheet_) {
        MergeIntoSheet* old = mergeSheet_;
        mergeSheet_ = nullptr;
        // Needed here in particular: the finished handler below clears mergingFrom_ without
        // comparing ids, so a late signal from the old sheet would wipe out the new request.
        old->disconnect(this);
        old->deleteLater();
        old->hide();
    }
    if (!mergingFrom_ || !deps_.editing) return;
    const NodeInfo source = *mergingFrom_;
    QPointer<CanvasContent> self(this);
    auto onMerge = [self, sourceId = source.id](const Uuid& target, std::function<void()> done) {
        // `done` is called even when there is nothing left to merge with, so the sheet learns that
        // the request is over.
        if (!self || !self->deps_.editing) return done();
        self->deps_.editing->merge(sourceId, target, std::move(done));
    };
    // The candidates are worked out once, on opening, and do not follow later changes of the
    // graph.
    mergeSheet_ = new MergeIntoSheet(design_, source, mergeCandidates(source), std::move(onMerge), window());
    mergeSheet_->setAttribute(Qt::WA_DeleteOnClose);
    connect(mergeSheet_, &QDialog::finished, this, [this] { mergingFrom_.reset(); });
    mergeSheet_->open();
}

// ---- skills popover -------------------------------------------------------------------------

void CanvasContent::placePopover() {
    // The one place that opens, updates, moves and removes the popover, so it may be called after
    // any change. It shows while a generation is awaited or running and the selected concept has a
    // position; without one of these it goes.
    const GraphViewModel& model = *deps_.graph;
    const CanvasViewportModel& viewport = *deps_.viewport;
    const std::optional<Uuid>& selected = viewport.selectedNodeId();
    const std::optional<CanvasPoint> at =
        (awaitingGenerate_ || popupGenerating_) && selected ? model.position(*selected) : std::nullopt;
    if (!at) {
        // It shrinks and fades out on its own; a new one may open meanwhile.
        SkillsGeneratePopover* leaving = popover_;
        popover_ = nullptr;
        popover_transition::remove(design_, leaving);
        return;
    }
    // The concept it acts on, looked up anew at every change: the selection may have moved to
    // another concept while it showed, or the concept may have been renamed.
    const NodeInfo* selectedNode = nullptr;
    for (const NodeInfo& node : model.allNodes()) {
        if (node.id == *selected) {
            selectedNode = &node;
            break;
        }
    }
    // The title stays empty if the selected id is not among the graph's nodes.
    const QString title = selectedNode ? QString::fromStdString(selectedNode->title) : QString();
    // The concept whose media wishes a generation from the popover keeps.
    const NodeInfo* wishes = detailNode_ ? &*detailNode_ : selectedNode;
    // A medium counts as wished for when it was asked for or when its status is anything but none,
    // so an existing video is kept even if wantVideo is off. The detail record is preferred to the
    // graph's.
    const bool inheritedVideo = wishes && (wishes->wantVideo || wishes->videoStatus != MediaStatus::none);
    const bool inheritedAudio = wishes && (wishes->wantAudio || wishes->audioStatus != MediaStatus::none);
    // Noted before popover_ is filled in below. Later the test would always say it was open
    // already, and the entrance would not play.
    const bool opening = !popover_;
    if (popover_) {
        // An open popover is updated, not rebuilt, so the skills and level chosen in it survive a
        // refresh.
        popover_->setConceptTitle(title);
        popover_->setInheritedMedia(inheritedVideo, inheritedAudio);
    } else {
        SkillsGeneratePopover::Inputs inputs;
        inputs.isGenerating = popupGenerating_;
        inputs.skillsAvailable = skillsAvailable_;
        inputs.initialLevel = skillsLevel_;
        inputs.inheritedVideo = inheritedVideo;
        inputs.inheritedAudio = inheritedAudio;
        inputs.selected = pendingSkills_;
        QPointer<CanvasContent> self(this);
        inputs.skillSearch = deps_.skillSearch;
        inputs.onGenerate = [self](std::vector<Skill> skills, ExpansionLevel level, bool video, bool audio) {
            if (self && self->deps_.onGenerateWithSkills) {
                self->deps_.onGenerateWithSkills(std::move(skills), level, video, audio);
            }
        };
        // The close handler is left unset when the owner gave none, so the popover can tell that
        // closing is not offered.
        if (deps_.onClosePopup) {
            inputs.onClose = [self] {
                if (self && self->deps_.onClosePopup) self->deps_.onClosePopup();
            };
        }
        inputs.onSelectionChanged = [self](const std::vector<Skill>& skills) {
            // Only stored. Going through setPendingSkills() would send the selection back to the
            // popover that has just reported it.
            if (self) self->pendingSkills_ = skills;
        };
        inputs.conceptTitle = title;
        popover_ = new SkillsGeneratePopover(design_, std::move(inputs), this);
    }
    // The size has to be settled first, as the place beside the card is worked out from the
    // popover's width and height.
    popover_->adjustSize();
    // Beside the card, inside the part of the canvas on screen.
    const CanvasPoint corner = canvas::besideCard(
        cardRect(*at), {static_cast<double>(popover_->width()), static_cast<double>(popover_->height())},
        canvasview::toCanvas(canvasview::visibleArea(this)), kPopupGap);
    popover_->move(toWidget(corner));
    popover_->show();
    popover_->raise();
    // The entrance plays only on opening, once the popover stands in its final place. Later calls
    // just move it.
    if (opening) popover_transition::insert(design_, popover_);
    // raise() has put the popover over an open card menu, so the backdrop and then the menu go
    // back on top.
    if (backdrop_) backdrop_->raise();
    if (cardMenu_) cardMenu_->raise();
}

}  // namespace kelvra
