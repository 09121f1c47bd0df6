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
class UndoToastModel;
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
    // The canvas's undo toast: while it offers an undo, Undo (Ctrl+Z) runs that one first, as the
    // shortcut list promises. None: Undo is the stack's alone.
    UndoToastModel* undoToast = nullptr;
    std::function<void()> showMyCourses;
    std::function<void()> quit;
    // The main window: where "not available" messages are shown, and what Search brings forward
    // from another window.
    QWidget* dialogParent = nullptr;
};

// Fills the menu bar with the File, Edit, View and Help menus. The context's models and windows
// must outlive the menu bar.
void installMenuCommands(QMenuBar& bar, MenuContext context);

// Gives `window` the commands of `bar` that have keys, so the keys work while that window is in
// front (the menu bar is the main window's); Undo and Redo among them, which a focused text field
// still takes for its own typing while it has something to undo. Left out are Close Board, whose
// Ctrl+W closes the window in front, and every command on a key the window already has of its
// own (Backups' Ctrl+Z, Help's Ctrl+F): the window's keys come first. The commands stay the
// menu's (the window does not own them).
void shareMenuCommands(const QMenuBar& bar, QWidget& window);
// Whether `window` was given the menu's commands.
bool takesMenuCommands(const QWidget& window);

// The command of "Show/Hide Detail Panel": closes the open panel window; otherwise opens it when a
// concept is selected.
void toggleDetailPanel(SingleWindows& windows, const CanvasViewportModel& canvas);

// The command of "Go to Board n" built over `openAtBuild`: makes that board active (and stores
// the tabs) when it is still open; otherwise nothing.
void goToBoard(WorkspaceManager& workspace, const std::vector<Uuid>& openAtBuild, int n);

}  // namespace kelvra
