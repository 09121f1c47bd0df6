/*
 * Connects the signals of the board, canvas, router, lock and sign-in models to handlers that
 * bring the other models and the detail window into line. Nothing reacts until appear() has taken
 * the starting values, made the connections and begun the first load. The `last…` members hold the
 * previous state, so that a handler can tell a wait that ended or a lock that closed from a
 * repeated signal. The view queries are computed on demand from the models, and canvasAreaChanged
 * tells the view to ask them again.
 */
#include "presentation/viewmodels/main_window/main_window_model.h"

#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <utility>

#include "presentation/viewmodels/canvas_viewport_model.h"
#include "presentation/viewmodels/graph_view_model.h"
#include "presentation/viewmodels/main_window/board_navigator.h"
#include "presentation/viewmodels/main_window/main_router.h"
#include "presentation/viewmodels/main_window/navigation_history.h"
#include "presentation/viewmodels/main_window/notification_polling.h"
#include "presentation/viewmodels/main_window/window_service.h"
#include "presentation/viewmodels/node_detail/selected_concept.h"
#include "presentation/viewmodels/workspace/board_lock_gate.h"
#include "presentation/viewmodels/workspace/sidebar_view_model.h"
#include "presentation/viewmodels/workspace/workspace_manager.h"

namespace kelvra {

namespace {
const QString kDetailPanel = QString::fromLatin1(WindowService::kDetailPanel);
}  // namespace

MainWindowModel::MainWindowModel(Dependencies dependencies, QObject* parent)
    : QObject(parent), deps_(std::move(dependencies)) {}

void MainWindowModel::appear() {
    if (appeared_) return;
    appeared_ = true;
    if (deps_.launch.skipOnboarding && deps_.completeTour) deps_.completeTour();

    // Taken before the connections, so the first signal is compared with the state at appearance
    // and not with the members' default false.
    lastSignedIn_ = deps_.notifications.isLoggedIn();
    lastAwaiting_ = deps_.selection.awaitingGenerate();
    lastFromPopup_ = deps_.selection.isGeneratingFromPopup();
    lastLocked_ = activeBoardEffectivelyLocked();

    auto& graph = deps_.graph;
    connect(&deps_.workspace, &WorkspaceManager::activeBoardIdChanged, this,
            &MainWindowModel::activeBoardChanged);
    connect(&deps_.workspace, &WorkspaceManager::boardsGone, this, &MainWindowModel::boardsGone);
    connect(&deps_.workspace, &WorkspaceManager::openBoardIdsChanged, this,
            [this] { deps_.sidebar.loadBoards(); });
    connect(&deps_.viewport, &CanvasViewportModel::selectedNodeIdChanged, this,
            &MainWindowModel::selectionChanged);
    connect(&graph, &GraphViewModel::allNodesChanged, this, &MainWindowModel::canvasAreaChanged);
    connect(&graph, &GraphViewModel::currentGraphChanged, this, &MainWindowModel::canvasAreaChanged);
    connect(&deps_.router, &MainRouter::activeTabChanged, this, &MainWindowModel::pageChanged);
    connect(&deps_.router, &MainRouter::postDetailChanged, this, &MainWindowModel::postChanged);
    connect(&deps_.selection, &SelectedConcept::awaitingGenerateChanged, this,
            &MainWindowModel::awaitingGenerateChanged);
    connect(&deps_.selection, &SelectedConcept::generatingFromPopupChanged, this,
            &MainWindowModel::generatingFromPopupChanged);
    connect(&deps_.notifications, &NotificationPolling::loggedInChanged, this,
            &MainWindowModel::signedInChanged);
    connect(&deps_.sidebar, &SidebarViewModel::boardsChanged, this, &MainWindowModel::locksMayHaveChanged);
    connect(&deps_.sidebar.locks(), &BoardLockGate::locksChanged, this,
            &MainWindowModel::locksMayHaveChanged);

    // The connections stand by now, so changes these calls cause reach the handlers. The selection
    // is loaded by hand because it may have been set before anyone listened.
    loadActiveBoard();
    deps_.selection.load(activeBoardEffectivelyLocked() ? std::nullopt : deps_.viewport.selectedNodeId());
    deps_.sidebar.loadBoards();
}

void MainWindowModel::applicationBecameActive() {
    deps_.notifications.refreshOnActivation();
}

// --- keyed work

void MainWindowModel::loadActiveBoard() {
    const auto active = deps_.workspace.activeBoardId();
    // Raised even when no board is active, so closing the last tab also outdates a load under way.
    // Switching from A (load 1) to B (load 2) makes A's callback find 1 against 2 and return.
    const auto load = ++boardLoads_;
    // Cleared before the load starts, since the callback sets it; until then
    // showsEmptyBoardComposer() stays false.
    setActiveBoardLoaded(false);
    if (!active) {
        // Nothing of the last board stays on the canvas or in what derives from it (the size
        // banner, the export button).
        if (deps_.graph.activeBoardId()) deps_.graph.unloadBoard();
        setActiveBoardLoaded(true);
        return;
    }
    // The callback may run after this model is gone; the guarded pointer is then null.
    QPointer<MainWindowModel> self(this);
    const Uuid boardId = *active;
    deps_.graph.loadBoard(boardId, [self, load, boardId] {
        // A later switch started its own load; this one settles nothing.
        if (!self || load != self->boardLoads_) return;
        self->deps_.navigator.recordBoard(boardId);
        self->setActiveBoardLoaded(true);
    });
}

void MainWindowModel::activeBoardChanged() {
    // The detail window shows a concept of the board on screen: a switch (or the last board
    // closing) takes the old board's selection back, which empties the detail window.
    deps_.viewport.setSelectedNodeId(std::nullopt);
    loadActiveBoard();
    setGraphHealthDismissed(false);
    // The load's callback records the board as well, but a load overtaken by another switch never
    // gets that far; recording here covers that visit.
    if (const auto active = deps_.workspace.activeBoardId()) deps_.navigator.recordBoard(*active);
    // Brings `lastLocked_` up to date for the new board. Going from an open board to a locked one
    // counts as a relock and hides the panel and the palette.
    locksMayHaveChanged();
    emit canvasAreaChanged();
}

void MainWindowModel::boardsGone(const std::vector<Uuid>& ids) {
    // The "Latest" line and the back list no longer offer them.
    deps_.navigator.history().forgetBoards(ids);
    const auto active = deps_.workspace.activeBoardId();
    // Deleted boards that are not on screen need no more than the history clean-up.
    if (!active || std::find(ids.begin(), ids.end(), *active) == ids.end()) return;
    // The board on screen went: its concept's window closes with the selection, before its tab
    // does, so that no editor of a concept that no longer exists is left open.
    deps_.viewport.setSelectedNodeId(std::nullopt);
    // Clearing the selection is not enough: selectionChanged() returns on an empty selection
    // without hiding the panel, so the window is hidden here.
    deps_.selection.load(std::nullopt);
    deps_.windows.orderOut(kDetailPanel);
    setBoardConfigPaletteOpen(false);
}

void MainWindowModel::selectionChanged() {
    // The skills were picked for the previous selection, so each change starts with none.
    setPopupSelectedSkills({});
    const auto selected = deps_.viewport.selectedNodeId();
    if (selected && activeBoardEffectivelyLocked()) {
        // Nothing of a covered board is shown: the selection is taken back (which loads nothing).
        deps_.viewport.setSelectedNodeId(std::nullopt);
        return;
    }
    deps_.selection.load(selected);
    if (!selected) return;
    // A concept without an explanation has nothing to read, so the panel is hidden. One that is
    // not among the loaded nodes does not count as empty and opens it.
    if (selectedNodeIsEmptyContent(*selected, deps_.graph.allNodes())) {
        deps_.windows.orderOut(kDetailPanel);
    } else {
        openAndRaiseDetailPanel();
    }
}

void MainWindowModel::openAndRaiseDetailPanel() {
    deps_.windows.openWindow(kDetailPanel);
    // The window exists once the open has been handled: raise it on the next turn.
    QPointer<MainWindowModel> self(this);
    // A zero delay runs the call once control is back in the event loop, after the open request.
    QTimer::singleShot(0, this, [self] {
        if (self) self->deps_.windows.makeKeyAndOrderFront(kDetailPanel);
    });
}

void MainWindowModel::pageChanged() {
    deps_.navigator.recordPage();
    emit canvasAreaChanged();
}

void MainWindowModel::postChanged(const std::optional<PostDetailTarget>& previous) {
    deps_.navigator.recordOpenedPost(previous);
    emit canvasAreaChanged();
}

void MainWindowModel::awaitingGenerateChanged() {
    const bool awaiting = deps_.selection.awaitingGenerate();
    // Only the step from waiting to not waiting counts; the start of a wait or a repeated signal
    // opens nothing.
    const bool ended = lastAwaiting_ && !awaiting;
    lastAwaiting_ = awaiting;
    emit canvasAreaChanged();
    // While a pop-up generation runs, the panel is left to generatingFromPopupChanged(), which
    // opens it when that generation ends.
    if (!ended || deps_.selection.isGeneratingFromPopup() || !deps_.viewport.selectedNodeId() ||
        deps_.launch.uiTesting)
        return;
    deps_.windows.openWindow(kDetailPanel);
}

void MainWindowModel::generatingFromPopupChanged() {
    const bool generating = deps_.selection.isGeneratingFromPopup();
    const bool ended = lastFromPopup_ && !generating;
    lastFromPopup_ = generating;
    emit canvasAreaChanged();
    // Without a selected concept the panel would have nothing to show, for example when the pop-up
    // was closed meanwhile.
    if (!ended || !deps_.viewport.selectedNodeId() || deps_.launch.uiTesting) return;
    openAndRaiseDetailPanel();
}

void MainWindowModel::signedInChanged() {
    const bool signedIn = deps_.notifications.isLoggedIn();
    // A repeated signal with the same state must not start polling a second time.
    if (signedIn == lastSignedIn_) return;
    lastSignedIn_ = signedIn;
    if (signedIn) {
        deps_.notifications.startPolling();
        deps_.notifications.load();
    } else {
        deps_.notifications.stopPolling();
    }
}

void MainWindowModel::locksMayHaveChanged() {
    const bool locked = activeBoardEffectivelyLocked();
    // True only on the step from open to locked. An unlock just updates the state, and a switch
    // between two locked boards gives no step, but activeBoardChanged() has already cleared the
    // selection.
    const bool relocked = locked && !lastLocked_;
    lastLocked_ = locked;
    if (relocked) {
        // The board was covered again (idle time-out, sleep): nothing of it stays on show.
        deps_.viewport.setSelectedNodeId(std::nullopt);
        deps_.selection.load(std::nullopt);
        deps_.windows.orderOut(kDetailPanel);
        setBoardConfigPaletteOpen(false);
    }
    emit canvasAreaChanged();
}

// --- state

void MainWindowModel::setActiveBoardLoaded(bool loaded) {
    if (loaded == activeBoardLoaded_) return;
    activeBoardLoaded_ = loaded;
    emit activeBoardLoadedChanged();
    emit canvasAreaChanged();
}

void MainWindowModel::setGraphHealthDismissed(bool dismissed) {
    if (dismissed == graphHealthDismissed_) return;
    graphHealthDismissed_ = dismissed;
    emit graphHealthDismissedChanged();
}

void MainWindowModel::setBoardConfigPaletteOpen(bool open) {
    if (open == boardConfigPaletteOpen_) return;
    boardConfigPaletteOpen_ = open;
    emit boardConfigPaletteOpenChanged();
}

void MainWindowModel::setPopupSelectedSkills(std::vector<Skill> skills) {
    if (skills == popupSelectedSkills_) return;
    popupSelectedSkills_ = std::move(skills);
    emit popupSelectedSkillsChanged();
}

// --- what the window shows

std::optional<GraphHealthWarning> MainWindowModel::healthBannerWarning() const {
    // A dismissal holds for the board on screen only, as activeBoardChanged() resets it.
    if (graphHealthDismissed_) return std::nullopt;
    return GraphHealth::check(static_cast<std::int64_t>(deps_.graph.allNodes().size()),
                              deps_.graph.nodesBeyondLimit());
}

CanvasAreaContent MainWindowModel::canvasAreaContent() const {
    return chooseCanvasAreaContent(deps_.router.postDetail(), deps_.router.activeTab(),
                                   deps_.workspace.activeBoardId());
}

// False when no board is active, so closing the last tab also resets `lastLocked_`, and a locked
// board opened next counts as a relock.
bool MainWindowModel::activeBoardEffectivelyLocked() const {
    const auto active = deps_.workspace.activeBoardId();
    return active && deps_.navigator.isEffectivelyLocked(*active);
}

std::string MainWindowModel::lockedBoardTitle() const {
    const auto active = deps_.workspace.activeBoardId();
    return active ? deps_.navigator.lockTitle(*active) : std::string(BoardNavigator::kUnlistedBoardTitle);
}

bool MainWindowModel::showsExportToMarket() const {
    return !activeBoardEffectivelyLocked() && !deps_.graph.allNodes().empty();
}

bool MainWindowModel::showsEmptyBoardComposer() const {
    // An empty node list proves an empty board only after the load has settled; before that the
    // nodes may still be on their way.
    return activeBoardLoaded_ && deps_.graph.allNodes().empty();
}

// --- actions

void MainWindowModel::unlockActiveBoard() {
    // The navigator asks for the authentication, so a refusal is handled there and leaves the
    // board covered.
    if (const auto active = deps_.workspace.activeBoardId()) deps_.navigator.navigateToBoard(*active);
}

void MainWindowModel::newBoard() {
    // A failed creation leaves the tabs as they were; the workspace logs and tells it.
    deps_.workspace.openNew();
}

void MainWindowModel::reselect() {
    // Skips selectionChanged(), so the chosen pop-up skills stay and a concept without an
    // explanation opens the panel too.
    openAndRaiseDetailPanel();
}

void MainWindowModel::generateFromPopup(std::vector<Skill> skills, ExpansionLevel level, bool includeVideo,
                                        bool includeAudio) {
    // The callback may be left unset; the request then does nothing.
    if (deps_.generateFromPopup)
        deps_.generateFromPopup(std::move(skills), level, includeVideo, includeAudio);
}

void MainWindowModel::closeGeneratePopup() {
    // The selection must go first: ending the wait runs awaitingGenerateChanged(), which would
    // open the detail panel if a concept were still selected.
    deps_.viewport.setSelectedNodeId(std::nullopt);
    deps_.selection.setAwaitingGenerate(false);
}

}  // namespace kelvra
