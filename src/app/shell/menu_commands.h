#pragma once

// The application's own menu-bar commands. They act on the long-lived models of the container:
// the open boards, the search overlay, the selected concept, the detail panel window and the
// single windows. Their enabled states follow the models.

#include <functional>

#include "shared/uuid.h"

class QMenuBar;
class QUndoGroup;
class QWidget;

namespace kelvra {

class CanvasViewportModel;
class SidebarViewModel;
class SingleWindows;
class UpdateController;
class WorkspaceManager;

struct MenuContext {
    WorkspaceManager& workspace;
    CanvasViewportModel& canvas;  // the canvas selection
    SidebarViewModel& sidebar;
    SingleWindows& windows;
    // None, or one that is not enabled: no "Check for Updates…".
    const UpdateController* updates = nullptr;
    std::function<void()> checkForUpdates;
    std::function<void()> openSettings;
    // The commands of features that report their own outcome; an empty one tells the user the
    // feature is not available in this version.
    std::function<void(const Uuid&)> deleteNode;
    std::function<void(const Uuid&)> duplicateNode;
    std::function<void()> exportWorkspace;
    std::function<void()> importWorkspace;
    std::function<void()> importBoard;
    // Undo and Redo of the Edit menu act on its active stack; none: no such items.
    QUndoGroup* undoGroup = nullptr;
    std::function<void()> showMyCourses;
    std::function<void()> quit;
    // Where "not available" messages are shown.
    QWidget* dialogParent = nullptr;
};

// Fills the menu bar with the File, Edit, View and Help menus. The context's models and windows
// must outlive the menu bar.
void installMenuCommands(QMenuBar& bar, MenuContext context);

// The command of "Show/Hide Detail Panel": closes the open panel window; otherwise opens it when a
// concept is selected.
void toggleDetailPanel(SingleWindows& windows, const CanvasViewportModel& canvas);

// The command of "Go to Board n" built over `openAtBuild`: makes that board active (and stores
// the tabs) when it is still open; otherwise nothing.
void goToBoard(WorkspaceManager& workspace, const std::vector<Uuid>& openAtBuild, int n);

}  // namespace kelvra
