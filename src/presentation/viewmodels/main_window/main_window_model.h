#pragma once
// The main window's reactions to the models it watches, and the state of its root view:
// - the active board is loaded onto the canvas and recorded in the back history; the library is
//   reloaded whenever the open boards change;
// - the canvas selection loads the selected concept, and shows, raises or hides the
//   "detail-panel" window; the end of a generation opens it;
// - page switches and opened posts are recorded in the back history;
// - notification polling follows the signed-in state; becoming active refreshes them;
// - the canvas area's choices (content, lock, export button, composer, size banner, palette) and
//   the canvas's generate pop-up.
// The account sheets, Teach Me and the undo toast have their own models (main_window_models.h).
// A locked board's content stays covered: while the active board is locked and not unlocked
// for this run, a selection loads nothing, and a relock (idle or sleep) clears the selection and
// the detail model and hides the detail panel. One instance per main window, on the GUI thread;
// every setter notifies only on a change.

#include <QObject>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "domain/entities/enums.h"
#include "domain/generation/skill.h"
#include "domain/utilities/graph_health.h"
#include "presentation/viewmodels/main_window/canvas_area_rules.h"
#include "presentation/viewmodels/main_window/launch_options.h"
#include "shared/uuid.h"

namespace kelvra {

class BoardNavigator;
class CanvasViewportModel;
class GraphViewModel;
class MainRouter;
class NavigationHistory;
class NotificationPolling;
class SelectedConcept;
class SidebarViewModel;
class WindowService;
class WorkspaceManager;

class MainWindowModel : public QObject {
    Q_OBJECT
public:
    // The canvas's generate pop-up: grow the selected concept at `level` with the chosen skills,
    // marked as a generation from the pop-up.
    using GenerateFromPopup = std::function<void(std::vector<Skill> skills, ExpansionLevel level,
                                                 bool includeVideo, bool includeAudio)>;

    // Everything passed by reference must outlive the model.
    struct Dependencies {
        GraphViewModel& graph;
        CanvasViewportModel& viewport;  // the canvas selection
        WorkspaceManager& workspace;
        SidebarViewModel& sidebar;
        MainRouter& router;
        BoardNavigator& navigator;
        SelectedConcept& selection;
        GenerateFromPopup generateFromPopup;
        WindowService& windows;
        NotificationPolling& notifications;
        LaunchOptions launch;
        std::function<void()> completeTour;  // ends the guided tour and stores it
    };

    explicit MainWindowModel(Dependencies dependencies, QObject* parent = nullptr);

    // The window's first appearance: completes the tour under "--skip-onboarding", loads the
    // active board, loads the detail model for the selection and reloads the library. The change
    // handlers answer only later changes. Once.
    void appear();
    // The application became active again.
    void applicationBecameActive();

    const Dependencies& dependencies() const { return deps_; }

    // --- root view state
    bool activeBoardLoaded() const { return activeBoardLoaded_; }
    bool graphHealthDismissed() const { return graphHealthDismissed_; }
    bool boardConfigPaletteOpen() const { return boardConfigPaletteOpen_; }
    const std::vector<Skill>& popupSelectedSkills() const { return popupSelectedSkills_; }

    void setGraphHealthDismissed(bool dismissed);
    void setBoardConfigPaletteOpen(bool open);
    void setPopupSelectedSkills(std::vector<Skill> skills);

    // --- what the window shows
    // The size warning of the loaded board, while not dismissed.
    std::optional<GraphHealthWarning> healthBannerWarning() const;
    CanvasAreaContent canvasAreaContent() const;
    bool activeBoardEffectivelyLocked() const;
    // The title the locked-board overlay names.
    std::string lockedBoardTitle() const;
    bool showsExportToMarket() const;
    bool showsEmptyBoardComposer() const;

    // --- actions
    // "Unlock" on the locked-board overlay.
    void unlockActiveBoard();
    // The library's "New Board": a failure opens no tab (the workspace tells it).
    void newBoard();
    // The canvas asks the detail panel back for the selected concept.
    void reselect();
    // The canvas's generate pop-up: a generation with the chosen skills, level and media; and
    // the pop-up closed, which clears the selection and the wait for a first generation.
    void generateFromPopup(std::vector<Skill> skills, ExpansionLevel level, bool includeVideo,
                           bool includeAudio);
    void closeGeneratePopup();

signals:
    void activeBoardLoadedChanged();
    void graphHealthDismissedChanged();
    void boardConfigPaletteOpenChanged();
    void popupSelectedSkillsChanged();
    // Something the canvas area decides on may have changed: the content, the lock, the loaded
    // nodes.
    void canvasAreaChanged();

private:
    void loadActiveBoard();
    void selectionChanged();
    void activeBoardChanged();
    // Boards were deleted: nothing of them stays on show.
    void boardsGone(const std::vector<Uuid>& ids);
    void pageChanged();
    void postChanged(const std::optional<struct PostDetailTarget>& previous);
    void awaitingGenerateChanged();
    void generatingFromPopupChanged();
    void signedInChanged();
    void locksMayHaveChanged();
    void openAndRaiseDetailPanel();
    void setActiveBoardLoaded(bool loaded);

    Dependencies deps_;
    bool appeared_ = false;
    bool activeBoardLoaded_ = false;
    bool graphHealthDismissed_ = false;
    bool boardConfigPaletteOpen_ = false;
    std::vector<Skill> popupSelectedSkills_;
    bool lastSignedIn_ = false;
    bool lastAwaiting_ = false;
    bool lastFromPopup_ = false;
    bool lastLocked_ = false;
    std::uint64_t boardLoads_ = 0;  // numbers the active-board loads: only the newest settles
};

}  // namespace kelvra
