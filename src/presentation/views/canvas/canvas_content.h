#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "domain/entities/enums.h"
#include "domain/entities/node_info.h"
#include "domain/generation/skill.h"
#include "presentation/views/canvas/card_menu_popup.h"
#include "presentation/views/canvas/node_card.h"
#include "shared/uuid.h"

class QMenu;

namespace kelvra {

class SelectedConcept;

class AddNodeSheet;
class CanvasEditing;
class ConceptIconResolving;
class Confirmations;
class DesignEnvironment;
class CanvasViewportModel;
class GraphViewModel;
class MergeIntoSheet;
class NodeCard;
class SkillSearch;
class SkillsGeneratePopover;

// The board on the canvas plane, above the background and the edges: one card per culled node at
// its laid-out centre, the skills popover over the selected card while a generation waits or runs
// from it (it scales and fades in and out, see popover_transition), and the open card menu above everything.
// Around it: the delete confirmation and the sheets for adding and merging concepts. It is a filling layer of
// the scroll host (added after the background and the edges), so its coordinates are canvas points.
//
// Everything shown comes from the canvas models and the inputs the main window sets; every change
// of the board goes through `CanvasEditing` (the concept's edits model). Without one the menus offer
// only collapsing and nothing else changes the board. The only change made to the canvas models is
// the selection: a click on a card selects it. A press on the empty plane is left to the scroll
// host beneath (which pans, and clears the selection on a click; see bindCanvasSurface).
//
// Cards are pooled: a card leaving the culled set fades out and goes back to the pool, and the
// next node that comes into view takes it, so scrolling makes no new widgets once the pool has
// grown to the largest number of cards shown. Lives on the GUI thread.
class CanvasContent : public QWidget {
    Q_OBJECT
public:
    struct Dependencies {
        GraphViewModel* graph = nullptr;          // required: the loaded board and its layout
        CanvasViewportModel* viewport = nullptr;  // required: the culled cards and the selection
        CanvasEditing* editing = nullptr;         // the concept's edits model; nullptr: none
        Confirmations* confirmations = nullptr;   // nullptr: the desktop's alerts
        // Picks a symbol from a title for nodes without one while concept icons are on; nullptr:
        // such nodes show none.
        const ConceptIconResolving* icons = nullptr;
        // A click on a card that is not a preview (the main window opens the detail panel).
        std::function<void()> onReselect;
        // The skills popover's hooks: where its picker finds skills (nullptr: nowhere), …
        std::shared_ptr<SkillSearch> skillSearch;
        // … what "Generate" starts, and what its close button does.
        std::function<void(std::vector<Skill> skills, ExpansionLevel level, bool includeVideo,
                           bool includeAudio)>
            onGenerateWithSkills;
        std::function<void()> onClosePopup;
    };

    // A request for a new concept beside or below a node; each request has its own id, so every
    // request presents a new sheet.
    struct PendingAdd {
        Uuid id;
        NodeInfo node;
        bool isSibling = false;
    };

    CanvasContent(const DesignEnvironment& design, Dependencies dependencies, QWidget* parent = nullptr);
    ~CanvasContent() override;

    // Follows the selected concept from now on: its record, the pop-up's two flags and whether
    // skills are installed. The selection must outlive the canvas or be destroyed with it.
    void follow(const SelectedConcept& selection);
    // What the main window passes on.
    void setConceptIconsEnabled(bool on);
    // The node loaded in the detail model (its media choices are inherited by the popover).
    void setDetailNode(std::optional<NodeInfo> node);
    void setAwaitingGenerate(bool on);
    void setPopupGenerating(bool on);
    void setSkillsAvailable(bool on);
    void setSkillsGenerateLevel(ExpansionLevel level);
    // The skills picked in the popover; kept here for the main window.
    const std::vector<Skill>& pendingSkills() const { return pendingSkills_; }
    void setPendingSkills(std::vector<Skill> skills);

    // The transient state: what waits for confirmation, which sheet and which card menu is open.
    const std::optional<NodeInfo>& pendingDelete() const { return pendingDelete_; }
    const std::optional<PendingAdd>& pendingAdd() const { return pendingAdd_; }
    const std::optional<NodeInfo>& mergingFrom() const { return mergingFrom_; }
    const std::optional<NodeInfo>& menuNode() const { return menuNode_; }

    // What the cards and menus do.
    void selectCard(const NodeInfo& node);
    void openCardMenu(const NodeInfo& node);
    void closeCardMenu();
    void requestAdd(const NodeInfo& node, bool isSibling);
    void requestMerge(const NodeInfo& node);
    void requestDelete(const NodeInfo& node);
    // The rows of a card's pop-up menu.
    std::vector<CardMenuItem> menuItems(const NodeInfo& node);
    // The right-click menu of a card (owned by `parent`), or nullptr without a detail model.
    QMenu* makeContextMenu(const NodeInfo& node, QWidget* parent);

    // Shows the board as the model has it now; runs on every change of the model.
    void refresh();

    // The parts on screen, for tests and the main window.
    NodeCard* cardFor(const Uuid& nodeId) const;
    std::vector<NodeCard*> cards() const;
    std::size_t pooledCardCount() const { return pool_.size(); }
    std::size_t cardWidgetCount() const { return allCards_.size(); }
    CardMenuPopup* cardMenu() const { return cardMenu_; }
    QWidget* cardMenuBackdrop() const { return backdrop_; }
    SkillsGeneratePopover* skillsPopover() const;
    AddNodeSheet* addSheet() const;
    MergeIntoSheet* mergeSheet() const;
    QString accessibilityLabel() const;

private:
    NodeCard* takeCard(const Uuid& nodeId);
    void placeCards();
    // One node's record changed in place: its card's look, and its children's (their shown
    // titles leave out the parent's title).
    void updateCards(const Uuid& nodeId);
    NodeCardLook lookOf(const NodeInfo& node, const NodeInfo* parent,
                        const std::unordered_set<Uuid>& path) const;
    void placeCardMenu();
    void placePopover();
    void confirmDelete();
    void presentAddSheet();
    void presentMergeSheet();
    std::vector<NodeInfo> mergeCandidates(const NodeInfo& source) const;

    const DesignEnvironment& design_;
    Dependencies deps_;
    bool conceptIcons_ = false;
    std::optional<NodeInfo> detailNode_;
    bool awaitingGenerate_ = false;
    bool popupGenerating_ = false;
    bool skillsAvailable_ = false;
    ExpansionLevel skillsLevel_ = ExpansionLevel::beginner;
    std::vector<Skill> pendingSkills_;

    std::optional<NodeInfo> pendingDelete_;
    std::optional<PendingAdd> pendingAdd_;
    std::optional<NodeInfo> mergingFrom_;
    std::optional<NodeInfo> menuNode_;
    bool confirmationQueued_ = false;

    std::unordered_map<Uuid, NodeCard*> shown_;    // the card of each culled node
    std::unordered_map<Uuid, NodeCard*> leaving_;  // cards fading out, by the node they showed
    std::vector<NodeCard*> pool_;                  // free cards
    std::vector<NodeCard*> allCards_;
    QPointer<QWidget> backdrop_;
    QPointer<CardMenuPopup> cardMenu_;
    QPointer<SkillsGeneratePopover> popover_;
    QPointer<AddNodeSheet> addSheet_;
    QPointer<MergeIntoSheet> mergeSheet_;
};

}  // namespace kelvra
